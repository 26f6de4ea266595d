#include "production/RecordReport.h"

#include <algorithm>
#include <ctime>
#include <map>
#include <tuple>

namespace vantor {

namespace {

bool InRange(const RecordQuery& query, const std::string& time, const std::string& station) {
  if (!query.station.empty() && station != query.station) return false;
  if (!query.until) return true;
  const std::optional<std::int64_t> when = ParseRecordTime(time);
  return when && *when < *query.until;
}

// The start of the local clock's hour that `t` falls in.
std::int64_t HourStart(std::int64_t t) {
  const std::time_t seconds = static_cast<std::time_t>(t);
  std::tm local{};
  localtime_r(&seconds, &local);
  return t - local.tm_min * 60 - local.tm_sec;
}

}  // namespace

bool QueryRecords(RecordStore& store, const RecordQuery& query, std::vector<ChipRecord>& rows, std::string& error) {
  std::vector<ChipRecord> all;
  if (!store.Query(query.filter, all, error)) return false;
  rows.clear();
  for (ChipRecord& r : all) {
    if (InRange(query, r.time, r.station)) rows.push_back(std::move(r));
  }
  return true;
}

bool SummariseRecords(RecordStore& store, const RecordQuery& query, std::vector<SummaryRow>& rows,
                      std::string& error) {
  if (!query.until) {
    // The database counts them itself.
    if (!store.Summary(query.filter, rows, error)) return false;
    if (!query.station.empty()) {
      std::erase_if(rows, [&](const SummaryRow& r) { return r.station != query.station; });
    }
    return true;
  }
  // An end of the range is not the database's question: count the chips the range holds, in the
  // order Summary gives (station, port, board, result).
  std::vector<ChipRecord> chips;
  if (!QueryRecords(store, query, chips, error)) return false;
  std::map<std::tuple<std::string, std::string, std::string, std::string>, std::int64_t> counts;
  for (const ChipRecord& c : chips) ++counts[{c.station, c.port, c.board, c.result}];
  rows.clear();
  for (const auto& [key, count] : counts) {
    rows.push_back({std::get<0>(key), std::get<1>(key), std::get<2>(key), std::get<3>(key), count});
  }
  return true;
}

RecordReport MakeRecordReport(const std::vector<ChipRecord>& rows) {
  RecordReport report;
  std::map<std::int64_t, HourYield> hours;
  std::map<std::string, int> failures;
  for (const ChipRecord& r : rows) {
    const bool good = r.result == "DONE";
    (good ? report.good : report.failed) += 1;
    if (!good) ++failures[r.step];
    if (const std::optional<std::int64_t> when = ParseRecordTime(r.time)) {
      HourYield& h = hours[HourStart(*when)];
      (good ? h.good : h.failed) += 1;
    }
  }
  if (!hours.empty()) {
    // Every hour between the first and the last, so that a chart shows the gaps.
    const std::int64_t first = hours.begin()->first;
    const std::int64_t last = hours.rbegin()->first;
    for (std::int64_t t = first; t <= last;) {
      auto it = hours.find(t);
      HourYield h = it != hours.end() ? it->second : HourYield{};
      h.start = t;
      report.hours.push_back(h);
      // The next hour of the local clock: the hour that holds the middle of the one after.
      t = HourStart(t + 5400);
      if (report.hours.size() > 24 * 366) break;  // a range of more than a year: a year is plenty
    }
  }
  for (const auto& [step, count] : failures) report.failures.push_back({step, count});
  std::stable_sort(report.failures.begin(), report.failures.end(),
                   [](const StepFailures& a, const StepFailures& b) { return a.count > b.count; });
  return report;
}

std::string RecordsCsv(const std::vector<ChipRecord>& rows) {
  std::string out = "time,station,port,board,signature,chip,project,serial,result,step,seconds\n";
  for (const ChipRecord& r : rows) {
    const std::string cells[] = {r.time,   r.station, r.port,   r.board, r.signature,          r.chip,
                                 r.project, r.serial, r.result, r.step,  RecordSeconds(r.seconds)};
    bool first = true;
    for (const std::string& cell : cells) {
      if (!first) out += ',';
      first = false;
      out += CsvField(cell);
    }
    out += '\n';
  }
  return out;
}

}  // namespace vantor
