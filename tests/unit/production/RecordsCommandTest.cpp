// vantor-cli records: the chips a database recorded, listed or counted, as a table or CSV; its
// options read from the command line; the problems it refuses with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "TestDatabases.h"
#include "cli/Options.h"
#include "cli/RecordsCommand.h"
#include "production/RecordStore.h"

namespace vantor::cli {
namespace {

using test::Backend;

struct Output {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `vantor-cli ARGS...` as far as the records command goes: the options parsed, then the
// command, its stdout and stderr captured.
Output Records(std::vector<std::string> args, Language language = Language::English) {
  args.insert(args.begin(), "vantor-cli");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Options o;
  Output result;
  const std::string problem = ParseOptions(static_cast<int>(argv.size()), argv.data(), o);
  if (!problem.empty()) {
    result.err = problem;
    return result;
  }
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  result.status = RunRecordsCommand(o.positional, o, language);
  result.out = ::testing::internal::GetCapturedStdout();
  result.err = ::testing::internal::GetCapturedStderr();
  return result;
}

// VANTOR_RECORD set (or unset) for one test.
class Environment {
 public:
  explicit Environment(const char* value) {
    if (const char* old = std::getenv("VANTOR_RECORD")) saved_ = old;
    if (value != nullptr) {
      ::setenv("VANTOR_RECORD", value, 1);
    } else {
      ::unsetenv("VANTOR_RECORD");
    }
  }
  ~Environment() {
    if (saved_) {
      ::setenv("VANTOR_RECORD", saved_->c_str(), 1);
    } else {
      ::unsetenv("VANTOR_RECORD");
    }
  }

 private:
  std::optional<std::string> saved_;
};

ChipRecord Chip(const std::string& time, const std::string& station, const std::string& port, const std::string& board,
                const std::string& serial, const std::string& result, const std::string& step, double seconds) {
  ChipRecord r;
  r.time = time;
  r.station = station;
  r.port = port;
  r.board = board;
  r.signature = result == "DONE" ? "1E 93 07" : "";
  r.chip = "ATmega8/8A";
  r.project = "demo.vn2";
  r.serial = serial;
  r.result = result;
  r.step = step;
  r.seconds = seconds;
  return r;
}

class RecordsCommandTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string error;
    target_ = test::FreshDatabase(GetParam(), dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
    // As a station's first run leaves it: the tables made, no chip yet.
    ASSERT_TRUE(OpenRecordStore(target_, error)) << error;
  }

  void Fill() {
    std::string error;
    auto store = OpenRecordStore(target_, error);
    ASSERT_TRUE(store) << error;
    for (const ChipRecord& c : {
             Chip("2024-05-01T10:00:00+02:00", "bench-1", "/dev/ttyUSB0", "0102030405", "EEPROM 0x00000010", "DONE",
                  "", 3.5),
             Chip("2024-05-01T10:05:00+02:00", "bench-1", "/dev/ttyUSB0", "0102030405", "EEPROM 0x00000011",
                  "FAILED", "Flash verify, page 3", 1.25),
             Chip("2024-05-02T09:00:00+02:00", "bench-2", "sim:ATmega8/8A", "", "EEPROM 0x00000011", "DONE", "", 2),
         }) {
      ASSERT_TRUE(store->Append(c, error)) << error;
    }
  }

  test::TempDir dir_;
  std::string target_;
};

TEST_P(RecordsCommandTest, CsvListsEveryChipOldestFirstUnderAHeader) {
  Fill();
  const Output r = Records({"--record", target_, "records", "--csv"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "time,station,port,board,signature,chip,project,serial,result,step,seconds\n"
            "2024-05-01T10:00:00+02:00,bench-1,/dev/ttyUSB0,0102030405,1E 93 07,ATmega8/8A,demo.vn2,EEPROM 0x00000010,"
            "DONE,,3.50\n"
            "2024-05-01T10:05:00+02:00,bench-1,/dev/ttyUSB0,0102030405,,ATmega8/8A,demo.vn2,EEPROM 0x00000011,FAILED,"
            "\"Flash verify, page 3\",1.25\n"
            "2024-05-02T09:00:00+02:00,bench-2,sim:ATmega8/8A,,1E 93 07,ATmega8/8A,demo.vn2,EEPROM 0x00000011,DONE,,"
            "2.00\n");
  EXPECT_EQ(r.err, "");
}

TEST_P(RecordsCommandTest, TheTableAlignsItsColumnsAndMarksEmptyCells) {
  Fill();
  const Output r = Records({"--record", target_, "records", "--serial", "0x11"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Time                       Station  Port            Board       Signature  Chip        Project   "
            "Serial number      Result  Step                  Seconds\n"
            "2024-05-01T10:05:00+02:00  bench-1  /dev/ttyUSB0    0102030405  -          ATmega8/8A  demo.vn2  "
            "EEPROM 0x00000011  FAILED  Flash verify, page 3  1.25\n"
            "2024-05-02T09:00:00+02:00  bench-2  sim:ATmega8/8A  -           1E 93 07   ATmega8/8A  demo.vn2  "
            "EEPROM 0x00000011  DONE    -                     2.00\n");
}

TEST_P(RecordsCommandTest, RussianHeadsAreAlignedByCharactersNotBytes) {
  Fill();
  const Output r = Records({"--record", target_, "records", "--summary"}, Language::Russian);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Станция  Порт            Плата       Итог    Микросхем\n"
            "bench-1  /dev/ttyUSB0    0102030405  DONE    1\n"
            "bench-1  /dev/ttyUSB0    0102030405  FAILED  1\n"
            "bench-2  sim:ATmega8/8A  -           DONE    1\n");
}

TEST_P(RecordsCommandTest, FiltersNarrowTheListAndTheSummary) {
  Fill();
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  const std::string head = "time,station,port,board,signature,chip,project,serial,result,step,seconds\n";
  const std::vector<Case> cases = {
      {{"--serial", "16"}, "2024-05-01T10:00:00+02:00"},
      {{"--serial", "0x10"}, "2024-05-01T10:00:00+02:00"},
      {{"--serial", "0X11", "--failed"}, "2024-05-01T10:05:00+02:00"},
      {{"--failed"}, "2024-05-01T10:05:00+02:00"},
      {{"--since", "2024-05-02"}, "2024-05-02T09:00:00+02:00"},
      {{"--since", "2024-05-01T08:05:00Z"}, "2024-05-01T10:05:00+02:00 2024-05-02T09:00:00+02:00"},
      {{"--since", "2024-05-03T00:00+02:00"}, ""},
      {{"--serial", "0x12"}, ""},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"--record", target_, "records", "--csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Output r = Records(args);
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out.rfind(head, 0), 0u) << r.out;
    std::string times;
    for (std::size_t at = head.size(); at < r.out.size(); at = r.out.find('\n', at) + 1) {
      times += (times.empty() ? "" : " ") + r.out.substr(at, r.out.find(',', at) - at);
    }
    EXPECT_EQ(times, c.out) << ::testing::PrintToString(c.args);
  }
  const Output summary = Records({"--record", target_, "records", "--summary", "--csv", "--serial", "0x11"});
  EXPECT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(summary.out,
            "station,port,board,result,count\n"
            "bench-1,/dev/ttyUSB0,0102030405,FAILED,1\n"
            "bench-2,sim:ATmega8/8A,,DONE,1\n");
}

TEST_P(RecordsCommandTest, AnEmptyDatabaseGivesTheHeaderAlone) {
  EXPECT_EQ(Records({"--record", target_, "records", "--csv"}).out,
            "time,station,port,board,signature,chip,project,serial,result,step,seconds\n");
  EXPECT_EQ(Records({"--record", target_, "records", "--csv", "--summary"}).out, "station,port,board,result,count\n");
  const Output table = Records({"--record", target_, "records"});
  EXPECT_EQ(table.status, 0);
  EXPECT_EQ(table.out, "Time  Station  Port  Board  Signature  Chip  Project  Serial number  Result  Step  Seconds\n");
}

TEST_P(RecordsCommandTest, TheEnvironmentNamesTheDatabaseWhenRecordDoesNot) {
  Fill();
  {
    Environment set(target_.c_str());
    const Output r = Records({"records", "--csv", "--failed"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
  }
  // --record wins over the environment.
  Environment elsewhere(("sqlite:" + dir_.File("other.db")).c_str());
  const Output r = Records({"--record", target_, "records", "--csv", "--failed"});
  EXPECT_NE(r.out.find("FAILED"), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Databases, RecordsCommandTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& param) { return test::BackendName(param.param); });

TEST(RecordsCommand, UsageProblemsAreRefusedBeforeAnyDatabaseIsOpened) {
  test::TempDir dir;
  const std::string db = "sqlite:" + dir.File("line.db");
  Environment unset(nullptr);
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const std::vector<Case> cases = {
      {{"records"}, "records needs a database"},
      {{"--record", db, "records", "everything"}, "records takes only options"},
      {{"--record", dir.File("records.csv"), "records"}, "not the record file " + dir.File("records.csv")},
      {{"--record", db, "records", "--since", "yesterday"}, "--since takes a date"},
      {{"--record", db, "records", "--since", "2024-05-01T25:00"}, "--since takes a date"},
      {{"--record", db, "records", "--serial", "0x"}, "--serial takes a number"},
      {{"--record", db, "records", "--serial", "12a"}, "--serial takes a number"},
      {{"--record", db, "records", "--serial=-1"}, "--serial takes a number"},
      {{"--record", db, "records", "--serial", "99999999999999999999"}, "--serial takes a number"},
  };
  for (const Case& c : cases) {
    const Output r = Records(c.args);
    EXPECT_EQ(r.status, 2) << ::testing::PrintToString(c.args);
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Try 'vantor-cli --help'"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(dir.File("line.db")));
  const Output russian = Records({"records"}, Language::Russian);
  EXPECT_NE(russian.err.find("команде records нужна база данных"), std::string::npos) << russian.err;
}

TEST(RecordsCommand, ADatabaseThatCannotBeOpenedEndsWithItsReason) {
  test::TempDir dir;
  {
    std::ofstream(dir.File("records.db")) << "time,port,board\na record file named like a database\n";
  }
  const std::string db = "sqlite:" + dir.File("records.db");
  const Output r = Records({"--record", db, "records"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantor-cli: " + db + ": file is not a database\n");
  EXPECT_EQ(r.out, "");
}

TEST(RecordsCommand, AQuestionCreatesNoDatabase) {
  test::TempDir dir;
  const std::string db = "sqlite:" + dir.File("line.db");
  const Output r = Records({"--record", db, "records"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "vantor-cli: " + db + ": no such database file (a station's run creates it)\n");
  EXPECT_FALSE(std::filesystem::exists(dir.File("line.db")));
  // An empty file is an empty database: its tables are made, and it holds no chip.
  {
    std::ofstream(dir.File("line.db"));
  }
  const Output empty = Records({"--record", db, "records", "--csv"});
  EXPECT_EQ(empty.status, 0) << empty.err;
  EXPECT_EQ(empty.out, "time,station,port,board,signature,chip,project,serial,result,step,seconds\n");
}

TEST(RecordsCommand, OptionsAreReadWhereverTheyStand) {
  std::vector<std::string> args = {"vantor-cli", "--summary", "records",  "--since", "2024-05-01",
                                   "--serial=0x1F", "--failed", "--csv", "--record", "sqlite:x.db"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  Options o;
  ASSERT_EQ(ParseOptions(static_cast<int>(argv.size()), argv.data(), o), "");
  EXPECT_EQ(o.positional, std::vector<std::string>{"records"});
  EXPECT_EQ(o.since, "2024-05-01");
  EXPECT_EQ(o.serial, "0x1F");
  EXPECT_TRUE(o.failed);
  EXPECT_TRUE(o.csv);
  EXPECT_TRUE(o.summary);
  EXPECT_EQ(o.record, "sqlite:x.db");
  Options plain;
  std::vector<std::string> none = {"vantor-cli", "records"};
  std::vector<char*> noneArgv = {none[0].data(), none[1].data()};
  ASSERT_EQ(ParseOptions(2, noneArgv.data(), plain), "");
  EXPECT_FALSE(plain.since || plain.serial || plain.failed || plain.csv || plain.summary);
  std::vector<std::string> missing = {"vantor-cli", "records", "--serial"};
  std::vector<char*> missingArgv = {missing[0].data(), missing[1].data(), missing[2].data()};
  EXPECT_NE(ParseOptions(3, missingArgv.data(), plain), "");
}

TEST(RecordsCommand, SerialNumbersDecimalOrHexadecimal) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> value;
  };
  for (const Case& c : {Case{"0", 0}, Case{"511", 511}, Case{"0x1FF", 0x1FF}, Case{"0X1ff", 0x1FF},
                        Case{"0xFFFFFFFF", 0xFFFFFFFFull}, Case{"18446744073709551615", ~0ull}, Case{"", std::nullopt},
                        Case{"0x", std::nullopt}, Case{"1FF", std::nullopt}, Case{"+5", std::nullopt},
                        Case{" 5", std::nullopt}, Case{"0x-1", std::nullopt}, Case{"18446744073709551616", std::nullopt}}) {
    EXPECT_EQ(ParseSerialOption(c.text), c.value) << c.text;
  }
}

}  // namespace
}  // namespace vantor::cli
