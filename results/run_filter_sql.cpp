#include "results/run_filter_sql.h"

#include <algorithm>

namespace results {

namespace {

// The operator's newest verdict on the attempt `a`.
#define K9_OPERATOR_VERDICT                                                                 \
  "(SELECT n.value FROM annotations n WHERE n.run_id = a.run_id AND n.attempt_seq = a.seq " \
  "AND n.kind = 'operator verdict' ORDER BY n.at DESC, n.id DESC LIMIT 1)"

// An attempt of the run that failed: the oscilloscope's verdict, or the
// operator's newest where the oscilloscope judges none.
const char* const kFailing =
    "a.run_id = runs.id AND (a.verdict = 'fail' OR (a.verdict = '' AND " K9_OPERATOR_VERDICT " = 'fail'))";

// The same test as kFailing's, as a value; CASE asks for the operator's
// verdict only where the oscilloscope gave none (SQLite evaluates both sides
// of an OR in a column, once a row).
const char* const kAttemptFailed =
    "CASE a.verdict WHEN 'fail' THEN true WHEN '' THEN " K9_OPERATOR_VERDICT " = 'fail' ELSE false END";

#undef K9_OPERATOR_VERDICT

}  // namespace

FilterSql FilterConditions(const RunFilter& filter, SqlDialect dialect) {
  FilterSql sql;
  auto place = [&](const std::string& value) {
    sql.values.push_back(value);
    return dialect == SqlDialect::Sqlite ? std::string("?") : "$" + std::to_string(sql.values.size());
  };
  // Matches ignore letter case (of ASCII letters) and may be any part of the field.
  auto contains = [&](const char* column, const std::string& value) {
    if (value.empty()) return;
    const std::string p = place(value);
    sql.where += dialect == SqlDialect::Sqlite ? std::string(" AND instr(lower(") + column + "), lower(" + p + ")) > 0"
                                               : std::string(" AND strpos(lower(") + column + "), lower(" + p + ")) > 0";
  };
  sql.where += " AND runs.started >= " + place(filter.since);
  // A date or a time "until" takes in all of it: '~' sorts after every
  // character of the times, so 2026-12-24~ follows 2026-12-24T23:59:59.999Z.
  if (!filter.until.empty()) sql.where += " AND runs.started <= " + place(filter.until + "~");
  contains("runs.serial", filter.serial);
  contains("runs.model", filter.model);
  contains("runs.station", filter.station);
  contains("runs.operator", filter.operator_name);
  if (!filter.unit.empty()) sql.where += " AND lower(runs.serial) = lower(" + place(filter.unit) + ")";
  if (!filter.standard_serial.empty()) {
    sql.where +=
        " AND EXISTS (SELECT 1 FROM run_standards u JOIN attempts a ON a.run_id = u.run_id AND a.standards = u.type"
        " WHERE u.run_id = runs.id AND u.serial = " +
        place(filter.standard_serial) + ")";
  }
  if (filter.failed) sql.where += std::string(" AND EXISTS (SELECT 1 FROM attempts a WHERE ") + kFailing + ")";
  if (filter.passed)
    sql.where += std::string(" AND runs.verdict = 'pass' AND NOT EXISTS (SELECT 1 FROM attempts a WHERE ") + kFailing + ")";
  // The unit's newest run; runs of no serial are no unit.
  if (filter.latest)
    sql.where +=
        " AND runs.serial <> 'not given' AND NOT EXISTS (SELECT 1 FROM runs newer WHERE newer.serial = runs.serial AND "
        "(newer.started > runs.started OR (newer.started = runs.started AND newer.id > runs.id)))";
  return sql;
}

std::string FailedChecksColumn(SqlDialect dialect) {
  if (dialect == SqlDialect::Sqlite)
    return std::string("(SELECT group_concat(DISTINCT a.procedure) FROM attempts a WHERE ") + kFailing + ")";
  return std::string("(SELECT string_agg(DISTINCT a.procedure, ',') FROM attempts a WHERE ") + kFailing + ")";
}

std::string ChecksAndValuesSql(const FilterSql& where, const char* order) {
  // SQLite keeps the tables of a CROSS JOIN in the order written: the runs
  // in the order of their start (its index), each run's checks by their key
  // and each check's values by theirs, with no sort, and each check looked
  // up once rather than once a value.
  return std::string("SELECT runs.id, a.seq, a.procedure, ") + kAttemptFailed +
         ", m.seq, m.name, m.channel, m.setting, m.value, m.low, m.high, m.verdict"
         " FROM runs CROSS JOIN attempts a LEFT JOIN measurements m ON m.run_id = a.run_id AND m.attempt_seq = a.seq"
         " AND m.value IS NOT NULL AND (m.low IS NOT NULL OR m.high IS NOT NULL) WHERE a.run_id = runs.id" +
         where.where + order;
}

void RunChecks::Attempt(const std::string& procedure, bool failed) {
  procedures.push_back(procedure);
  if (failed) this->failed.push_back(procedure);
}

void RunChecks::Into(Run& run) {
  auto distinct = [](std::vector<std::string>& names) {
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
  };
  distinct(procedures);
  distinct(failed);
  run.distinct_checks = static_cast<int>(procedures.size());
  run.failed_checks = failed;
  procedures.clear();
  failed.clear();
}

std::vector<std::string> FailedChecksFrom(const std::string& column) {
  std::vector<std::string> names;
  std::size_t start = 0;
  while (start < column.size()) {
    const std::size_t comma = column.find(',', start);
    names.push_back(column.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace results
