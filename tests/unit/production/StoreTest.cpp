// The production database, the same tests for SQLite (one station) and PostgreSQL (a line of
// stations): its tables created and brought up to date, the chips it records and what it answers
// about them, and the serial numbers it hands out, also to many threads and programs at once.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <latch>
#include <mutex>
#include <set>
#include <thread>

#include "TestDatabases.h"
#include "core/workspace/SerialStore.h"
#include "production/DatabaseStore.h"
#include "production/RecordStore.h"

namespace vantor {
namespace {

using production::SchemaStep;
using production::SchemaSteps;
using test::Backend;

// Builds a record with the signature, chip, project "demo.vn2" and 2.5 seconds fixed, and the rest
// from the caller; the step text is empty unless given, as for a good chip.
ChipRecord Chip(const std::string& time, const std::string& station, const std::string& port, const std::string& board,
                const std::string& serial, const std::string& result, const std::string& step = "") {
  ChipRecord r;
  r.time = time;
  r.station = station;
  r.port = port;
  r.board = board;
  r.signature = "1E 93 07";
  r.chip = "ATmega8/8A";
  r.project = "demo.vn2";
  r.serial = serial;
  r.result = result;
  r.step = step;
  r.seconds = 2.5;
  return r;
}

// Each TEST_P runs twice, once per Backend given at the instantiation below, and SetUp gives every
// run a database of its own in target_, so no test sees another's rows.
class StoreTest : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    std::string error;
    // An empty target means the database could not be made; the ASSERT in SetUp ends the test
    // before its body runs.
    target_ = test::FreshDatabase(GetParam(), dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
  }

  std::unique_ptr<RecordStore> Open() {
    std::string error;
    // Opens with the program's own schema steps, so every call here creates or checks the tables
    // of the current version.
    std::unique_ptr<RecordStore> store = OpenRecordStore(target_, error);
    // EXPECT and not ASSERT, since gtest's ASSERT macros only work in functions returning void;
    // the null store still comes back, and callers ASSERT on it.
    EXPECT_TRUE(store) << error;
    return store;
  }

  std::unique_ptr<production::SqlConnection> Look() {
    std::string error;
    // A second, plain connection to the same target, to read the tables directly rather than
    // through the store's answers.
    auto db = test::Inspect(target_, error);
    EXPECT_TRUE(db) << error;
    return db;
  }

  // Times of the chips `filter` finds, in the order found.
  std::vector<std::string> Times(RecordStore& store, const RecordFilter& filter) {
    std::vector<ChipRecord> rows;
    std::string error;
    // A failed query is reported here and yields the times of whatever rows came back, so the
    // caller's comparison fails as well.
    EXPECT_TRUE(store.Query(filter, rows, error)) << error;
    std::vector<std::string> times;
    for (const ChipRecord& r : rows) times.push_back(r.time);
    return times;
  }

  test::TempDir dir_;
  std::string target_;
};

// ---- the tables -------------------------------------------------------------------------------

TEST_P(StoreTest, OpeningCreatesTheTablesOfTheCurrentVersion) {
  ASSERT_TRUE(Open());
  auto db = Look();
  ASSERT_TRUE(db);
  // The version row equals the number of schema steps taken, so a fresh database holds the count
  // of the program's own steps.
  EXPECT_EQ(test::Rows(*db, "SELECT version FROM schema_version"),
            std::vector<std::string>{std::to_string(SchemaSteps().size())});
  // Every column the record and the numbers need, under its name.
  EXPECT_EQ(test::Rows(*db, "SELECT id, time, unix_time, station, port, board, signature, chip, project, serial,"
                            " flash_serial, eeprom_serial, result, step, seconds FROM chips"),
            std::vector<std::string>{});
  // Naming every column checks that each exists under that name; no rows are expected, as nothing
  // has been recorded or drawn.
  EXPECT_EQ(test::Rows(*db, "SELECT project, memory, next_number, modulus FROM serials"), std::vector<std::string>{});
  EXPECT_EQ(test::Rows(*db, "SELECT project, memory, number, state, station, time FROM serial_numbers"),
            std::vector<std::string>{});
}

// A record and a drawn number are stored first, so the dump compares filled tables and not just
// empty ones.
TEST_P(StoreTest, OpeningACurrentDatabaseAgainChangesNothing) {
  {
    auto store = Open();
    ASSERT_TRUE(store);
    std::string error;
    ASSERT_TRUE(store->Append(Chip("2024-05-01T10:00:00+02:00", "st1", "/dev/ttyUSB0", "0102030405",
                                   "EEPROM 0x00000007", "DONE"),
                              error))
        << error;
    // Creates a row in the serials table too, so a reopening that reset or touched the counters
    // would change the dump.
    ASSERT_TRUE(store->serials()->Draw("demo.vn2", true, 7, 1ull << 32, error)) << error;
  }
  auto db = Look();
  ASSERT_TRUE(db);
  const std::vector<std::string> before = test::Dump(*db);
  // A dump line starting with "ERROR" would mean the dump itself failed; without this check two
  // failed dumps could compare equal and the test pass on nothing.
  ASSERT_EQ(std::count_if(before.begin(), before.end(), [](const std::string& l) { return l.rfind("ERROR", 0) == 0; }), 0)
      << ::testing::PrintToString(before);
  ASSERT_TRUE(Open());
  ASSERT_TRUE(Open());
  EXPECT_EQ(test::Dump(*db), before);
}

// What a later program would add: one more step.
std::vector<SchemaStep> WithVersion2(const SchemaStep& step2) {
  // Copies the program's steps and appends one, giving the version one higher than the program's
  // own.
  std::vector<SchemaStep> steps = SchemaSteps();
  steps.push_back(step2);
  return steps;
}

// A step with two statement lists, here the same two statements in each: a column with a default
// of '' and a new table.
const SchemaStep kOperatorColumn{
    {"ALTER TABLE chips ADD COLUMN operator TEXT NOT NULL DEFAULT ''", "CREATE TABLE operators (name TEXT PRIMARY KEY)"},
    {"ALTER TABLE chips ADD COLUMN operator TEXT NOT NULL DEFAULT ''", "CREATE TABLE operators (name TEXT PRIMARY KEY)"}};

TEST_P(StoreTest, AnOlderDatabaseIsBroughtUpStepByStepKeepingItsRows) {
  std::string error;
  {
    // The store is closed at the end of this scope, leaving a database at the program's current
    // version with one row.
    auto store = production::OpenDatabaseStore(target_, SchemaSteps(), error);
    ASSERT_TRUE(store) << error;
    ASSERT_TRUE(store->Append(Chip("2024-05-01T10:00:00+02:00", "st1", "p", "b", "Flash 0x0010", "DONE"), error));
  }
  const std::vector<SchemaStep> steps = WithVersion2(kOperatorColumn);
  auto store = production::OpenDatabaseStore(target_, steps, error);
  ASSERT_TRUE(store) << error;
  auto db = Look();
  ASSERT_TRUE(db);
  EXPECT_EQ(test::Rows(*db, "SELECT version FROM schema_version"), std::vector<std::string>{"2"});
  // Columns come back joined by '|'; the old row's operator is empty because the added column's
  // DEFAULT '' filled it.
  EXPECT_EQ(test::Rows(*db, "SELECT serial, operator FROM chips"), std::vector<std::string>{"Flash 0x0010|"});
  EXPECT_EQ(test::Rows(*db, "SELECT name FROM operators"), std::vector<std::string>{});
  // Up to date now: opening it again with the same steps changes nothing.
  const std::vector<std::string> before = test::Dump(*db);
  ASSERT_TRUE(production::OpenDatabaseStore(target_, steps, error)) << error;
  EXPECT_EQ(test::Dump(*db), before);
}

TEST_P(StoreTest, AnEmptyDatabaseTakesEveryStep) {
  std::string error;
  // A database with no tables goes from nothing through the base steps and the added one in a
  // single open.
  auto store = production::OpenDatabaseStore(target_, WithVersion2(kOperatorColumn), error);
  ASSERT_TRUE(store) << error;
  auto db = Look();
  ASSERT_TRUE(db);
  EXPECT_EQ(test::Rows(*db, "SELECT version FROM schema_version"), std::vector<std::string>{"2"});
  EXPECT_EQ(test::Rows(*db, "SELECT operator, project FROM chips"), std::vector<std::string>{});
}

TEST_P(StoreTest, AStepThatFailsLeavesTheDatabaseAsItWas) {
  ASSERT_TRUE(Open());
  auto db = Look();
  ASSERT_TRUE(db);
  const std::vector<std::string> before = test::Dump(*db);
  // The step's first statement works, its second cannot (the table exists): neither is kept.
  const SchemaStep broken{{"ALTER TABLE chips ADD COLUMN operator TEXT", "CREATE TABLE chips (x INTEGER)"},
                          {"ALTER TABLE chips ADD COLUMN operator TEXT", "CREATE TABLE chips (x INTEGER)"}};
  std::string error;
  // Opening fails and the error names the table the failing statement was about.
  EXPECT_FALSE(production::OpenDatabaseStore(target_, WithVersion2(broken), error));
  EXPECT_NE(error.find("chips"), std::string::npos) << error;
  EXPECT_EQ(test::Dump(*db), before);
  // The database is still at the current version, so the program's own steps open it without
  // complaint.
  EXPECT_TRUE(Open());
}

TEST_P(StoreTest, TablesOfALaterVersionAreRefused) {
  std::string error;
  // Raises the database to version 2; the program's own steps then stop at version 1 and must
  // refuse the newer tables.
  ASSERT_TRUE(production::OpenDatabaseStore(target_, WithVersion2(kOperatorColumn), error)) << error;
  EXPECT_FALSE(OpenRecordStore(target_, error));
  EXPECT_NE(error.find("version 2"), std::string::npos) << error;
  EXPECT_NE(error.find("newer program"), std::string::npos) << error;
}

// ---- records ----------------------------------------------------------------------------------

TEST_P(StoreTest, ARecordComesBackAsItWasKept) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Station text with a comma and quotes, a port with '#' and ':', and a non-ASCII step: each must
  // survive storage unchanged.
  ChipRecord kept = Chip("2024-05-01T10:00:00+02:00", "line-2, bench \"A\"", "sim:ATmega8/8A#2", "0A0B0C0D0E",
                         "EEPROM 0x000001FF Flash 0x0010", "FAILED", "Flash verify: данные не совпадают");
  // 12.75 is exact in binary, so it can be compared exactly after the round trip.
  kept.seconds = 12.75;
  std::string error;
  ASSERT_TRUE(store->Append(kept, error)) << error;
  std::vector<ChipRecord> rows;
  ASSERT_TRUE(store->Query({}, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  const ChipRecord& r = rows[0];
  EXPECT_EQ(r.time, kept.time);
  EXPECT_EQ(r.station, kept.station);
  EXPECT_EQ(r.port, kept.port);
  EXPECT_EQ(r.board, kept.board);
  EXPECT_EQ(r.signature, kept.signature);
  EXPECT_EQ(r.chip, kept.chip);
  EXPECT_EQ(r.project, kept.project);
  EXPECT_EQ(r.serial, kept.serial);
  EXPECT_EQ(r.result, kept.result);
  EXPECT_EQ(r.step, kept.step);
  EXPECT_DOUBLE_EQ(r.seconds, 12.75);
  // The numbers are kept as numbers as well, for the questions by number.
  auto db = Look();
  ASSERT_TRUE(db);
  // Flash 0x0010 is 16, EEPROM 0x000001FF is 511, and 10:00+02:00 is 08:00Z, which is 1714550400
  // seconds since the epoch.
  EXPECT_EQ(test::Rows(*db, "SELECT flash_serial, eeprom_serial, unix_time FROM chips"),
            std::vector<std::string>{"16|511|1714550400"});
}

TEST_P(StoreTest, ARecordWithoutAStationGetsThisComputersName) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  ASSERT_TRUE(store->Append(Chip("2024-05-01T10:00:00+02:00", "", "p", "b", "", "DONE"), error)) << error;
  // The buffer is zeroed and gethostname is given one byte less, so the name always ends with a
  // terminator.
  char host[256] = {};
  ASSERT_EQ(::gethostname(host, sizeof host - 1), 0);
  std::vector<ChipRecord> rows;
  ASSERT_TRUE(store->Query({}, rows, error)) << error;
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].station, host);
  auto db = Look();
  // With no serial text both number columns stay NULL rather than 0, so a number question cannot
  // match this chip.
  EXPECT_EQ(test::Rows(*db, "SELECT flash_serial, eeprom_serial FROM chips"), std::vector<std::string>{"NULL|NULL"});
}

TEST_P(StoreTest, QuestionsFindTheirChipsOldestFirst) {
  auto store = Open();
  ASSERT_TRUE(store);
  // Kept out of order, in two time zones: 08:00Z, 08:30Z, 09:00Z, 10:00Z.
  const std::vector<ChipRecord> chips = {
      Chip("2024-05-01T11:00:00+02:00", "st1", "p1", "b1", "EEPROM 0x00000012 Flash 0x0100", "DONE"),   // 09:00Z
      Chip("2024-05-01T08:00:00Z", "st1", "p1", "b1", "EEPROM 0x00000010", "DONE"),                     // 08:00Z
      Chip("2024-05-01T10:00:00+00:00", "st2", "p2", "b2", "", "FAILED", "Signature"),                 // 10:00Z
      Chip("2024-05-01T10:30:00+02:00", "st2", "p2", "b2", "Flash 0x0012", "FAILED", "Flash verify"),  // 08:30Z
  };
  std::string error;
  for (const ChipRecord& c : chips) ASSERT_TRUE(store->Append(c, error)) << error;
  struct Case {
    const char* what;
    RecordFilter filter;
    std::vector<std::string> times;
  };
  // 08:00Z is 1714550400, so 08:30Z is 1800 seconds later; the cases below add 1800 for 09:00Z and
  // 7200 for 10:30Z.
  const std::int64_t at0830 = 1714552200;  // 2024-05-01T08:30:00Z
  // Each filter is since, number and a failed-only flag in that order. Order is by instant, not
  // text: sorting the strings would put 10:00+00:00 before 10:30+02:00. Since 10:30Z is after the
  // latest chip (10:00Z), nothing. 0x12 matches the 11:00+02:00 chip's EEPROM and the 10:30+02:00
  // chip's Flash. Failed since 09:00Z drops the failed chip at 08:30Z and keeps only the one at
  // 10:00Z.
  const std::vector<Case> cases = {
      {"everything", {}, {"2024-05-01T08:00:00Z", "2024-05-01T10:30:00+02:00", "2024-05-01T11:00:00+02:00",
                          "2024-05-01T10:00:00+00:00"}},
      {"since 08:30Z, inclusive", {at0830, {}, false},
       {"2024-05-01T10:30:00+02:00", "2024-05-01T11:00:00+02:00", "2024-05-01T10:00:00+00:00"}},
      {"since after all", {at0830 + 7200, {}, false}, {}},
      {"EEPROM number 0x10", {{}, 0x10, false}, {"2024-05-01T08:00:00Z"}},
      {"0x12: one chip's EEPROM, another's Flash", {{}, 0x12, false},
       {"2024-05-01T10:30:00+02:00", "2024-05-01T11:00:00+02:00"}},
      {"Flash number 0x100", {{}, 0x100, false}, {"2024-05-01T11:00:00+02:00"}},
      {"a number nobody got", {{}, 0x11, false}, {}},
      {"a number larger than any kept", {{}, ~0ull, false}, {}},
      {"failed", {{}, {}, true}, {"2024-05-01T10:30:00+02:00", "2024-05-01T10:00:00+00:00"}},
      {"failed with 0x12", {{}, 0x12, true}, {"2024-05-01T10:30:00+02:00"}},
      {"failed since 09:00Z", {at0830 + 1800, {}, true}, {"2024-05-01T10:00:00+00:00"}},
  };
  // Each case names itself in its failure message, so a broken filter is found without running the
  // cases one by one.
  for (const Case& c : cases) EXPECT_EQ(Times(*store, c.filter), c.times) << c.what;
}

TEST_P(StoreTest, TheSummaryCountsPerStationBoardAndResult) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  // The serial is left empty: the summary groups only by station, port, board and result.
  const auto add = [&](const char* time, const char* station, const char* port, const char* board, const char* result) {
    ASSERT_TRUE(store->Append(Chip(time, station, port, board, "", result), error)) << error;
  };
  add("2024-05-01T08:00:00Z", "st2", "/dev/ttyUSB0", "B2", "DONE");
  add("2024-05-01T08:01:00Z", "st1", "/dev/ttyUSB0", "B1", "DONE");
  add("2024-05-01T08:02:00Z", "st1", "/dev/ttyUSB0", "B1", "FAILED");
  add("2024-05-01T08:03:00Z", "st1", "/dev/ttyUSB0", "B1", "DONE");
  add("2024-05-01T08:04:00Z", "st1", "/dev/ttyUSB1", "B3", "DONE");
  // The same port on the same station with another board in it counts apart.
  add("2024-05-01T08:05:00Z", "st1", "/dev/ttyUSB0", "B4", "DONE");
  std::vector<SummaryRow> rows;
  ASSERT_TRUE(store->Summary({}, rows, error)) << error;
  std::vector<std::string> lines;
  for (const SummaryRow& r : rows) lines.push_back(r.station + " " + r.port + " " + r.board + " " + r.result + " " + std::to_string(r.count));
  // Groups come sorted by station, then port, then board, then result; B1 on USB0 has two good
  // chips and one failed, counted apart.
  EXPECT_EQ(lines, (std::vector<std::string>{"st1 /dev/ttyUSB0 B1 DONE 2", "st1 /dev/ttyUSB0 B1 FAILED 1",
                                             "st1 /dev/ttyUSB0 B4 DONE 1", "st1 /dev/ttyUSB1 B3 DONE 1",
                                             "st2 /dev/ttyUSB0 B2 DONE 1"}));
  RecordFilter since;
  // 08:02:30Z drops the first three chips, the failed one among them, leaving three single groups,
  // B1 DONE on USB0 first.
  since.since = 1714550400 + 150;  // from 08:02:30Z
  ASSERT_TRUE(store->Summary(since, rows, error)) << error;
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].board + rows[0].result + std::to_string(rows[0].count), "B1DONE1");
}

// ---- serial numbers ---------------------------------------------------------------------------

constexpr std::uint64_t k32 = 1ull << 32;

// On failure it returns ~0ull, a number no test expects, so the comparison after it fails as well
// as the EXPECT here.
std::uint64_t DrawOk(SerialStore& serials, const std::string& project, bool eeprom, std::uint64_t image,
                     std::uint64_t modulus = k32) {
  std::string error;
  const std::optional<std::uint64_t> n = serials.Draw(project, eeprom, image, modulus, error);
  EXPECT_TRUE(n) << error;
  return n.value_or(~0ull);
}

TEST_P(StoreTest, TheFirstDrawTakesTheImagesNumberThenTheStoreCounts) {
  auto store = Open();
  ASSERT_TRUE(store && store->serials());
  SerialStore& s = *store->serials();
  // The first draw for a project and memory takes the number the image carries; each later draw
  // counts on from the store's own counter.
  EXPECT_EQ(DrawOk(s, "demo.vn2", true, 100), 100u);
  EXPECT_EQ(DrawOk(s, "demo.vn2", true, 100), 101u);  // the image still says 100: the store knows better
  EXPECT_EQ(DrawOk(s, "demo.vn2", true, 100), 102u);
  // Another memory and another project count on their own.
  EXPECT_EQ(DrawOk(s, "demo.vn2", false, 5), 5u);
  EXPECT_EQ(DrawOk(s, "other.vn2", true, 100), 100u);
  EXPECT_EQ(DrawOk(s, "demo.vn2", true, 100), 103u);
  // What another program sees: the same store.
  auto second = Open();
  ASSERT_TRUE(second);
  // A second store on the same target sees the same counter, as a second program at another
  // station would.
  EXPECT_EQ(DrawOk(*second->serials(), "demo.vn2", true, 100), 104u);
}

TEST_P(StoreTest, AGivenBackNumberIsTheNextDrawnTheLowestFirst) {
  auto store = Open();
  ASSERT_TRUE(store);
  SerialStore& s = *store->serials();
  std::string error;
  // Draws 1, 2 and 3; giving back 3 and 2 and committing 1 makes the next draws 2 and 3, lowest
  // first, then 4 from the counter.
  EXPECT_EQ(DrawOk(s, "p", true, 1), 1u);
  EXPECT_EQ(DrawOk(s, "p", true, 1), 2u);
  EXPECT_EQ(DrawOk(s, "p", true, 1), 3u);
  ASSERT_TRUE(s.GiveBack("p", true, 3, error)) << error;
  ASSERT_TRUE(s.GiveBack("p", true, 2, error)) << error;
  ASSERT_TRUE(s.Commit("p", true, 1, error)) << error;
  EXPECT_EQ(DrawOk(s, "p", true, 1), 2u);
  EXPECT_EQ(DrawOk(s, "p", true, 1), 3u);
  EXPECT_EQ(DrawOk(s, "p", true, 1), 4u);
  // Given back in one memory, not in the other.
  ASSERT_TRUE(s.GiveBack("p", true, 4, error)) << error;
  // Memory false has no counter yet and starts at the image's 1; the 4 given back in memory true
  // is drawn there.
  EXPECT_EQ(DrawOk(s, "p", false, 1), 1u);
  EXPECT_EQ(DrawOk(s, "p", true, 1), 4u);
}

TEST_P(StoreTest, AnImageNumberAheadOfTheStoreIsTaken) {
  auto store = Open();
  ASSERT_TRUE(store);
  SerialStore& s = *store->serials();
  EXPECT_EQ(DrawOk(s, "p", false, 5), 5u);
  EXPECT_EQ(DrawOk(s, "p", false, 5), 6u);
  // A station that ran without the database moved its image on to 50.
  EXPECT_EQ(DrawOk(s, "p", false, 50), 50u);
  EXPECT_EQ(DrawOk(s, "p", false, 5), 51u);
}

TEST_P(StoreTest, ANumberAGoodChipHoldsIsNeverHandedOutAgain) {
  auto store = Open();
  ASSERT_TRUE(store);
  SerialStore& s = *store->serials();
  std::string error;
  EXPECT_EQ(DrawOk(s, "p", true, 7), 7u);
  ASSERT_TRUE(s.Commit("p", true, 7, error)) << error;
  // A committed number can no longer be given back, and the error says why.
  EXPECT_FALSE(s.GiveBack("p", true, 7, error));
  EXPECT_NE(error.find("good chip"), std::string::npos) << error;
  // Committed without being drawn here (another store's number): skipped as well.
  ASSERT_TRUE(s.Commit("p", true, 9, error)) << error;
  // 8 is next; 9 was committed without a draw, so the following draw skips it and gives 10; an
  // image of 0 lies behind and gets 11.
  EXPECT_EQ(DrawOk(s, "p", true, 7), 8u);
  EXPECT_EQ(DrawOk(s, "p", true, 7), 10u);
  // An image behind the store that would lead back onto used numbers does not.
  EXPECT_EQ(DrawOk(s, "p", true, 0), 11u);
}

TEST_P(StoreTest, NumbersWrapAtTheFieldsSizePastNumbersInUse) {
  auto store = Open();
  ASSERT_TRUE(store);
  SerialStore& s = *store->serials();
  std::string error;
  for (std::uint64_t n = 0; n < 3; ++n) {
    // Numbers 0, 1 and 2 in a field of 256, each committed, so they are on good chips when the
    // counter comes round.
    ASSERT_EQ(DrawOk(s, "p", true, 0, 256), n);
    ASSERT_TRUE(s.Commit("p", true, n, error)) << error;
  }
  // Image 254 is ahead of the counter at 3, so it is taken; after 255 the next number would be
  // 256, which wraps to 0.
  EXPECT_EQ(DrawOk(s, "p", true, 254, 256), 254u);
  EXPECT_EQ(DrawOk(s, "p", true, 254, 256), 255u);
  EXPECT_EQ(DrawOk(s, "p", true, 254, 256), 3u);  // 0..2 are on good chips
  EXPECT_EQ(DrawOk(s, "p", true, 254, 256), 4u);
}

TEST_P(StoreTest, AFieldWithEveryNumberHandedOutRefusesTheNextDraw) {
  auto store = Open();
  ASSERT_TRUE(store);
  SerialStore& s = *store->serials();
  std::set<std::uint64_t> drawn;
  // 256 draws in a field of 256 must give each number once; the set would hold fewer if any came
  // twice.
  for (int i = 0; i < 256; ++i) drawn.insert(DrawOk(s, "p", true, 200, 256));
  EXPECT_EQ(drawn.size(), 256u);
  std::string error;
  // Nothing is left, committed or not, so the draw fails rather than repeat a number.
  EXPECT_FALSE(s.Draw("p", true, 200, 256, error));
  EXPECT_NE(error.find("every serial number"), std::string::npos) << error;
  ASSERT_TRUE(s.GiveBack("p", true, 17, error)) << error;
  // The only free number is the one given back.
  EXPECT_EQ(DrawOk(s, "p", true, 200, 256), 17u);
}

TEST_P(StoreTest, ANumberOutsideItsFieldIsRefused) {
  auto store = Open();
  ASSERT_TRUE(store);
  std::string error;
  // 256 does not fit a field of 256, whose numbers run 0 to 255; the test expects a field of size
  // 1 to be refused as well.
  EXPECT_FALSE(store->serials()->Draw("p", true, 256, 256, error));
  EXPECT_FALSE(store->serials()->Draw("p", true, 0, 1, error));
  // The error carries the target as HidePassword shows it, so a password in it never reaches the
  // message.
  EXPECT_NE(error.find(HidePassword(target_)), std::string::npos) << error;
}

// Draws `each` numbers, committing every one, on `count` threads at once; each thread with a store
// of its own (a connection of its own), or all of them with one store.
std::vector<std::uint64_t> DrawOnThreads(const std::string& target, int count, int each, bool ownStores) {
  std::string error;
  // With ownStores false one store serves every thread, so the store itself must keep its draws
  // apart.
  std::unique_ptr<RecordStore> shared = ownStores ? nullptr : OpenRecordStore(target, error);
  std::vector<std::unique_ptr<RecordStore>> stores;
  for (int t = 0; t < count && ownStores; ++t) {
    stores.push_back(OpenRecordStore(target, error));
    EXPECT_TRUE(stores.back()) << error;
  }
  std::mutex mutex;
  std::vector<std::uint64_t> numbers;
  std::vector<std::string> errors;
  // Each thread waits here until all have arrived, so the draws overlap instead of running one
  // thread after another.
  std::latch start(count);
  std::vector<std::thread> threads;
  for (int t = 0; t < count; ++t) {
    threads.emplace_back([&, t] {
      // The store is picked before waiting, so the threads race only on the draws.
      RecordStore* store = ownStores ? stores[static_cast<std::size_t>(t)].get() : shared.get();
      start.arrive_and_wait();
      // A store that failed to open draws nothing; the count then falls short of the expected
      // numbers.
      for (int i = 0; i < each && store != nullptr; ++i) {
        std::string e;
        const std::optional<std::uint64_t> n = store->serials()->Draw("demo.vn2", true, 1000, k32, e);
        // Commits only a drawn number; e holds the error of whichever call failed.
        const bool kept = n && store->serials()->Commit("demo.vn2", true, *n, e);
        // The lock guards both vectors, which every thread appends to.
        std::lock_guard lock(mutex);
        if (kept) numbers.push_back(*n);
        if (!kept) errors.push_back(e);
      }
    });
  }
  for (std::thread& t : threads) t.join();
  // gtest streams the message only on failure, so front() is called only when errors holds at
  // least one entry.
  EXPECT_TRUE(errors.empty()) << errors.front();
  return numbers;
}

// The numbers first up to first plus count minus one, in order.
std::vector<std::uint64_t> Expected(std::uint64_t first, std::size_t count) {
  std::vector<std::uint64_t> v(count);
  for (std::size_t i = 0; i < count; ++i) v[i] = first + i;
  return v;
}

TEST_P(StoreTest, ThreadsDrawingAtOnceGetDistinctConsecutiveNumbers) {
  for (const bool ownStores : {true, false}) {
    SCOPED_TRACE(ownStores ? "a store per thread" : "one store for all threads");
    std::string error;
    // Each pass gets a fresh database, so the second pass starts from image 1000 again.
    target_ = test::FreshDatabase(GetParam(), dir_, error);
    ASSERT_FALSE(target_.empty()) << error;
    // 6 threads drawing 20 each must give exactly 1000 to 1119, with no gap and no twin.
    std::vector<std::uint64_t> numbers = DrawOnThreads(target_, 6, 20, ownStores);
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, Expected(1000, 120));
  }
}

TEST_P(StoreTest, ProgramsDrawingAtOnceGetDistinctConsecutiveNumbers) {
  // Each program opens the database (the first of them creating its tables) and then, when all
  // are ready, draws and commits its numbers as fast as it can; one draws and gives half back.
  constexpr int kPrograms = 5;
  constexpr int kEach = 20;
  // Children block reading this pipe; once the parent closes its write end every read returns at
  // once with end of file.
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<std::pair<pid_t, int>> children;
  for (int p = 0; p < kPrograms; ++p) {
    int out[2];
    // Each child writes its numbers or its errors on its own pipe, one per line.
    ASSERT_EQ(::pipe(out), 0);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    // The child runs with a copy of target_; it closes the pipe ends it does not use.
    if (pid == 0) {
      ::close(go[1]);
      ::close(out[0]);
      std::string text;
      std::string error;
      // Each program opens the database itself, before the start signal, so creating the tables
      // races between programs too.
      std::unique_ptr<RecordStore> store = OpenRecordStore(target_, error);
      char byte = 0;
      if (::read(go[0], &byte, 1) < 0) text += "E no start\n";
      for (int i = 0; i < kEach && store; ++i) {
        const std::optional<std::uint64_t> n = store->serials()->Draw("demo.vn2", false, 1, k32, error);
        // The last program's chips fail every other time: the number goes back and is drawn again.
        const bool fails = p == kPrograms - 1 && i % 2 == 0;
        // An odd i commits; an even i in the last program gives its number back, so another draw
        // takes it.
        const bool kept = n && (fails ? store->serials()->GiveBack("demo.vn2", false, *n, error)
                                      : store->serials()->Commit("demo.vn2", false, *n, error));
        if (!kept) {
          text += "E " + error + "\n";
          break;
        }
        // Only committed numbers are reported, since given-back ones end on other chips.
        if (!fails) text += std::to_string(*n) + "\n";
      }
      if (!store) text += "E " + error + "\n";
      // A short write makes the exit status 1; _exit ends the child without running the exit
      // handlers it inherited from the test program.
      const ssize_t written = ::write(out[1], text.data(), text.size());
      ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(out[1]);
    // The parent keeps the child's pid and the read end of its pipe, having closed the write end.
    children.emplace_back(pid, out[0]);
  }
  ::close(go[0]);
  ::close(go[1]);  // every child's read returns at once: they start together
  std::vector<std::uint64_t> numbers;
  for (const auto& [pid, fd] : children) {
    std::string text;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    ::close(fd);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child that failed to write its whole text or died shows here.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::size_t at = 0;
    // Every line the child writes ends with '\n', so each find meets one and parsing stops at the
    // text's end.
    while (at < text.size()) {
      const std::size_t end = text.find('\n', at);
      const std::string line = text.substr(at, end - at);
      at = end + 1;
      // Lines starting with "E " carry a child's error; all others are numbers.
      if (line.rfind("E ", 0) == 0) {
        ADD_FAILURE() << "a program failed: " << line;
      } else {
        numbers.push_back(std::stoull(line));
      }
    }
  }
  // Four programs commit 20 each and the last commits the 10 odd draws, 90 numbers in all, which
  // must be 1 to 90 exactly.
  std::sort(numbers.begin(), numbers.end());
  // The given-back numbers went to other chips: the good chips hold 1.. without a gap or a twin.
  EXPECT_EQ(numbers, Expected(1, (kPrograms - 1) * kEach + kEach / 2));
}

// Runs every TEST_P for SQLite and PostgreSQL, with each run named after its backend.
INSTANTIATE_TEST_SUITE_P(Databases, StoreTest, ::testing::Values(Backend::kSqlite, Backend::kPostgres),
                         [](const ::testing::TestParamInfo<Backend>& param) { return test::BackendName(param.param); });

}  // namespace
}  // namespace vantor
