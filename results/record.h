#pragma once
// The record of one checkout run: the unit, the station and the program that
// checked it, every procedure run from the menu and every value it measured
// beside its limits. Plain values; the stores keep them and the reader
// programs show them.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace results {

// A measurement's or a check's verdict. None: not judged (a reference value,
// a guided check); NoReading: the reply held no number.
enum class Verdict { None, Pass, Fail, NoReading };

// How a procedure ended. Open: it has not ended (yet); read back from a
// finished run, an open attempt is one that the program did not live through.
enum class Ending {
  Open,
  Finished,
  // The operator left it at the oscilloscope (the exit buttons of the
  // vertical accuracy check).
  Left,
  // The check does not apply to this model.
  NotApplicable,
  // The program ended during it: Ctrl+C, Escape at a library report, a
  // lost bus, the end of a scenario.
  Interrupted,
};

// The names kept in the stores and in exports: "", "pass", "fail",
// "no reading"; "", "finished", "left", "not applicable", "interrupted".
std::string_view VerdictName(Verdict verdict);
std::optional<Verdict> VerdictNamed(std::string_view name);
std::string_view EndingName(Ending ending);
std::optional<Ending> EndingNamed(std::string_view name);

struct Measurement {
  // Order within its attempt, from 1.
  int seq = 0;
  // What was measured: "reference amplitude", "reading", "error", "step"...
  std::string name{};
  // 1 or 2; 0 where the value belongs to no channel.
  int channel = 0;
  // The setting it was taken at, where the check has several: "0.002 V/div",
  // "lower position", "CH1 inverted, CH2 normal"; for a step, what it was.
  std::string setting{};
  // The value that decided the verdict, and the text that the oscilloscope
  // showed for it ("" where it showed none).
  std::optional<double> value{};
  std::string shown{};
  // "V", "%", "ratio", or "" for a step.
  std::string unit{};
  std::optional<double> low{};
  std::optional<double> high{};
  Verdict verdict = Verdict::None;
  // The reply text (or texts, joined by " / ") that the value came from.
  std::string reply{};
};

struct Attempt {
  // Order within the run, from 1.
  int seq = 0;
  // A stable name ("bandwidth", "vertical-accuracy") and the menu's label
  // as the operator read it ("BAND- WIDTH").
  std::string procedure{};
  std::string label{};
  // The how-many-th run of this procedure within the run, from 1.
  int attempt = 1;
  // ISO 8601 in UTC with milliseconds; ended "" while open.
  std::string started{};
  std::string ended{};
  Ending ending = Ending::Open;
  // The standards that its instructions name, comma-separated ("AC 740").
  std::string standards{};
  // The overall verdict as the oscilloscope showed it; None for a guided check.
  Verdict verdict = Verdict::None;
  // Filled when a run is read back.
  std::vector<Measurement> measurements{};
};

// A standard that a run's checks used, as the station's register had it
// then. State: "" in date, "overdue", "unknown" (not in the register).
struct StandardUse {
  std::string type{};
  std::string serial{};
  std::string calibrated{};
  std::string due{};
  std::string certificate{};
  std::string state{};
};

// An entry added beside a run's record, never changing what was recorded:
// the operator's verdict of a check that the oscilloscope does not judge, a
// remark, the approval that gives the run its certificate number, the link
// from a unit's run after repair to the failing run before it. Entries are
// only ever added: a correction is one more entry.
struct Annotation {
  // A random UUID, so that a station's entries merge into the centre's.
  std::string id{};
  // The check it is about (its attempt's seq); 0 for the run as a whole.
  int attempt_seq = 0;
  // One of the kinds below.
  std::string kind{};
  // "pass" or "fail"; the certificate number; the linked run's id.
  std::string value{};
  // The remark, the note, the reason.
  std::string text{};
  std::string author{};
  // ISO 8601 in UTC with milliseconds.
  std::string at{};
};
inline constexpr const char* kOperatorVerdict = "operator verdict";
inline constexpr const char* kRemark = "remark";
inline constexpr const char* kApproval = "approval";
// On the as-left run: `value` is the as-found run it follows.
inline constexpr const char* kAsFoundLink = "as-found";
bool KnownAnnotationKind(std::string_view kind);

struct Run {
  // A random UUID, so that the runs of many stations can be merged.
  std::string id{};
  std::string started{};
  // "" while the run goes on, and for a run that was killed.
  std::string ended{};
  // The exit status (-1 while open) and how it ended: "quit", "library
  // report", "end of scenario: ...", "Ctrl+C".
  int exit_status = -1;
  std::string end_reason{};
  std::string program_version{};
  std::string build{};
  // "sim", "native /usr/lib/libgpib.so.0", "vxi11://host/gpib0".
  std::string bus{};
  bool simulated = false;
  // The --sim-fault list, comma-separated.
  std::string sim_faults{};
  std::string station{};
  std::string operator_name{};
  // The identity reply as received, and the model and firmware taken from it.
  std::string identity{};
  std::string model{};
  std::string firmware{};
  // As given with --serial (or at the start); "not given" when missing.
  std::string serial{};
  // As the operator gave them at the start; "" and none where not given.
  std::string customer{};
  std::optional<double> temperature{};
  std::optional<double> humidity{};
  // The service centre of the station file, and the standards the checks used.
  std::string centre{};
  std::vector<StandardUse> standards_used{};
  // Kept by the stores from the attempts: how many were run, and the
  // overall verdict (Fail when any check failed, Pass when at least one
  // passed and none failed, None otherwise).
  int checks = 0;
  Verdict verdict = Verdict::None;
  // How many different checks those attempts were of (a check run twice
  // counts once); filled when a run is listed.
  int distinct_checks = 0;
  // Filled by the list: the procedures of the checks that failed (by the
  // oscilloscope or by the operator), sorted.
  std::vector<std::string> failed_checks{};
  // Filled when a run is read back.
  std::vector<Attempt> attempts{};
  std::vector<Annotation> annotations{};
};

// "K9-2027-00012": the certificate number of a year's sequence.
std::string CertificateNumber(const std::string& year, int number);

// The newest operator verdict of a check (Pass, Fail), else None.
Verdict OperatorVerdict(const Run& run, int attempt_seq);
// The verdict that stands for a check: the oscilloscope's, else the operator's.
Verdict StandingVerdict(const Run& run, const Attempt& attempt);
// The approval of a run, if it has one.
const Annotation* Approval(const Run& run);

// A run counts as complete when it ended through QUIT (status 0); any other
// is shown as interrupted.
bool Interrupted(const Run& run);

// The different checks among a run's attempts, by procedure.
int DistinctChecks(const std::vector<Attempt>& attempts);

// "12 checks, 13 attempts", "1 check, 1 attempt": the checks from the
// attempts of a run read back whole, else as listed.
std::string ChecksAndAttempts(const Run& run);

}  // namespace results
