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

// `first` is the number of the first placeholder ($N) for PostgreSQL.
FilterSql FilterConditions(const RunFilter& filter, SqlDialect dialect, int first = 1);

// A column of the run's failed checks (by the oscilloscope's verdict or,
// where it gives none, the operator's newest), their procedures joined by
// commas; NULL when none failed.
std::string FailedChecksColumn(SqlDialect dialect);

// The statements of the centre's figures, both dialects alike; each is
// followed by a FilterSql's conditions (and kStandardsInUseEnd).
inline constexpr const char* kJudgedValues =
    "SELECT runs.id, a.seq, m.seq, a.procedure, m.name, m.channel, m.setting, m.value, m.low, m.high, m.verdict"
    // The runs in the order of their start (its index), each run's checks by
    // their key and each check's values by theirs: no sort. SQLite keeps the
    // tables of a CROSS JOIN in the order written, which looks up each check
    // once rather than once a value.
    " FROM runs CROSS JOIN attempts a CROSS JOIN measurements m"
    " WHERE a.run_id = runs.id AND m.run_id = a.run_id AND m.attempt_seq = a.seq"
    " AND m.value IS NOT NULL AND (m.low IS NOT NULL OR m.high IS NOT NULL)";
inline constexpr const char* kStandardsInUse =
    "SELECT u.type, u.serial, max(u.calibrated), max(u.due), max(u.certificate), max(u.state), max(runs.started),"
    " count(DISTINCT runs.id) FROM run_standards u JOIN runs ON runs.id = u.run_id"
    " WHERE EXISTS (SELECT 1 FROM attempts a WHERE a.run_id = u.run_id AND a.standards = u.type)";
inline constexpr const char* kStandardsInUseEnd = " GROUP BY u.type, u.serial ORDER BY u.type, u.serial";

// The failed checks' names from that column, sorted, each once.
std::vector<std::string> FailedChecksFrom(const std::string& column);

}  // namespace results
