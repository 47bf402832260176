#pragma once
// The conditions of a RunFilter as SQL, one text for both stores, so that
// SQLite and PostgreSQL give the same runs: every value is bound, never
// written into the statement.
#include <string>
#include <vector>

#include "results/store.h"

namespace results {

enum class SqlDialect { Sqlite, Postgres };

struct FilterSql {
  // " AND ..." conditions on the table `runs`.
  std::string where;
  // The values of its placeholders, in order.
  std::vector<std::string> values;
};

// The conditions of `filter`; PostgreSQL's placeholders are numbered from $1.
FilterSql FilterConditions(const RunFilter& filter, SqlDialect dialect);

// A column of the run's failed checks (by the oscilloscope's verdict or,
// where it gives none, the operator's newest), their procedures joined by
// commas; NULL when none failed.
std::string FailedChecksColumn(SqlDialect dialect);

// The failed checks' names from that column, sorted, each once.
std::vector<std::string> FailedChecksFrom(const std::string& column);

// The runs' checks and the values they judged against limits, for the
// centre's figures, both dialects alike: one row an attempt and a value of
// it (the value's columns NULL for an attempt that judged none): the run's
// id, a.seq, a.procedure, whether the attempt failed (by
// FailedChecksColumn's test), m.seq, m.name, m.channel, m.setting, m.value,
// m.low, m.high, m.verdict. `order` follows the conditions.
std::string ChecksAndValuesSql(const FilterSql& where, const char* order);

// A run's checks from those rows, an attempt at a time: the number of its
// different checks and its failed ones, as ListRuns counts them.
struct RunChecks {
  void Attempt(const std::string& procedure, bool failed);
  // Sets them in `run` and starts again.
  void Into(Run& run);

  std::vector<std::string> procedures, failed;
};

// The standards that the runs' checks used, both dialects alike: followed by
// a FilterSql's conditions and kStandardsInUseEnd.
inline constexpr const char* kStandardsInUse =
    "SELECT u.type, u.serial, max(u.calibrated), max(u.due), max(u.certificate), max(u.state), max(runs.started),"
    " count(DISTINCT runs.id) FROM run_standards u JOIN runs ON runs.id = u.run_id"
    " WHERE EXISTS (SELECT 1 FROM attempts a WHERE a.run_id = u.run_id AND a.standards = u.type)";
inline constexpr const char* kStandardsInUseEnd = " GROUP BY u.type, u.serial ORDER BY u.type, u.serial";

}  // namespace results
