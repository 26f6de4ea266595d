// The catalogue's AVR rows against the avr-libc headers installed on this machine: for every chip
// a row covers, its signature (SIGNATURE_0..2), its Flash size (FLASHEND + 1), its EEPROM size
// (E2END + 1) and its Flash page (SPM_PAGESIZE bytes; the catalogue keeps words). The simulated
// board reads the same rows, so a wrong row would pass every test that talks to the board.
//
// The values come from the cross compiler's preprocessor, run when the test runs:
//   avr-gcc -mmcu=CHIP -E  on "#include <avr/io.h>" followed by the macro names.
// The compiler chooses the header for the chip exactly as a firmware build does (several chips
// share one header that sets its values under #if per chip, and some headers include another),
// and expands the macros fully, whatever form a header writes them in ("0x3FF", "(1024 - 1)",
// "0x0FFFU"). Reading at run time checks the avr-libc that is installed now; a value read at
// configure time could go stale after an upgrade. The package is a build dependency of the
// project (scripts/deps.sh), so its absence fails the test instead of skipping it.
//
// A chip that avr-libc does not describe, or describes with a value missing or a known wrong
// signature, is an explicit exception below; each exception is checked to still hold, so the list
// cannot outlive the header it works around.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/devices/DeviceCatalogue.h"

namespace vantor {
namespace {

using Signature = std::array<std::uint8_t, 3>;

// ---- the chips each AVR row covers ---------------------------------------------------------

struct RowChips {
  std::string_view row;
  std::vector<std::string_view> chips;
  bool family = false;  // the row's name stands for a family; its chips are listed here
};

const std::vector<RowChips>& AvrRows() {
  static const std::vector<RowChips> rows = {
      {"ATtiny13/13A", {"ATtiny13", "ATtiny13A"}},
      {"ATtiny2313/2313A", {"ATtiny2313", "ATtiny2313A"}},
      {"ATtiny24/24A", {"ATtiny24", "ATtiny24A"}},
      {"ATtiny25", {"ATtiny25"}},
      {"ATtiny26", {"ATtiny26"}},
      {"ATtiny261A", {"ATtiny261A"}},
      {"ATtiny4313", {"ATtiny4313"}},
      {"ATtiny43U", {"ATtiny43U"}},
      {"ATtiny44/44A", {"ATtiny44", "ATtiny44A"}},
      {"ATtiny45", {"ATtiny45"}},
      {"ATtiny441", {"ATtiny441"}},
      {"ATtiny461/461A", {"ATtiny461", "ATtiny461A"}},
      {"ATtiny48", {"ATtiny48"}},
      {"ATtiny828", {"ATtiny828"}},
      {"ATtiny84/84A", {"ATtiny84", "ATtiny84A"}},
      {"ATtiny841", {"ATtiny841"}},
      {"ATtiny85", {"ATtiny85"}},
      {"ATtiny861/861A", {"ATtiny861", "ATtiny861A"}},
      {"ATtiny87", {"ATtiny87"}},
      {"ATtiny88", {"ATtiny88"}},
      {"ATtiny1634", {"ATtiny1634"}},
      {"ATtiny167", {"ATtiny167"}},
      {"ATmega48A/48PA", {"ATmega48A", "ATmega48PA"}},
      {"ATmega48PB", {"ATmega48PB"}},
      {"ATmega8/8A", {"ATmega8", "ATmega8A"}},
      {"ATmega8U2", {"ATmega8U2"}},
      {"ATmega88A/88PA", {"ATmega88A", "ATmega88PA"}},
      {"ATmega88PB", {"ATmega88PB"}},
      {"ATmega8515", {"ATmega8515"}},
      {"ATmega8535", {"ATmega8535"}},
      {"ATmega16/16A", {"ATmega16", "ATmega16A"}},
      {"ATmega16M1", {"ATmega16M1"}},
      {"ATmega16U2/16U4", {"ATmega16U2", "ATmega16U4"}},
      {"ATmega162", {"ATmega162"}},
      {"ATmega164A/164PA", {"ATmega164A", "ATmega164PA"}},
      {"ATmega165A/165PA", {"ATmega165A", "ATmega165PA"}},
      {"ATmega168A/168PA", {"ATmega168A", "ATmega168PA"}},
      {"ATmega168PB", {"ATmega168PB"}},
      {"ATmega169A/169PA", {"ATmega169A", "ATmega169PA"}},
      {"ATmega32/32A", {"ATmega32", "ATmega32A"}},
      {"ATmega32C1/32M1", {"ATmega32C1", "ATmega32M1"}},
      {"ATmega32U2/32U4", {"ATmega32U2", "ATmega32U4"}},
      {"ATmega324P", {"ATmega324P"}},
      {"ATmega324A/324PA", {"ATmega324A", "ATmega324PA"}},
      {"ATmega324PB", {"ATmega324PB"}},
      {"ATmega325A/325PA", {"ATmega325A", "ATmega325PA"}},
      {"ATmega3250A/3250PA", {"ATmega3250A", "ATmega3250PA"}},
      {"ATmega328/328P", {"ATmega328", "ATmega328P"}},
      {"ATmega328PB", {"ATmega328PB"}},
      {"ATmega329A/329PA", {"ATmega329A", "ATmega329PA"}},
      {"ATmega3290A/3290PA", {"ATmega3290A", "ATmega3290PA"}},
      {"ATmega64/64A", {"ATmega64", "ATmega64A"}},
      {"ATmega64C1/64M1", {"ATmega64C1", "ATmega64M1"}},
      {"ATmega640", {"ATmega640"}},
      {"ATmega644A/644PA", {"ATmega644A", "ATmega644PA"}},
      {"ATmega645A/6450A", {"ATmega645A", "ATmega6450A"}},
      {"ATmega645P/6450P", {"ATmega645P", "ATmega6450P"}},
      {"ATmega649A/6490A", {"ATmega649A", "ATmega6490A"}},
      {"ATmega649P/6490P", {"ATmega649P", "ATmega6490P"}},
      {"ATmega64xRFR2", {"ATmega64RFR2", "ATmega644RFR2"}, true},
      {"ATmega128/128A", {"ATmega128", "ATmega128A"}},
      {"ATmega1280/1281", {"ATmega1280", "ATmega1281"}},
      {"ATmega128RFA1", {"ATmega128RFA1"}},
      {"ATmega128xRFR2", {"ATmega128RFR2", "ATmega1284RFR2"}, true},
      {"ATmega1284/1284P", {"ATmega1284", "ATmega1284P"}},
      {"ATmega2560/2561", {"ATmega2560", "ATmega2561"}},
      {"ATmega256xRFR2", {"ATmega256RFR2", "ATmega2564RFR2"}, true},
      {"AT86RF401", {"AT86RF401"}},
      {"AT90CAN32", {"AT90CAN32"}},
      {"AT90CAN64", {"AT90CAN64"}},
      {"AT90CAN128", {"AT90CAN128"}},
      {"AT90PWM2/3", {"AT90PWM2", "AT90PWM3"}},
      {"AT90PWM2B/3B", {"AT90PWM2B", "AT90PWM3B"}},
      {"AT90PWM81", {"AT90PWM81"}},
      {"AT90PWM216/316", {"AT90PWM216", "AT90PWM316"}},
      {"AT90USB82", {"AT90USB82"}},
      {"AT90USB162", {"AT90USB162"}},
      {"AT90USB64x", {"AT90USB646", "AT90USB647"}, true},
      {"AT90USB128x", {"AT90USB1286", "AT90USB1287"}, true},
      {"ATA6602/6612", {"ATA6602", "ATA6612"}},
      {"ATA6603/6613", {"ATA6603", "ATA6613"}},
  };
  return rows;
}

// ---- exceptions ------------------------------------------------------------------------------

// Chips avr-libc has no header for (the compiler may or may not know the name).
const std::set<std::string_view> kNoHeader = {
    "ATmega324PB", "ATmega328PB",  // newer than the avr-libc of Debian
    // The LIN system-in-package parts: avr-libc describes only the C variants ATA6612C and ATA6613C.
    "ATA6602", "ATA6603", "ATA6612", "ATA6613",
};

// Headers that define no signature at all.
const std::set<std::string_view> kNoSignatureInHeader = {"AT90PWM2", "AT90PWM3", "AT90USB82"};

// Headers without SPM_PAGESIZE although the row has pages: the chip cannot program itself, so
// avr-libc leaves it out, but the programmer still writes its Flash in pages (16 words).
const std::set<std::string_view> kNoPageSizeInHeader = {"ATtiny26"};

// Headers whose signature is that of a sibling chip; the row must carry the chip's own signature
// (as the chip's datasheet gives it).
struct HeaderSignatureFault {
  std::string_view chip;
  Signature header;     // what the header says
  Signature datasheet;  // what the chip answers
};
const std::vector<HeaderSignatureFault> kWrongSignatureInHeader = {
    {"ATmega164A", {0x1E, 0x94, 0x0A}, {0x1E, 0x94, 0x0F}},   // ATmega164P's
    {"ATmega169A", {0x1E, 0x94, 0x05}, {0x1E, 0x94, 0x11}},   // ATmega169(P)'s
    {"ATmega329PA", {0x1E, 0x95, 0x03}, {0x1E, 0x95, 0x0B}},  // ATmega329's
    {"ATmega645P", {0x1E, 0x96, 0x05}, {0x1E, 0x96, 0x0D}},   // ATmega645's: its header includes that one
    {"ATmega6450P", {0x1E, 0x96, 0x06}, {0x1E, 0x96, 0x0E}},  // ATmega6450's
    {"ATmega6490P", {0x1E, 0x96, 0x04}, {0x1E, 0x96, 0x0C}},  // ATmega6490's
};

// ---- reading the headers ---------------------------------------------------------------------

// A macro as the preprocessor leaves it: undefined (the text is the macro's own name), a number,
// or text this test cannot evaluate (which fails the test rather than passing unchecked).
struct Macro {
  bool defined = false;
  std::optional<long long> value;
  std::string text;
};

// Evaluates what headers write as values: integer literals (decimal, hex or octal, with U/L
// suffixes), parentheses, unary minus and + - * /.
class Expression {
 public:
  static std::optional<long long> Evaluate(std::string_view text) {
    Expression e(text);
    const std::optional<long long> v = e.Sum();
    e.SkipSpace();
    if (!v || e.pos_ != e.text_.size()) return std::nullopt;
    return v;
  }

 private:
  explicit Expression(std::string_view text) : text_(text) {}

  void SkipSpace() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])) != 0) ++pos_;
  }
  bool Take(char c) {
    SkipSpace();
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }
  std::optional<long long> Sum() {
    std::optional<long long> v = Product();
    while (v) {
      if (Take('+')) {
        const auto r = Product();
        v = r ? std::optional<long long>(*v + *r) : std::nullopt;
      } else if (Take('-')) {
        const auto r = Product();
        v = r ? std::optional<long long>(*v - *r) : std::nullopt;
      } else {
        break;
      }
    }
    return v;
  }
  std::optional<long long> Product() {
    std::optional<long long> v = Unary();
    while (v) {
      if (Take('*')) {
        const auto r = Unary();
        v = r ? std::optional<long long>(*v * *r) : std::nullopt;
      } else if (Take('/')) {
        const auto r = Unary();
        v = r && *r != 0 ? std::optional<long long>(*v / *r) : std::nullopt;
      } else {
        break;
      }
    }
    return v;
  }
  std::optional<long long> Unary() {
    if (Take('-')) {
      const auto v = Unary();
      return v ? std::optional<long long>(-*v) : std::nullopt;
    }
    if (Take('(')) {
      const auto v = Sum();
      return v && Take(')') ? v : std::nullopt;
    }
    return Number();
  }
  std::optional<long long> Number() {
    SkipSpace();
    const std::size_t start = pos_;
    while (pos_ < text_.size() && std::isalnum(static_cast<unsigned char>(text_[pos_])) != 0) ++pos_;
    std::string token(text_.substr(start, pos_ - start));
    while (!token.empty() && (std::toupper(static_cast<unsigned char>(token.back())) == 'U' ||
                              std::toupper(static_cast<unsigned char>(token.back())) == 'L')) {
      token.pop_back();
    }
    if (token.empty() || std::isdigit(static_cast<unsigned char>(token[0])) == 0) return std::nullopt;
    std::size_t used = 0;
    long long v = 0;
    try {
      v = std::stoll(token, &used, 0);
    } catch (const std::exception&) {
      return std::nullopt;
    }
    if (used != token.size()) return std::nullopt;
    return v;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

constexpr std::array<std::string_view, 6> kMacros = {"FLASHEND",    "E2END",       "SPM_PAGESIZE",
                                                     "SIGNATURE_0", "SIGNATURE_1", "SIGNATURE_2"};
constexpr std::string_view kProbeMark = "vantor_probe";

struct Header {
  int exitStatus = -1;                   // of avr-gcc; 127: not installed
  std::string output;                    // the compiler's errors and warnings, for messages
  std::map<std::string_view, Macro> macros;

  // The chip has a header: avr/io.h found one for it and it defined the Flash end.
  bool Present() const { return exitStatus == 0 && macros.at("FLASHEND").defined; }
  const Macro& operator[](std::string_view name) const { return macros.at(name); }
};

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

Header ReadHeader(std::string_view chip) {
  static std::map<std::string, Header> cache;
  const std::string mcu = Lower(chip);
  if (const auto it = cache.find(mcu); it != cache.end()) return it->second;

  // One probe line per macro after the include, "vantor_probe INDEX MACRO" (a name in place of the
  // index would be expanded too); -P drops line markers.
  std::string command = "avr-gcc -mmcu=" + mcu + " -E -P -x c - 2>&1 <<'END_OF_PROBE'\n#include <avr/io.h>\n";
  for (std::size_t i = 0; i < kMacros.size(); ++i) {
    command += std::string(kProbeMark) + " " + std::to_string(i) + " " + std::string(kMacros[i]) + "\n";
  }
  command += "END_OF_PROBE\n";

  Header h;
  for (std::string_view m : kMacros) h.macros[m] = Macro{};
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return h;
  char buffer[4096];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) h.output.append(buffer, n);
  const int status = ::pclose(pipe);
  h.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;

  std::istringstream lines(h.output);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string mark;
    std::size_t index = 0;
    if (!(words >> mark >> index) || mark != kProbeMark || index >= kMacros.size()) continue;
    const std::string_view name = kMacros[index];
    const auto it = h.macros.find(name);
    std::string rest;
    std::getline(words, rest);
    const std::size_t first = rest.find_first_not_of(' ');
    rest = first == std::string::npos ? std::string() : rest.substr(first);
    Macro& macro = it->second;
    macro.text = rest;
    macro.defined = rest != name;
    if (macro.defined) macro.value = Expression::Evaluate(rest);
  }
  // Keep the message short: what the compiler said besides the expanded header.
  std::string said;
  std::istringstream again(h.output);
  while (std::getline(again, line)) {
    if (line.find("error") != std::string::npos || line.find("warning") != std::string::npos) said += line + "\n";
  }
  h.output = said;
  cache[mcu] = h;
  return h;
}

// A value the chip's header must define and this test must be able to read.
std::optional<long long> Value(const Header& h, std::string_view chip, std::string_view macro) {
  const Macro& m = h[macro];
  if (!m.defined) return std::nullopt;
  EXPECT_TRUE(m.value.has_value()) << chip << ": cannot evaluate " << macro << " = \"" << m.text << "\"";
  return m.value;
}

std::optional<Signature> HeaderSignature(const Header& h, std::string_view chip) {
  std::array<std::optional<long long>, 3> bytes;
  for (std::size_t i = 0; i < 3; ++i) bytes[i] = Value(h, chip, kMacros[3 + i]);
  if (!bytes[0] && !bytes[1] && !bytes[2]) return std::nullopt;
  Signature s{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!bytes[i] || *bytes[i] < 0 || *bytes[i] > 0xFF) {
      ADD_FAILURE() << chip << ": " << kMacros[3 + i] << " missing or out of range";
      return std::nullopt;
    }
    s[i] = static_cast<std::uint8_t>(*bytes[i]);
  }
  return s;
}

std::string SignatureText(const Signature& s) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X %02X %02X", s[0], s[1], s[2]);
  return text;
}

int RowIndex(std::string_view name) {
  for (int i = 0; i < kDeviceCount; ++i) {
    if (Device(i).name == name) return i;
  }
  return -1;
}

// The tool chain reads a header it certainly has; without this, "no header" for the exceptions
// would hold for a machine without avr-gcc or avr-libc.
void ExpectToolchain() {
  const Header h = ReadHeader("ATmega8");
  ASSERT_NE(h.exitStatus, 127) << "avr-gcc is not installed (Debian packages gcc-avr and avr-libc; scripts/deps.sh)";
  ASSERT_TRUE(h.Present()) << "avr-gcc found no avr-libc header for ATmega8:\n" << h.output;
}

// ---- tests -----------------------------------------------------------------------------------

// The table above names every AVR row once and no other row; the AT89S rows are not AVR chips
// and have no avr-libc header.
TEST(AvrLibcHeaders, TableCoversEveryAvrRow) {
  std::map<std::string_view, int> listed;
  for (const RowChips& r : AvrRows()) ++listed[r.row];
  for (const DeviceInfo& d : DeviceCatalogue()) {
    EXPECT_EQ(listed.count(d.name), d.IsAvr() ? 1u : 0u) << d.name;
  }
  for (const auto& [row, count] : listed) {
    EXPECT_EQ(count, 1) << row << " listed more than once";
    EXPECT_NE(RowIndex(row), -1) << row << " is no row of the catalogue";
  }
  // The chips named in a row's name select that row; only family rows ("...x...") list chips the
  // name does not spell out.
  for (const RowChips& r : AvrRows()) {
    for (std::string_view chip : r.chips) {
      if (!r.family) {
        EXPECT_EQ(FindDeviceByName(chip), RowIndex(r.row)) << chip;
      }
    }
  }
}

// Every exception names a chip of the table, and each one still holds: once avr-libc describes
// a chip, fills in a value or corrects a signature, the exception must go and the row is checked
// against the header.
TEST(AvrLibcHeaders, ExceptionsStillHold) {
  ASSERT_NO_FATAL_FAILURE(ExpectToolchain());
  std::set<std::string_view> chips;
  for (const RowChips& r : AvrRows()) chips.insert(r.chips.begin(), r.chips.end());

  for (std::string_view chip : kNoHeader) {
    EXPECT_EQ(chips.count(chip), 1u) << chip;
    EXPECT_FALSE(ReadHeader(chip).Present()) << "avr-libc now has a header for " << chip
                                             << ": remove it from the exceptions";
  }
  for (std::string_view chip : kNoSignatureInHeader) {
    EXPECT_EQ(chips.count(chip), 1u) << chip;
    const Header h = ReadHeader(chip);
    EXPECT_TRUE(h.Present()) << chip;
    EXPECT_FALSE(h["SIGNATURE_0"].defined) << "the header of " << chip << " now has a signature";
  }
  for (std::string_view chip : kNoPageSizeInHeader) {
    EXPECT_EQ(chips.count(chip), 1u) << chip;
    const Header h = ReadHeader(chip);
    EXPECT_TRUE(h.Present()) << chip;
    EXPECT_FALSE(h["SPM_PAGESIZE"].defined) << "the header of " << chip << " now has SPM_PAGESIZE";
  }
  for (const HeaderSignatureFault& f : kWrongSignatureInHeader) {
    EXPECT_EQ(chips.count(f.chip), 1u) << f.chip;
    const std::optional<Signature> s = HeaderSignature(ReadHeader(f.chip), f.chip);
    ASSERT_TRUE(s.has_value()) << f.chip;
    EXPECT_EQ(SignatureText(*s), SignatureText(f.header))
        << "the header of " << f.chip << " changed its signature: check it and update the exception";
  }
}

void PrintTo(const RowChips& r, std::ostream* os) { *os << r.row; }

class AvrLibcRow : public ::testing::TestWithParam<RowChips> {};

TEST_P(AvrLibcRow, MatchesTheHeaders) {
  ASSERT_NO_FATAL_FAILURE(ExpectToolchain());
  const RowChips& r = GetParam();
  const int index = RowIndex(r.row);
  ASSERT_NE(index, -1) << r.row;
  const DeviceInfo& d = Device(index);
  ASSERT_TRUE(d.IsAvr());

  std::set<Signature> chipSignatures;
  bool everySignatureKnown = true;
  for (std::string_view chip : r.chips) {
    SCOPED_TRACE(std::string(chip));
    if (kNoHeader.count(chip) == 1) {
      everySignatureKnown = false;
      continue;  // ExceptionsStillHold checks that there still is none
    }
    const Header h = ReadHeader(chip);
    ASSERT_TRUE(h.Present()) << "no avr-libc header for " << chip << " (" << Lower(chip) << "):\n" << h.output;

    const auto flashEnd = Value(h, chip, "FLASHEND");
    ASSERT_TRUE(flashEnd.has_value());
    EXPECT_EQ(d.flashSize, *flashEnd + 1) << "Flash bytes";

    const auto e2End = Value(h, chip, "E2END");
    EXPECT_EQ(d.eepromSize, e2End ? *e2End + 1 : 0) << "EEPROM bytes";

    const auto pageBytes = Value(h, chip, "SPM_PAGESIZE");
    if (pageBytes) {
      EXPECT_EQ(d.FlashPageBytes(), *pageBytes) << "Flash page bytes (the row keeps " << d.pageWords << " words)";
    } else if (kNoPageSizeInHeader.count(chip) == 0) {
      EXPECT_EQ(d.pageWords, 0) << "the header has no Flash page";
    }

    std::optional<Signature> signature = HeaderSignature(h, chip);
    for (const HeaderSignatureFault& f : kWrongSignatureInHeader) {
      if (f.chip == chip) signature = f.datasheet;
    }
    if (!signature) {
      EXPECT_EQ(kNoSignatureInHeader.count(chip), 1u) << "the header has no signature";
      everySignatureKnown = false;
      continue;
    }
    chipSignatures.insert(*signature);
    EXPECT_TRUE(*signature == d.signature || *signature == d.altSignature)
        << chip << " answers " << SignatureText(*signature) << "; the row has " << SignatureText(d.signature)
        << " and " << SignatureText(d.altSignature);
  }
  // Each of the row's two signatures belongs to one of its chips.
  if (everySignatureKnown) {
    EXPECT_EQ(chipSignatures.count(d.signature), 1u) << "signature " << SignatureText(d.signature);
    EXPECT_EQ(chipSignatures.count(d.altSignature), 1u) << "second signature " << SignatureText(d.altSignature);
  }
}

std::string RowTestName(const ::testing::TestParamInfo<RowChips>& info) {
  std::string name(info.param.row);
  for (char& c : name) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, AvrLibcRow, ::testing::ValuesIn(AvrRows()), RowTestName);

// The reader itself: the forms headers write their values in, and text it must refuse rather
// than misread.
TEST(AvrLibcHeaders, ExpressionReader) {
  const std::vector<std::pair<std::string_view, std::optional<long long>>> cases = {
      {"0x3FF", 0x3FF},        {"(1024 - 1)", 1023},  {"0x0FFFU", 0xFFF}, {"(0x1ffff)", 0x1FFFF},
      {"16U", 16},             {"256UL", 256},        {"(32)", 32},       {"(2 * 64)", 128},
      {"-(1)", -1},            {"010", 8},            {"FLASHEND", std::nullopt},
      {"(0x7FF", std::nullopt}, {"0x7FF)", std::nullopt}, {"0xZZ", std::nullopt}, {"", std::nullopt},
      {"1 +", std::nullopt},   {"(1024 - 1) x", std::nullopt},
  };
  for (const auto& [text, value] : cases) EXPECT_EQ(Expression::Evaluate(text), value) << text;
}

}  // namespace
}  // namespace vantor
