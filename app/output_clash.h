#pragma once
// No output of a run may be one of its inputs or its results database:
// opening the trace empties it, and a database written over a scenario, or
// a trace over a database, destroys what the operator kept.
#include <optional>
#include <string>

#include "app/options.h"

namespace app {

// Nothing when the outputs are apart from the inputs (compared by device
// and inode); else the usage error, naming both options.
std::optional<std::string> OutputClash(const Options& options);

}  // namespace app
