/*
 * Opens the store a record target names, says whether a target is a database and shows it with its
 * password hidden; every answer comes from ParseRecordTarget. The base Query and Summary refuse,
 * so a store that does not override them, such as the record file, reports that records need a
 * database.
 */
#include "production/RecordStore.h"

#include <utility>

#include "core/images/FileIO.h"
#include "production/DatabaseStore.h"
#include "production/RecordFile.h"
#include "production/RecordTarget.h"

namespace vantor {

bool RecordStore::Query(const RecordFilter&, std::vector<ChipRecord>& rows, std::string& error) {
  rows.clear();
  error = "records need a database";
  return false;
}

bool RecordStore::Summary(const RecordFilter&, std::vector<SummaryRow>& rows, std::string& error) {
  rows.clear();
  error = "records need a database";
  return false;
}

bool IsDatabaseTarget(const std::string& target) {
  const RecordTargetKind kind = ParseRecordTarget(target).kind;
  return kind == RecordTargetKind::kSqlite || kind == RecordTargetKind::kPostgres;
}

std::string HidePassword(const std::string& target) { return ParseRecordTarget(target).shown; }

namespace production {

std::string WithoutPassword(const std::string& message, const std::string& target) {
  return HideSecrets(message, ParseRecordTarget(target));
}

}  // namespace production

std::unique_ptr<RecordStore> OpenRecordStore(const std::string& target, std::string& error) {
  const RecordTarget parsed = ParseRecordTarget(target);
  if (parsed.kind == RecordTargetKind::kRefused) {
    // The error leads with the target as shown, password hidden, when there is one to show.
    error = parsed.shown.empty() ? parsed.problem : parsed.shown + ": " + parsed.problem;
    return nullptr;
  }
  if (parsed.kind != RecordTargetKind::kFile) {
    return production::OpenDatabaseStore(target, production::SchemaSteps(), error);
  }
  // A file that cannot be written is refused now, before any chip is touched, not after the first.
  if (std::string problem = CheckWritable(target); !problem.empty()) {
    error = std::move(problem);
    return nullptr;
  }
  return std::make_unique<RecordFile>(target);
}

}  // namespace vantor
