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

// The failed checks' names from that column, sorted, each once.
std::vector<std::string> FailedChecksFrom(const std::string& column);

}  // namespace results
