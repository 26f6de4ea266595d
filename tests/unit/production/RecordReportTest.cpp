// What the records view asks of the production record: the chips of a time range and of one
// station, the counts of that range, the yield hour by hour with the empty hours, the failures by
// step, and the chips as CSV.
#include <gtest/gtest.h>

#include "TestDatabases.h"
#include "production/RecordReport.h"
#include "production/RecordStore.h"

namespace vantor {
namespace {

// Checks how the production record is reported and searched. MakeRecordReport turns a list of
// chips into totals, one bucket per hour from the first chip's hour to the last, and failure
// counts by step, and RecordsCsv writes the chips as CSV. RecordQueryTest fills a fresh SQLite
// store in SetUp, then gives the same RecordQuery to QueryRecords and SummariseRecords, so the
// chips chosen and their counts must agree. Chip fixes port, board, chip and seconds, so only
// time, station, result and step differ between rows. At turns a record time into the number that
// reports and queries compare.
ChipRecord Chip(const std::string& time, const std::string& station, const std::string& result,
                const std::string& step = "") {
  ChipRecord r;
  r.time = time;
  r.station = station;
  r.port = "/dev/ttyUSB0";
  r.board = "123456789A";
  r.chip = "ATmega8/8A";
  r.result = result;
  r.step = step;
  r.seconds = 1.25;
  return r;
}

// The tests pass it only times that parse.
std::int64_t At(const std::string& time) { return *ParseRecordTime(time); }

TEST(RecordReportTest, CountsEachHourFromTheFirstToTheLastAndTheFailuresBySteps) {
  const std::vector<ChipRecord> rows = {
      Chip("2026-03-01T10:05:00Z", "a", "DONE"),
      Chip("2026-03-01T10:59:59Z", "a", "FAILED", "flash verify"),
      Chip("2026-03-01T10:30:00Z", "b", "DONE"),
      // no chip from 11:00 to 11:59
      Chip("2026-03-01T12:00:00Z", "b", "FAILED", "erase"),
      Chip("2026-03-01T12:10:00Z", "b", "FAILED", "flash verify"),
      Chip("not a time", "b", "FAILED", "blank check"),
  };
  // The row whose time does not parse still counts in the totals and among the failures by step,
  // but in no hour.
  const RecordReport report = MakeRecordReport(rows);
  EXPECT_EQ(report.good, 2);
  // Four failures: three with a time, plus the one without.
  EXPECT_EQ(report.failed, 4);
  struct Hour {
    const char* start;
    int good, failed;
  };
  // 10:59:59 falls in the 10:00 hour, and 11:00 is listed with zeros although no chip came then.
  const Hour expected[] = {{"2026-03-01T10:00:00Z", 2, 1}, {"2026-03-01T11:00:00Z", 0, 0}, {"2026-03-01T12:00:00Z", 0, 2}};
  ASSERT_EQ(report.hours.size(), std::size(expected));
  for (std::size_t i = 0; i < std::size(expected); ++i) {
    SCOPED_TRACE(expected[i].start);
    EXPECT_EQ(report.hours[i].start, At(expected[i].start));
    EXPECT_EQ(report.hours[i].good, expected[i].good);
    EXPECT_EQ(report.hours[i].failed, expected[i].failed);
  }
  // Most first; the same count by name.
  ASSERT_EQ(report.failures.size(), 3u);
  EXPECT_EQ(report.failures[0].step, "flash verify");
  EXPECT_EQ(report.failures[0].count, 2);
  // "blank check" and "erase" both have one failure, so they are put in order by name.
  EXPECT_EQ(report.failures[1].step, "blank check");
  EXPECT_EQ(report.failures[2].step, "erase");

  // With no chips there is no first or last hour, so no hours at all.
  const RecordReport none = MakeRecordReport({});
  EXPECT_EQ(none.good + none.failed, 0);
  EXPECT_TRUE(none.hours.empty());
}

TEST(RecordReportTest, CsvHasTheRecordsColumnsAndQuotesWhatNeedsIt) {
  // The comma and quotes in the station make the field quoted, with each inner quote doubled;
  // signature, project and step stay empty fields.
  ChipRecord odd = Chip("2026-03-01T10:05:00Z", "line 1, \"left\"", "DONE");
  odd.serial = "EEPROM 0x00000002";
  EXPECT_EQ(RecordsCsv({odd}),
            "time,station,port,board,signature,chip,project,serial,result,step,seconds\n"
            "2026-03-01T10:05:00Z,\"line 1, \"\"left\"\"\",/dev/ttyUSB0,123456789A,,ATmega8/8A,,EEPROM 0x00000002,DONE,,"
            "1.25\n");
}

class RecordQueryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // Each test gets its own new database under dir_; an empty target means it could not be made,
    // and error says why.
    const std::string target = test::FreshDatabase(test::Backend::kSqlite, dir_, error);
    ASSERT_FALSE(target.empty()) << error;
    store_ = OpenRecordStore(target, error);
    ASSERT_NE(store_, nullptr) << error;
    // Five chips, three from station a and two from b, one of them a failure at 10:30.
    for (const ChipRecord& r : {Chip("2026-03-01T09:00:00Z", "a", "DONE"), Chip("2026-03-01T10:00:00Z", "a", "DONE"),
                                Chip("2026-03-01T10:30:00Z", "b", "FAILED", "erase"),
                                Chip("2026-03-01T11:00:00Z", "b", "DONE"), Chip("2026-03-01T12:00:00Z", "a", "FAILED")}) {
      ASSERT_TRUE(store_->Append(r, error)) << error;
    }
  }
  // store_ is declared after dir_, so it is destroyed first, before the directory it was opened
  // in.
  test::TempDir dir_;
  std::unique_ptr<RecordStore> store_;
};

TEST_F(RecordQueryTest, ARangeAndAStationChooseTheChipsAndTheirCounts) {
  struct Case {
    const char* name;
    const char* since;  // "" none
    const char* until;  // "" none
    const char* station;
    bool failedOnly;
    std::vector<std::string> times;           // the chips chosen, oldest first
    std::vector<std::string> counts;          // station|result|count
  };
  const Case cases[] = {
      {"everything", "", "", "", false,
       {"2026-03-01T09:00:00Z", "2026-03-01T10:00:00Z", "2026-03-01T10:30:00Z", "2026-03-01T11:00:00Z",
        "2026-03-01T12:00:00Z"},
       {"a|DONE|2", "a|FAILED|1", "b|DONE|1", "b|FAILED|1"}},
      {"from 10:00 to before 11:00", "2026-03-01T10:00:00Z", "2026-03-01T11:00:00Z", "", false,
       {"2026-03-01T10:00:00Z", "2026-03-01T10:30:00Z"}, {"a|DONE|1", "b|FAILED|1"}},
      {"station b", "", "", "b", false, {"2026-03-01T10:30:00Z", "2026-03-01T11:00:00Z"}, {"b|DONE|1", "b|FAILED|1"}},
      {"station a, failed, with an end", "", "2026-03-02T00:00:00Z", "a", true, {"2026-03-01T12:00:00Z"},
       {"a|FAILED|1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordQuery query;
    // An empty string leaves since or until unset; since goes in query.filter, while until and
    // station sit on the query itself.
    if (*c.since != '\0') query.filter.since = At(c.since);
    if (*c.until != '\0') query.until = At(c.until);
    // An empty station chooses every station, as in the "everything" case.
    query.station = c.station;
    query.filter.failedOnly = c.failedOnly;
    std::string error;
    std::vector<ChipRecord> rows;
    ASSERT_TRUE(QueryRecords(*store_, query, rows, error)) << error;
    std::vector<std::string> times;
    for (const ChipRecord& r : rows) times.push_back(r.time);
    EXPECT_EQ(times, c.times);
    std::vector<SummaryRow> summary;
    // The summary takes the same query, so its counts cover exactly the chosen chips, ordered by
    // station and then by result.
    ASSERT_TRUE(SummariseRecords(*store_, query, summary, error)) << error;
    std::vector<std::string> counts;
    for (const SummaryRow& s : summary) counts.push_back(s.station + "|" + s.result + "|" + std::to_string(s.count));
    EXPECT_EQ(counts, c.counts);
  }
}

}  // namespace
}  // namespace vantor
