#pragma once
// Where the records are kept: one interface, with an SQLite store (the
// station's own file) and others behind it (a lab's PostgreSQL server).
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/problem.h"
#include "results/record.h"

namespace results {

// A store that cannot be opened, is not ours, or failed a write. The
// message names the place and says what is wrong.
class StoreError : public platform::Problem {
 public:
  using platform::Problem::Problem;
};

// A store whose contents are damaged (a file with bad pages): like one that
// cannot be used at all, not like a command that failed.
class StoreDamaged : public StoreError {
 public:
  using StoreError::StoreError;
};

struct RunFilter {
  // Where not empty: the field holds the text, in any letter case.
  std::string serial{};
  std::string model{};
  std::string station{};
  std::string operator_name{};
  // Where not empty: the unit's serial, whole, in any letter case.
  std::string unit{};
  // An ISO 8601 date or time: runs started at or after it; until: at or
  // before it (all of a date).
  std::string since{};
  std::string until{};
  // Only runs that passed with no check failed.
  bool passed = false;
  // Only each unit's newest run.
  bool latest = false;
  // Only runs whose checks used the standard of this serial.
  std::string standard_serial{};
  // Only runs with a failed check.
  bool failed = false;
  // At most this many (the newest); 0: all.
  int limit = 0;
};

// A value that a check of a run judged against its limits: a point of the
// centre's control charts.
struct JudgedValue {
  // The attempt's seq and the measurement's.
  int attempt_seq = 0;
  int seq = 0;
  std::string procedure{};
  std::string name{};
  int channel = 0;
  std::string setting{};
  double value = 0;
  std::optional<double> low{};
  std::optional<double> high{};
  Verdict verdict = Verdict::None;
};

// A standard of the runs' registers, with the newest run that used it.
struct StandardInUse {
  StandardUse standard{};
  std::string last_used{};
  int runs = 0;
};

class Store {
 public:
  virtual ~Store() = default;

  // Writing, in the order a run happens. Each call is committed when it
  // returns, so that a killed program loses nothing already written; a call
  // repeated with the same keys (run id, attempt seq, measurement seq)
  // changes nothing, so that a spool can be imported twice. Failures throw
  // StoreError.
  virtual void BeginRun(const Run& run) = 0;
  // The attempt as it starts: seq, procedure, label, attempt, started,
  // standards.
  virtual void BeginAttempt(const std::string& run_id, const Attempt& attempt) = 0;
  virtual void AddMeasurement(const std::string& run_id, int attempt_seq, const Measurement& measurement) = 0;
  // The verdict of the open attempt, as the oscilloscope is about to show
  // it. A verdict is written once: one already there stays.
  virtual void SetVerdict(const std::string& run_id, int attempt_seq, Verdict verdict) = 0;
  // Sets the attempt's ended, ending and verdict (where none was set); an
  // attempt that has ended stays as it is.
  virtual void EndAttempt(const std::string& run_id, const Attempt& attempt) = 0;
  // Sets the run's ended, exit_status and end_reason; a run that has ended
  // stays as it is.
  virtual void EndRun(const Run& run) = 0;
  // Adds an entry beside the run (an entry with the same id changes nothing).
  virtual void Annotate(const std::string& run_id, const Annotation& annotation) = 0;
  // Approves a run: the approval entry with the next certificate number of
  // the store's sequence ("K9-2027-00001"), in one transaction. Throws
  // StoreError when the run is not there, has not ended or is approved already.
  virtual Annotation Approve(const std::string& run_id, const Annotation& approval) = 0;

  // Runs `body`'s writes as one transaction: all of them are kept, or,
  // when it throws, none.
  virtual void Whole(const std::function<void()>& body) = 0;

  // Reading. Runs come without their attempts unless said otherwise.
  // Newest first (by start), as far as `filter` lets them through.
  virtual void ListRuns(const RunFilter& filter, const std::function<void(const Run&)>& each) = 0;
  // The runs that `filter` lets through, oldest first (its limit is not
  // used), one at a time as ListRuns gives them, each with the values its
  // checks judged against limits in the order of its attempts and their
  // measurements: the centre's figures in one pass, which reads each run's
  // part of the store once.
  virtual void ListRunsWithJudgedValues(const RunFilter& filter,
                                        const std::function<void(const Run&, std::span<const JudgedValue>)>& each) = 0;
  // The standards that those runs' checks used (type and serial), with their due dates.
  virtual std::vector<StandardInUse> StandardsInUse(const RunFilter& filter) = 0;
  // The ids that start with `prefix` ("" gives all), at most `limit`, newest first.
  virtual std::vector<std::string> FindRuns(const std::string& prefix, int limit) = 0;
  // One run with its attempts and their measurements, and its annotations.
  virtual std::optional<Run> LoadRun(const std::string& id) = 0;
  // Runs with their attempts and measurements, one at a time so that
  // memory stays flat: those of `ids` in that order, or all, oldest first,
  // when `ids` is empty.
  virtual void ExportRuns(const std::vector<std::string>& ids, const std::function<void(const Run&)>& each) = 0;
};

// Opens the store at `location`, creating it (and its folders) when it is
// missing, and brings an older schema up to this program's. An SQLite file
// path, or a postgresql:// URL where that store is built in. `read_only`
// opens an existing store for reading only.
std::unique_ptr<Store> OpenStore(const std::string& location, bool read_only = false);

// The default place of the station's database:
// $XDG_DATA_HOME/k9xx-checkout/results.db, ~/.local/share/... without it.
std::string DefaultStorePath();

}  // namespace results
