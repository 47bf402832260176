/*
 * Adds the two entries a centre puts beside a stored run and tells the outcome on `out`. An
 * approval is handed to the store, and the number printed is the one the store gives back. A link
 * loads both runs and tests the pair first, so a refused link throws StoreError before anything is
 * added.
 */
#include "resultstool/approval.h"

#include "platform/login_name.h"
#include "results/recorder.h"

namespace resultstool {

namespace {

// Turns a missing run into a StoreError, so LinkRuns can read both runs without testing an
// optional.
results::Run Whole(results::Store& store, const std::string& id) {
  std::optional<results::Run> run = store.LoadRun(id);
  if (!run) throw results::StoreError("no run " + id);
  return *run;
}

}  // namespace

std::string NowText() { return results::IsoTime(results::WallMilliseconds()); }

void ApproveRun(results::Store& store, const std::string& id, const std::string& by, const std::string& note,
                std::ostream& out) {
  results::Annotation approval{results::NewRunId(), 0, results::kApproval, "", note, by, NowText()};
  const results::Annotation given = store.Approve(id, approval);
  out << "run " << id << " approved by " << by << ": certificate " << given.value << "\n";
}

void LinkRuns(results::Store& store, const std::string& as_found, const std::string& as_left, const std::string& by,
              std::ostream& out) {
  if (as_found == as_left) throw results::StoreError("a run cannot be its own as-found run");
  const results::Run found = Whole(store, as_found), left = Whole(store, as_left);
  // The serials are known to be equal by the second test, so looking at one is enough: two runs
  // without a serial would otherwise pass as one unit.
  if (found.serial != left.serial || found.serial == "not given")
    throw results::StoreError("the runs are not of one unit: serial " + found.serial + " and serial " + left.serial);
  if (left.started <= found.started) throw results::StoreError("the as-left run must come after the as-found run");
  for (const results::Annotation& a : left.annotations) {
    // An as-left run follows one as-found run at most; a second link is refused.
    if (a.kind == results::kAsFoundLink)
      throw results::StoreError("the run " + as_left + " follows " + a.value + " already (linked by " + a.author + ")");
  }
  store.Annotate(
      as_left, {results::NewRunId(), 0, results::kAsFoundLink, as_found, "", by.empty() ? platform::LoginName() : by, NowText()});
  out << "run " << as_left << " is the as-left run of " << as_found << " (serial " << left.serial << ")\n";
}

}  // namespace resultstool
