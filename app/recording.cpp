/*
 * Decides whether and where a run is recorded, sets up its recorder and closes the record at the
 * end. StartRecording opens the store, fills in what is known of the run and hands both to the
 * recorder. During the run the unit's questions and the menu selections add to the current
 * recorder, which the caller must have set. FinishRecording then ends the record, reports on it
 * and settles the exit status. The calls share server_record and ask_unit, which belong to one run
 * at a time.
 */
#include "app/recording.h"

#include <unistd.h>

#include <csignal>
#include <thread>

#include "app/station.h"
#include "app/unit_prompts.h"
#include "checkout/checkout_state.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/login_name.h"
#include "platform/version.h"
#include "results/end_line.h"
#include "results/postgres_store.h"
#include "results/push.h"
#include "results/spool.h"
#include "results/station_store.h"
#include "results/text_tables.h"

#ifndef K9_BUILD
// A build that defines K9_BUILD itself takes precedence; this value only keeps the record's field
// filled.
#define K9_BUILD "unknown"
#endif

namespace app {

using checkout::ModelIndex;
using checkout::VersionText;

namespace {

std::string HostName() {
  char name[256] = {};
  // The length passed is one less than the buffer, which starts zeroed, so the name ends in a zero
  // even if gethostname cuts it without adding one.
  if (gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
  return name;
}

std::string Joined(const std::vector<std::string>& parts) {
  std::string text;
  for (const std::string& p : parts) text += (text.empty() ? "" : ",") + p;
  return text;
}

// A run recorded to a results server: what the station kept while the
// server was away is sent on beside the run, on a thread and a connection
// of its own, so that the operator never waits for it.
struct ServerRecord {
  std::string shown_uri;
  // Empty when the server was there at the start; otherwise the words that FinishRecording prints.
  std::string offline;
  std::thread push;
  // Written by the thread, as is push_failure, without a lock: both may be read only after the
  // join.
  results::PushResult pushed;
  std::string push_failure;

  ~ServerRecord() {
    // Destroying a std::thread that is still joinable ends the program, and the thread writes into
    // this object. Joining here covers a run that leaves by an exception before TellPush.
    if (push.joinable()) push.join();
  }
};
std::unique_ptr<ServerRecord> server_record;

void StartPush(const std::string& uri, const std::string& local_path) {
  // The strings are copied because the thread outlives this call. The plain pointer stays good
  // because ServerRecord's destructor waits for the thread.
  server_record->push = std::thread([uri, local_path, record = server_record.get()] {
    // The error is kept as text for TellPush, as an exception that left the thread would end the
    // program.
    try {
      std::unique_ptr<results::ServerStore> server = results::OpenPostgresStore(uri, false);
      record->pushed = results::PushRuns(local_path, *server);
    } catch (const results::StoreError& e) {
      record->push_failure = e.what();
    }
  });
}

void TellPush(std::ostream& err) {
  if (!server_record) return;
  // The results are complete only after the join, so the end of the run waits here for a sending
  // still under way. Nothing is printed when there was nothing to send and nothing went wrong.
  if (server_record->push.joinable()) server_record->push.join();
  const results::PushResult& p = server_record->pushed;
  if (p.sent > 0 || p.spools > 0)
    err << "k9xx-checkout: sent to " << server_record->shown_uri
        << " what this station kept while it was away: " << p.sent << " run(s) and " << p.spools << " spool file(s)\n";
  for (const std::string& problem : p.problems) err << "k9xx-checkout: not sent: " << problem << "\n";
  if (!server_record->push_failure.empty())
    err << "k9xx-checkout: what this station kept was not sent (" << server_record->push_failure
        << "); k9xx-results push sends it\n";
}

bool ask_unit = false;

}  // namespace

std::string RecordStore(const Options& options) {
  // --no-results is asked first and so wins over a given --results.
  if (options.no_results || (options.results.empty() && !options.script.empty())) return "";
  return options.results.empty() ? results::DefaultLocation() : options.results;
}

bool KeepsRecord(const Options& options) {
  const bool scripted = !options.script.empty();
  if (RecordStore(options).empty() && !options.fail_status) return false;
  // An interactive run without a terminal ends at once, before any record.
  return scripted || (isatty(STDIN_FILENO) && isatty(STDOUT_FILENO));
}

namespace {

// The unit and the people that the record names: the options, else the
// replayed run's, else the station's own (the station file's name for the
// station, else the host's).
sim::RecordedRun RecordNames(const Options& options, const sim::RecordedRun& replayed) {
  // The fallback is a function, called only when both names are empty, so the station file and the
  // host are not consulted for a name that was given.
  auto first = [](const std::string& given, const std::string& recorded, auto fallback) {
    if (!given.empty()) return given;
    return recorded.empty() ? std::string(fallback()) : recorded;
  };
  auto station = [] {
    const results::StationFile* file = Station();
    return file && !file->station.empty() ? file->station : HostName();
  };
  // The values go in by position and must follow the order of RecordedRun's fields. StartRecording
  // compares the serial with "not given" to decide whether to ask, so the words must stay the same
  // in both places.
  return {first(options.serial, replayed.serial, [] { return "not given"; }),
          first(options.operator_name, replayed.operator_name, platform::LoginName),
          first(options.station_name, replayed.station, station)};
}

}  // namespace

void AskForTheUnitWhereWanted() {
  results::Recorder* recorder = results::CurrentRecorder();
  if (!ask_unit || !recorder) return;
  // Cleared before the questions, so that a later call does not ask again even if an exception
  // ends them.
  ask_unit = false;
  const UnitAnswers answers = AskForTheUnit(recorder->Record().operator_name);
  recorder->Identify(answers.serial, answers.operator_name, answers.customer, answers.temperature, answers.humidity);
}

std::vector<std::pair<std::string, std::string>> TracedRecordFields(const Options& options,
                                                                    const sim::RecordedRun& replayed) {
  if (!KeepsRecord(options)) return {};
  // The same names that StartRecording works out later from the same arguments, so trace and
  // record agree.
  const sim::RecordedRun names = RecordNames(options, replayed);
  std::vector<std::pair<std::string, std::string>> fields;
  if (!options.serial.empty() || !replayed.serial.empty()) fields.emplace_back("serial", names.serial);
  fields.emplace_back("operator", names.operator_name);
  fields.emplace_back("station", names.station);
  return fields;
}

std::unique_ptr<results::Recorder> StartRecording(const Options& options, const std::string& bus, bool simulated,
                                                  const sim::RecordedRun& replayed) {
  const bool scripted = !options.script.empty();
  const std::string location = RecordStore(options);
  const bool to_store = !location.empty();
  ask_unit = false;
  if (!KeepsRecord(options)) return nullptr;

  std::unique_ptr<results::Store> store;
  std::vector<std::string> spools;
  std::string place_path;
  results::Run run;
  // The id is needed this early because the spool files are named after it.
  run.id = results::NewRunId();
  server_record.reset();
  if (to_store) {
    // A file-size limit then fails a write (and the record goes on into the
    // spool) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    results::StationStore place = results::OpenStationStore(location);
    store = std::move(place.store);
    place_path = place.local_path;
    // One candidate file for each place. The parts are simply joined, so a place must bring its
    // own separator: "/tmp/" and the id "r1" give "/tmp/r1.spool.jsonl".
    for (const std::string& start : results::SpoolPlaces(place.local_path))
      spools.push_back(start + run.id + ".spool.jsonl");
    if (!place.server.empty()) {
      // Must exist before StartPush, whose thread takes a pointer to it.
      server_record = std::make_unique<ServerRecord>();
      server_record->shown_uri = place.server;
      server_record->offline = place.offline;
      // The server is there: what was kept while it was away goes to it now.
      if (place.offline.empty()) StartPush(location, place.local_path);
    }
  }
  run.program_version = std::string("k9xx-checkout ") + platform::kReleaseVersion + " (" + VersionText() + ")";
  run.build = K9_BUILD;
  run.bus = bus;
  run.simulated = simulated;
  run.sim_faults = Joined(options.sim_faults);
  const sim::RecordedRun names = RecordNames(options, replayed);
  run.station = names.station;
  run.operator_name = names.operator_name;
  run.serial = names.serial;
  run.customer = options.customer;
  run.temperature = options.temperature;
  run.humidity = options.humidity;
  if (const results::StationFile* station = Station()) {
    // Name and address share one field, parted by a line break that is left out when there is no
    // address.
    run.centre = station->centre_name + (station->centre_address.empty() ? "" : "\n" + station->centre_address);
    run.standards_used = StandardsOnRecord(*station, Today());
  }
  // At a terminal, a record without the unit's serial identifies nothing: ask.
  ask_unit = to_store && !scripted && run.serial == "not given" && !options.without_terminal;
  // `run` is moved away here, so what reads it, such as the test of the serial above, has to come
  // before.
  auto recorder = std::make_unique<results::Recorder>(std::move(store), std::move(run), std::move(spools));
  if (server_record) recorder->SpoolSentBy("k9xx-results push sends it to the server");
  // A record held only in memory names no place.
  if (to_store) recorder->KeptAt(server_record ? server_record->shown_uri : place_path);
  return recorder;
}

int FinishRecording(results::Recorder* recorder, const Options& options, int status, const std::string& reason,
                    std::ostream& err) {
  if (!recorder) return status;
  // How the run ended, in words where the program gave none.
  std::string ended = reason;
  // Status 0 is recorded as "quit" even if a reason came with it; the other wordings only fill an
  // empty reason. The statuses above 128 are 128 plus the signal's number, so 130 is 128 + 2,
  // SIGINT.
  if (status == 0) ended = "quit";
  if (ended.empty() && status == 1) ended = "a library report ended the program";
  if (ended.empty() && status == 130) ended = "Ctrl+C";
  if (ended.empty() && status == 129) ended = "SIGHUP";
  if (ended.empty() && status == 131) ended = "SIGQUIT";
  if (ended.empty() && status == 143) ended = "SIGTERM";
  // Comes first, as the summary, the closing line and the verdict below are read from the ended
  // record.
  recorder->EndRun(status, ended);
  if (!options.script.empty() && !options.results.empty()) results::ShowSummary(recorder->Record(), err);
  // Which run it was and how to get its report; a server's password is not shown.
  if (!recorder->KeptAt().empty()) {
    // Names the store as --results gave it, so a run that used the default store passes an empty
    // name.
    const std::string store =
        results::IsPostgresUri(options.results) ? results::ShownUri(options.results) : options.results;
    err << results::EndOfRunLine(recorder->Record(), store) << "\n";
  }
  if (recorder->Spooling()) err << "k9xx-checkout: " << recorder->Notice() << "\n";
  if (server_record && !server_record->offline.empty()) err << "k9xx-checkout: " << server_record->offline << "\n";
  TellPush(err);
  server_record.reset();
  // The order ranks the statuses. A lost record replaces even the run's own failure, while a
  // failed check turns only a 0 into 4. CloseTrace may still replace the result when the trace was
  // cut.
  if (recorder->Lost()) return kRecordLost;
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
      {1, "attenuator", "ATTEN COMP", "AC 740"},      {2, "position-effect", "POS EFFECT", "AC 740"},
      {3, "sample-skew", "SAMPL SKEW", "LV 215"},     {6, "ccd-linearity", "CCD LIN", "AC 740"},
      {7, "vertical-accuracy", "VERT ACC", "AC 740"}, {8, "common-mode", "CMRR", "LV 215"},
      {11, "bandwidth", "BAND- WIDTH", "LV 215"},     {12, "timing", "TIMING", ""},
      {13, "calibrator", "CALI- BRATOR", "AC 740"},   {16, "a-trigger", "A TRIG", "LV 215"},
      {17, "b-trigger", "B TRIG", "LV 215"},          {18, "external-trigger", "EXT TRIGS", "LV 215"},
  };
  // A selection that is not in the table runs through the loop and begins nothing.
  for (const Entry& e : entries) {
    if (e.selection != Selection) continue;
    // Copies, because the table is shared by all calls and the model's exceptions below change the
    // values.
    std::string name = e.name, label = e.label, standards = e.standards;
    // The models below the K933S run the second button as the CCD charge
    // transfer check, and the faster models take the LV 260 for bandwidth.
    if (Selection == 2 && ModelIndex < 3) name = "ccd-charge-transfer", label = "CCD CTE";
    // Index 3 and above get LV 260; index 2 keeps the table's LV 215.
    if (Selection == 11 && ModelIndex >= 3) standards = "LV 260";
    // Sample skew does not apply to index 3 or to 5 and above, but index 4 does run it. The
    // standards are emptied before the lookup below, so that none is recorded for a check that
    // does not run.
    const bool not_applicable = Selection == 3 && (ModelIndex == 3 || ModelIndex > 4);
    if (not_applicable) standards = "";
    if (const results::StationFile* station = Station()) {
      const std::string warning = StandardWarning(*station, standards, Today());
      // The screen takes the PC's character set, while the warning is UTF-8.
      if (!warning.empty()) platform::PrintText(platform::Utf8ToCp437(warning));
    }
    results::BeginProcedure(name, label, standards);
    // Follows BeginProcedure because it concerns the attempt just begun. JudgedAttempt later steps
    // over an attempt with this ending.
    if (not_applicable) results::WillEnd(results::Ending::NotApplicable);
    return;
  }
}

}  // namespace app
