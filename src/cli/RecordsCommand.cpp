#include "cli/RecordsCommand.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "cli/CliTexts.h"
#include "production/RecordStore.h"
#include "production/RecordTarget.h"

namespace vantor::cli {

namespace {


constexpr LocalText kTakesNoArguments{
    "records takes only options: --record, --since, --serial, --failed, --csv, --summary",
    "команда records принимает только параметры: --record, --since, --serial, --failed, --csv, --summary"};
constexpr LocalText kNoDatabase{"records needs a database: --record sqlite:FILE or --record postgresql://..., or "
                           "VANTOR_RECORD in the environment",
                           "команде records нужна база данных: --record sqlite:ФАЙЛ или --record postgresql://..., "
                           "или переменная окружения VANTOR_RECORD"};
constexpr LocalText kFileIsNoDatabase{"records need a database (sqlite:FILE or postgresql://...), not the record file ",
                                 "записи читаются только из базы данных (sqlite:ФАЙЛ или postgresql://...), а не из "
                                 "файла записей "};
constexpr LocalText kNoSuchDatabase{": no such database file (a station's run creates it)",
                               ": такого файла базы данных нет (его создаёт прогон на станции)"};
constexpr LocalText kSinceTakes{"--since takes a date or a date and time, 2024-05-01 or 2024-05-01T08:00 (an offset such "
                           "as +02:00 or Z may follow)",
                           "--since принимает дату или дату и время, 2024-05-01 или 2024-05-01T08:00 (можно добавить "
                           "смещение, например +02:00 или Z)"};
constexpr LocalText kSerialTakes{"--serial takes a number, decimal or hexadecimal after 0x",
                            "--serial принимает число, десятичное или шестнадцатеричное после 0x"};

// The table's heads; CSV keeps the English column names, which scripts rely on.
constexpr LocalText kTime{"Time", "Время"};
constexpr LocalText kStation{"Station", "Станция"};
constexpr LocalText kPort{"Port", "Порт"};
constexpr LocalText kBoard{"Board", "Плата"};
constexpr LocalText kSignature{"Signature", "Сигнатура"};
constexpr LocalText kChip{"Chip", "Микросхема"};
constexpr LocalText kProject{"Project", "Проект"};
constexpr LocalText kSerial{"Serial number", "Серийный номер"};
constexpr LocalText kResult{"Result", "Итог"};
constexpr LocalText kStep{"Step", "Шаг"};
constexpr LocalText kSeconds{"Seconds", "Секунды"};
constexpr LocalText kChips{"Chips", "Микросхем"};

int Usage(const LocalText& problem, Language language, const std::string& more = {}) {
  std::fprintf(stderr, "vantor-cli: %s%s\n%s\n", problem.In(language), more.c_str(), std::string(Text(CliText::kTryHelp, language)).c_str());
  return 2;
}

// Characters on the terminal: UTF-8 sequences count once.
std::size_t Width(const std::string& text) {
  std::size_t width = 0;
  for (unsigned char c : text) width += (c & 0xC0) != 0x80 ? 1 : 0;
  return width;
}

using Table = std::vector<std::vector<std::string>>;

// Columns two spaces apart, each as wide as its widest cell; "-" for an empty cell, so that every
// line has all its columns; nothing after the last column.
void PrintTable(const Table& table) {
  std::vector<std::size_t> widths;
  for (const auto& row : table) {
    widths.resize(std::max(widths.size(), row.size()), 0);
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], Width(row[c].empty() ? "-" : row[c]));
  }
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      const std::string cell = row[c].empty() ? "-" : row[c];
      line += cell;
      if (c + 1 < row.size()) line += std::string(widths[c] - Width(cell) + 2, ' ');
    }
    std::printf("%s\n", line.c_str());
  }
}

void PrintCsv(const Table& table) {
  for (const auto& row : table) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) line += (c == 0 ? "" : ",") + CsvField(row[c]);
    std::printf("%s\n", line.c_str());
  }
}

}  // namespace

std::optional<std::uint64_t> ParseSerialOption(const std::string& text) {
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  const std::string digits = hex ? text.substr(2) : text;
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    const bool ok = hex ? std::isxdigit(static_cast<unsigned char>(c)) != 0 : (c >= '0' && c <= '9');
    if (!ok) return std::nullopt;
  }
  errno = 0;
  const unsigned long long value = std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10);
  if (errno == ERANGE) return std::nullopt;
  return static_cast<std::uint64_t>(value);
}

int RunRecordsCommand(const std::vector<std::string>& args, const Options& o, Language language) {
  if (args.size() > 1) return Usage(kTakesNoArguments, language);
  std::string target;
  if (o.record) {
    target = *o.record;
  } else if (const char* fromEnvironment = std::getenv("VANTOR_RECORD")) {
    target = fromEnvironment;
  }
  if (target.empty()) return Usage(kNoDatabase, language);
  // A target that is neither a file name nor a database is shown as OpenRecordStore refuses it:
  // without what could be its password.
  if (!IsDatabaseTarget(target)) {
    std::string error;
    if (ParseRecordTarget(target).kind == RecordTargetKind::kRefused && !OpenRecordStore(target, error)) {
      std::fprintf(stderr, "vantor-cli: %s\n", error.c_str());
      return 2;
    }
    return Usage(kFileIsNoDatabase, language, target);
  }
  RecordFilter filter;
  if (o.since) {
    filter.since = ParseRecordTime(*o.since, /*dateAlone=*/true);
    if (!filter.since) return Usage(kSinceTakes, language);
  }
  if (o.serial) {
    filter.serial = ParseSerialOption(*o.serial);
    if (!filter.serial) return Usage(kSerialTakes, language);
  }
  filter.failedOnly = o.failed;

  // A question never creates a database: a mistyped name would only answer "no chips".
  if (target.rfind("sqlite:", 0) == 0 && target.size() > 7 && !std::filesystem::exists(target.substr(7))) {
    std::fprintf(stderr, "vantor-cli: %s%s\n", target.c_str(), kNoSuchDatabase.In(language));
    return 1;
  }
  std::string error;
  const std::unique_ptr<RecordStore> store = OpenRecordStore(target, error);
  if (!store) {
    std::fprintf(stderr, "vantor-cli: %s\n", error.c_str());
    return 1;
  }
  Table table;
  if (o.summary) {
    std::vector<SummaryRow> rows;
    if (!store->Summary(filter, rows, error)) {
      std::fprintf(stderr, "vantor-cli: %s\n", error.c_str());
      return 1;
    }
    if (o.csv) {
      table.push_back({"station", "port", "board", "result", "count"});
    } else {
      table.push_back({kStation.In(language), kPort.In(language), kBoard.In(language), kResult.In(language),
                       kChips.In(language)});
    }
    for (const SummaryRow& r : rows) table.push_back({r.station, r.port, r.board, r.result, std::to_string(r.count)});
  } else {
    std::vector<ChipRecord> rows;
    if (!store->Query(filter, rows, error)) {
      std::fprintf(stderr, "vantor-cli: %s\n", error.c_str());
      return 1;
    }
    if (o.csv) {
      table.push_back({"time", "station", "port", "board", "signature", "chip", "project", "serial", "result", "step",
                       "seconds"});
    } else {
      table.push_back({kTime.In(language), kStation.In(language), kPort.In(language), kBoard.In(language),
                       kSignature.In(language), kChip.In(language), kProject.In(language), kSerial.In(language),
                       kResult.In(language), kStep.In(language), kSeconds.In(language)});
    }
    for (const ChipRecord& r : rows) {
      table.push_back({r.time, r.station, r.port, r.board, r.signature, r.chip, r.project, r.serial, r.result, r.step,
                       RecordSeconds(r.seconds)});
    }
  }
  if (o.csv) {
    PrintCsv(table);
  } else {
    PrintTable(table);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace vantor::cli
