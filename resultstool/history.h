#pragma once
// A unit's history: every run of its serial, oldest first, with what a
// service centre asks of it (result, failed checks, who and where, the
// approval, the as-found and as-left links).
#include <ostream>
#include <string>

#include "results/store.h"

namespace resultstool {

// `format`: "" for a table, "csv" or "json" (one object per run and line).
void WriteHistory(results::Store& store, const std::string& serial, const std::string& format, std::ostream& out);

}  // namespace resultstool
