#pragma once
// The centre's entries beside a run: its approval, which gives it the
// certificate number, and the link from a unit's run after repair to the
// failing run before it. Both are added, never written over.
#include <ostream>
#include <string>

#include "results/store.h"

namespace resultstool {

// Approves the run `id` as `by` with an optional note; tells its certificate number.
void ApproveRun(results::Store& store, const std::string& id, const std::string& by, const std::string& note,
                std::ostream& out);
// Links the as-left run to the as-found run before it, of the same unit.
void LinkRuns(results::Store& store, const std::string& as_found, const std::string& as_left, const std::string& by,
              std::ostream& out);
// Now, as the record writes times.
std::string NowText();

}  // namespace resultstool
