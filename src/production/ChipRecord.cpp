/*
 * Formats and reads the text fields of a chip record: the time it was made, CSV-quoted fields,
 * durations in seconds and the serial numbers held in a serial text. RecordTime writes local time
 * as ISO 8601 with a "+hh:mm" offset. ParseRecordTime reads that form back, and also a bare date,
 * a space instead of 'T', missing seconds, a fraction of a second, 'Z', or an offset without a
 * colon, and returns seconds since the epoch.
 */
#include "production/ChipRecord.h"

#include "core/images/HexDigits.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace vantor {

std::string RecordTime() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  const std::string s = text;
  // A text too short to end in a four-digit offset is returned as it is, with no colon inserted.
  if (s.size() < 5) return s;
  return s.substr(0, s.size() - 2) + ":" + s.substr(s.size() - 2);  // +0100 -> +01:00
}

std::string CsvField(const std::string& text) {
  // A field is quoted only when it holds a comma, a quote, a CR or an LF, and inner quotes are
  // doubled: a"b becomes "a""b".
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char ch : text) {
    if (ch == '"') quoted += '"';
    quoted += ch;
  }
  return quoted + "\"";
}

std::string RecordSeconds(double seconds) {
  char text[32];
  // Two decimals, rounded: 3.456 becomes "3.46".
  std::snprintf(text, sizeof text, "%.2f", seconds);
  return text;
}

namespace {

std::optional<std::uint64_t> HexNumber(const std::string& word) {
  // "0x" followed by 1 to 16 hex digits, so the value always fits in 64 bits.
  if (word.size() < 3 || word.size() > 18 || word[0] != '0' || (word[1] != 'x' && word[1] != 'X')) return std::nullopt;
  std::uint64_t value = 0;
  for (std::size_t i = 2; i < word.size(); ++i) {
    const int digit = hexdigits::DigitValue(static_cast<unsigned char>(word[i]));
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
  }
  return value;
}

// Reads `count` digits at `at` (moving past them) into `value`.
bool Digits(const std::string& text, std::size_t& at, std::size_t count, int& value) {
  if (at + count > text.size()) return false;
  value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const char c = text[at + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  at += count;
  return true;
}

bool Expect(const std::string& text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

int DaysInMonth(int year, int month) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Gregorian rule: a year divisible by 400 is leap, but one divisible by 100 and not by 400 is
  // not.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

SerialNumbersInRecord SerialNumbersIn(const std::string& serial) {
  SerialNumbersInRecord numbers;
  std::istringstream words(serial);
  std::string memory;
  std::string number;
  // Words are read in pairs; a pair whose number is not hex is dropped whole, names other than
  // EEPROM and Flash are ignored, and a later pair for the same memory overwrites an earlier one.
  while (words >> memory >> number) {
    const std::optional<std::uint64_t> value = HexNumber(number);
    if (!value) continue;
    if (memory == "EEPROM") numbers.eeprom = value;
    if (memory == "Flash") numbers.flash = value;
  }
  return numbers;
}

std::optional<std::int64_t> ParseRecordTime(const std::string& text, bool dateAlone) {
  std::size_t at = 0;
  std::tm tm{};
  int year = 0, month = 0, day = 0;
  if (!Digits(text, at, 4, year) || !Expect(text, at, '-') || !Digits(text, at, 2, month) || !Expect(text, at, '-') ||
      !Digits(text, at, 2, day)) {
    return std::nullopt;
  }
  // Impossible days such as February 30 are rejected here, before mktime could roll them into the
  // next month.
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return std::nullopt;
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  // A date alone means local midnight, and mktime decides whether daylight saving time applies.
  if (at == text.size()) {
    if (!dateAlone) return std::nullopt;
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  if (text[at] != 'T' && text[at] != ' ') return std::nullopt;
  ++at;
  int hour = 0, minute = 0, second = 0;
  if (!Digits(text, at, 2, hour) || !Expect(text, at, ':') || !Digits(text, at, 2, minute)) return std::nullopt;
  if (at < text.size() && text[at] == ':') {
    ++at;
    if (!Digits(text, at, 2, second)) return std::nullopt;
    if (at < text.size() && (text[at] == '.' || text[at] == ',')) {  // a fraction of a second: not kept
      ++at;
      const std::size_t first = at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]))) ++at;
      if (at == first) return std::nullopt;
    }
  }
  // A second of 60 is accepted, to allow for a leap second.
  if (hour > 23 || minute > 59 || second > 60) return std::nullopt;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  if (at == text.size()) {  // no offset: local time
    tm.tm_isdst = -1;
    const std::time_t t = std::mktime(&tm);
    if (t == static_cast<std::time_t>(-1)) return std::nullopt;
    return static_cast<std::int64_t>(t);
  }
  int offset = 0;
  if (text[at] == 'Z' || text[at] == 'z') {
    ++at;
  } else if (text[at] == '+' || text[at] == '-') {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int offsetHours = 0, offsetMinutes = 0;
    if (!Digits(text, at, 2, offsetHours)) return std::nullopt;
    if (at < text.size()) {
      // The colon is optional, so "+0100" and "+01:00" both read as one hour; any text after the
      // hour digits must start the minutes.
      Expect(text, at, ':');
      if (!Digits(text, at, 2, offsetMinutes)) return std::nullopt;
    }
    if (offsetHours > 23 || offsetMinutes > 59) return std::nullopt;
    offset = sign * (offsetHours * 3600 + offsetMinutes * 60);
  } else {
    return std::nullopt;
  }
  // Any character left after the offset makes the whole text invalid.
  if (at != text.size()) return std::nullopt;
  // timegm reads the fields as UTC, and subtracting the offset gives the instant: 12:00+02:00
  // gives 12:00 UTC minus 7200 s, which is 10:00 UTC.
  return static_cast<std::int64_t>(::timegm(&tm)) - offset;
}

}  // namespace vantor
