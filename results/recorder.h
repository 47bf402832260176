#pragma once
// The record of the running checkout, kept beside the dialogue: the menu
// and the procedures tell it what they do and measure, and it writes each
// piece to the store at once, before the next command goes to the
// oscilloscope. A write that fails does not stop the checkout: from then on
// the record goes into a spool file, which `k9xx-results import` brings in;
// a spool place that fails too hands the whole run on to the next.
#include <sys/types.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/record.h"
#include "results/store.h"

namespace results {

class Recorder {
 public:
  // `run` holds what is known at the start (id, program, bus, station,
  // operator, serial; `started` is set here). Without a store the record is
  // kept only in memory (for the summary and the exit status). The spool
  // goes to the first of `spool_paths` that takes the run (its folder is
  // made where missing).
  Recorder(std::unique_ptr<Store> store, Run run, std::vector<std::string> spool_paths);
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // What the operator tells of the unit at the start, before the run is
  // written; what is left empty stays as it stands.
  void Identify(const std::string& serial, const std::string& operator_name, const std::string& customer,
                std::optional<double> temperature, std::optional<double> humidity);
  // The identity reply of the oscilloscope; the run is written from here on.
  void Unit(const std::string& identity, const std::string& model);
  void BeginProcedure(const std::string& procedure, const std::string& label, const std::string& standards);
  // Measurements and the verdict of the open procedure; ignored without one.
  void Measure(Measurement measurement);
  void CheckVerdict(Verdict verdict);
  // How the open procedure is about to end (left at the oscilloscope, not
  // applicable); it ends as finished otherwise.
  void WillEnd(Ending ending);
  void EndProcedure();
  // The operator's verdict (Pass or Fail) of a check, and a remark on it
  // (attempt 0: the run), written at once as entries beside the record.
  void Judge(int attempt_seq, Verdict verdict);
  void Remark(int attempt_seq, const std::string& text);
  // Ends the open procedure as interrupted unless the program quit, then the run.
  void EndRun(int exit_status, const std::string& reason);

  // The record so far. While a store holds the record, the measurements of
  // ended checks are kept in a file beside it rather than in memory (a run
  // may go on for a thousand checkouts); they come back only when a spool
  // must be made of the whole run.
  const Run& Record() const { return run_; }
  // Called after each change of the record (to show it at the station).
  void OnChange(std::function<void()> changed) { changed_ = std::move(changed); }
  // Tells of a change that the station shows beside the record (a note being typed).
  void Changed() const {
    if (changed_) changed_();
  }
  bool Spooling() const { return spooling_; }
  // The store failed and no spool place took the run: the record is lost.
  bool Lost() const;
  // What to tell the user at the end about where the record went ("" when
  // it all went into the store).
  std::string Notice() const;
  // How a spool is brought in, where not by `k9xx-results import SPOOL`
  // (a results server's spools are sent by `k9xx-results push`).
  void SpoolSentBy(std::string how) { bring_in_ = std::move(how); }
  // Where the record is kept, in words for the station ("results.db").
  void KeptAt(std::string where) { kept_at_ = std::move(where); }
  const std::string& KeptAt() const { return kept_at_; }

 private:
  void Annotate(const Annotation& annotation);
  void Keep(const nlohmann::json& event);
  void Write(const nlohmann::json& event);
  void MoveSpool();
  bool SpoolLine(const nlohmann::json& event);
  bool SpoolRunSoFar();
  std::string Now() const;
  Attempt* Open();
  void SetAsideMeasurements(Attempt& ended);
  bool BringBackMeasurements();

  std::function<void()> changed_;
  std::unique_ptr<Store> store_;
  Run run_;
  std::vector<std::string> spool_paths_;
  double clock_start_ = 0;
  long long wall_start_ms_ = 0;
  bool run_written_ = false;
  Ending pending_ending_ = Ending::Finished;
  // The run's first event as it was written; the rest of a spool that must
  // hold the whole run is made again from the record.
  nlohmann::json run_event_;
  bool spooling_ = false;
  std::string failure_;
  std::string bring_in_;
  std::string kept_at_;
  std::string spool_path_;
  std::FILE* spool_ = nullptr;
  std::size_t next_spool_ = 0;
  // How many attempts of each procedure the run has made.
  std::map<std::string, int> attempts_of_;
  // The measurements of ended checks, set aside while the store holds them:
  // a file of our own that no one else sees (none: they stay in memory).
  std::FILE* set_aside_ = nullptr;
  off_t set_aside_bytes_ = 0;
};

// The program's recorder; none: nothing is recorded and the routines below
// do nothing.
void SetRecorder(Recorder* recorder);
Recorder* CurrentRecorder();

void RecordUnit(const std::string& identity, const std::string& model);
void BeginProcedure(const std::string& procedure, const std::string& label, const std::string& standards);
void Measure(const Measurement& measurement);
void CheckVerdict(Verdict verdict);
void WillEnd(Ending ending);
void EndProcedure();

// The wall clock in ms since 1970.
long long WallMilliseconds();
// ISO 8601 in UTC with milliseconds for a time in ms since 1970.
std::string IsoTime(long long milliseconds);
// The firmware part of an identity reply ("v2.1" from "DSO/K935B,CF:91.1CT,FV:v2.1").
std::string FirmwareOf(const std::string& identity);
// A new random UUID.
std::string NewRunId();

}  // namespace results
