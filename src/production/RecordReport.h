// What a line supervisor asks of the production record, past the database's own questions: the
// chips of a time range (and of one station), the yield hour by hour, the failures by step, and
// the chips as CSV with the columns `vantor-cli records --csv` writes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "production/ChipRecord.h"
#include "production/RecordStore.h"

namespace vantor {

struct RecordQuery {
  RecordFilter filter;                // since, a serial number, failed only: asked of the database
  std::optional<std::int64_t> until;  // recorded before this time (seconds since 1970, UTC)
  std::string station;                // only this station; empty: every station
};

// The chips that pass `query`, oldest first; false with `error` as Query gives it.
bool QueryRecords(RecordStore& store, const RecordQuery& query, std::vector<ChipRecord>& rows, std::string& error);
// The counts per station, port, board and result of the chips that pass `query`, as Summary
// gives them; false with `error`.
bool SummariseRecords(RecordStore& store, const RecordQuery& query, std::vector<SummaryRow>& rows,
                      std::string& error);

struct HourYield {
  std::int64_t start = 0;  // the hour's first second (seconds since 1970, UTC), on the local clock's hour
  int good = 0;
  int failed = 0;
};

struct StepFailures {
  std::string step;  // as the record gives it; empty for a chip that failed before any step
  int count = 0;
};

struct RecordReport {
  int good = 0;    // chips that ended DONE
  int failed = 0;  // every other chip
  // Every hour from the first chip's to the last one's (hours without a chip too), oldest first.
  std::vector<HourYield> hours;
  // The failed chips by the step they failed at: most first, then by name.
  std::vector<StepFailures> failures;
};

// The report of `rows`; a row whose time cannot be read counts in the totals and the failures
// but in no hour.
RecordReport MakeRecordReport(const std::vector<ChipRecord>& rows);

// The chips as CSV: the header line "time,station,port,board,signature,chip,project,serial,result,
// step,seconds", then a line per chip.
std::string RecordsCsv(const std::vector<ChipRecord>& rows);

}  // namespace vantor
