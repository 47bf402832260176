#pragma once
// The station's own results database: one SQLite file, shared by the
// programs of the station (WAL, a busy time-out).
#include <memory>
#include <string>

#include "results/store.h"

namespace results {

// Opens or creates the database at `path` (and its folders); throws
// StoreError naming the path when it cannot be opened, is not a results
// database, or holds a newer schema. `read_only`: an existing file, for reading.
std::unique_ptr<Store> OpenSqliteStore(const std::string& path, bool read_only);

}  // namespace results
