#include "app/recording.h"

#include <pwd.h>
#include <unistd.h>

#include <csignal>

#include "app/checkout_state.h"
#include "platform/version.h"
#include "results/text_tables.h"

#ifndef K9_BUILD
#define K9_BUILD "unknown"
#endif

namespace app {

namespace {

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
  return name;
}

std::string LoginName() {
  if (const passwd* user = getpwuid(geteuid())) return user->pw_name;
  return std::to_string(geteuid());
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ",") + p;
  return text;
}

}  // namespace

std::unique_ptr<results::Recorder> StartRecording(const Options& options, const std::string& bus, bool simulated) {
  const bool scripted = !options.script.empty();
  const bool to_store = !options.no_results && (!scripted || !options.results.empty());
  if (!to_store && !options.fail_status) return nullptr;

  std::unique_ptr<results::Store> store;
  std::vector<std::string> spools;
  results::Run run;
  run.id = results::NewRunId();
  if (to_store) {
    const std::string path = options.results.empty() ? results::DefaultStorePath() : options.results;
    // A file-size limit then fails a write (and the record goes on into the
    // spool) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    store = results::OpenStore(path);
    // Beside the database, else where temporary files go.
    spools.push_back(path + "." + run.id + ".spool.jsonl");
    const char* tmp = std::getenv("TMPDIR");
    spools.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/k9xx-results." + run.id + ".spool.jsonl");
  }
  run.program_version = std::string("k9xx-checkout ") + platform::kReleaseVersion + " (" + VersionText() + ")";
  run.build = K9_BUILD;
  run.bus = bus;
  run.simulated = simulated;
  run.sim_faults = Joined(options.sim_faults);
  run.station = options.station_name.empty() ? HostName() : options.station_name;
  run.operator_name = options.operator_name.empty() ? LoginName() : options.operator_name;
  run.serial = options.serial.empty() ? "not given" : options.serial;
  return std::make_unique<results::Recorder>(std::move(store), std::move(run), std::move(spools));
}

int FinishRecording(results::Recorder* recorder, const Options& options, int status, const std::string& reason,
                    std::ostream& err) {
  if (!recorder) return status;
  recorder->EndRun(status, status == 0 ? "quit" : reason);
  if (!options.script.empty() && !options.results.empty()) results::ShowSummary(recorder->Record(), err);
  if (recorder->Spooling()) err << "k9xx-checkout: " << recorder->Notice() << "\n";
  if (status == 0 && options.fail_status && recorder->Record().verdict == results::Verdict::Fail) return 4;
  return status;
}

void BeginRecordedProcedure(int16_t Selection) {
  struct Entry {
    int16_t selection;
    const char* name;
    const char* label;
    const char* standards;
  };
  static const Entry entries[] = {
      {1, "attenuator", "ATTEN COMP", "AC 740"},
      {2, "position-effect", "POS EFFECT", "AC 740"},
      {3, "sample-skew", "SAMPL SKEW", "LV 215"},
      {6, "ccd-linearity", "CCD LIN", "AC 740"},
      {7, "vertical-accuracy", "VERT ACC", "AC 740"},
      {8, "common-mode", "CMRR", "LV 215"},
      {11, "bandwidth", "BAND- WIDTH", "LV 215"},
      {12, "timing", "TIMING", ""},
      {13, "calibrator", "CALI- BRATOR", "AC 740"},
      {16, "a-trigger", "A TRIG", "LV 215"},
      {17, "b-trigger", "B TRIG", "LV 215"},
      {18, "external-trigger", "EXT TRIGS", "LV 215"},
  };
  for (const Entry& e : entries) {
    if (e.selection != Selection) continue;
    std::string name = e.name, label = e.label, standards = e.standards;
    // The models below the K933S run the second button as the CCD charge
    // transfer check, and the faster models take the LV 260 for bandwidth.
    if (Selection == 2 && ModelIndex < 3) name = "ccd-charge-transfer", label = "CCD CTE";
    if (Selection == 11 && ModelIndex >= 3) standards = "LV 260";
    const bool not_applicable = Selection == 3 && (ModelIndex == 3 || ModelIndex > 4);
    if (not_applicable) standards = "";
    results::BeginProcedure(name, label, standards);
    if (not_applicable) results::WillEnd(results::Ending::NotApplicable);
    return;
  }
}

}  // namespace app
