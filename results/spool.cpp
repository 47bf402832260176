/*
 * Builds the JSON events that tell of a run step by step, and brings a file of such events, one a
 * line, into a Store. ImportSpool reads the whole file first: each line is parsed, checked and
 * folded into a SpoolRun, which refuses lines that contradict earlier ones. Only then does it
 * apply the events in file order through ApplyEvent, load each run back and hold it against the
 * SpoolRun with Compare. The builders, ApplyEvent, Fold and Compare agree only by the key names
 * they use, so a changed key must change in all of them. A run must begin before its checks, and a
 * check before its measurements.
 */
#include "results/spool.h"

#include <cstdlib>
#include <initializer_list>
#include <map>
#include <optional>
#include <sstream>
#include <vector>

#include "platform/input_file.h"
#include "platform/json_nesting.h"
#include "platform/visible_text.h"

#include "results/record_json.h"
#include "results/spool_format.h"

namespace results {

// Gives prefixes, not whole paths: the caller's path and the temporary place end in a dot, the
// state directory in a slash. The place beside the local file comes first and the temporary one
// last, so there are always at least two.
std::vector<std::string> SpoolPlaces(const std::string& local_path) {
  std::vector<std::string> places = {local_path + "."};
  const char* state = std::getenv("XDG_STATE_HOME");
  const char* home = std::getenv("HOME");
  // Only absolute paths count. A relative or empty XDG_STATE_HOME falls through to HOME, and with
  // neither usable this place is left out.
  if (state && state[0] == '/')
    places.push_back(std::string(state) + "/k9xx-checkout/");
  else if (home && home[0] == '/')
    places.push_back(std::string(home) + "/.local/state/k9xx-checkout/");
  // A TMPDIR that is set but empty counts as unset; otherwise the prefix would land in the root
  // directory.
  const char* tmp = std::getenv("TMPDIR");
  places.push_back(std::string(tmp && *tmp ? tmp : "/tmp") + "/k9xx-results.");
  return places;
}

nlohmann::json RunEvent(const Run& run) { return {{"event", "run"}, {"run", ToJson(run, false)}}; }

nlohmann::json AttemptEvent(const std::string& run_id, const Attempt& attempt) {
  return {{"event", "attempt"}, {"run_id", run_id}, {"attempt", ToJson(attempt, false)}};
}

nlohmann::json MeasurementEvent(const std::string& run_id, int attempt_seq, const Measurement& measurement) {
  return {
      {"event", "measurement"}, {"run_id", run_id}, {"attempt_seq", attempt_seq}, {"measurement", ToJson(measurement)}};
}

// The verdict must not be Verdict::None, which ApplyEvent refuses when the event is read back.
nlohmann::json VerdictEvent(const std::string& run_id, int attempt_seq, Verdict verdict) {
  return {{"event", "verdict"}, {"run_id", run_id}, {"attempt_seq", attempt_seq}, {"verdict", VerdictName(verdict)}};
}

// Carries the check's starting details along with its end, which lets Fold and Compare see that
// the end belongs to the check as it began.
nlohmann::json AttemptEndEvent(const std::string& run_id, const Attempt& attempt) {
  return {{"event", "attempt_end"}, {"run_id", run_id}, {"attempt", ToJson(attempt, false)}};
}

// The run's own fields only: its attempts went before as events of their own.
nlohmann::json RunEndEvent(const Run& run) { return {{"event", "run_end"}, {"run", RunFieldsJson(run)}}; }

nlohmann::json AnnotationEvent(const std::string& run_id, const Annotation& annotation) {
  return {{"event", "annotation"}, {"run_id", run_id}, {"annotation", ToJson(annotation)}};
}

// Makes one store call for one event. A missing key, a wrong type, an unknown kind or an unknown
// verdict throws a nlohmann::json exception, before the store is called.
void ApplyEvent(Store& store, const nlohmann::json& event) {
  const std::string kind = event.at("event").get<std::string>();
  if (kind == "run") {
    Run run = RunFromJson(event.at("run"));
    // Checks reach the store through their own events, so a run begins without any, even if the
    // event lists some.
    run.attempts.clear();
    store.BeginRun(run);
  } else if (kind == "attempt") {
    store.BeginAttempt(event.at("run_id").get<std::string>(), AttemptFromJson(event.at("attempt")));
  } else if (kind == "measurement") {
    store.AddMeasurement(event.at("run_id").get<std::string>(), event.at("attempt_seq").get<int>(),
                         MeasurementFromJson(event.at("measurement")));
  } else if (kind == "verdict") {
    const std::string name = event.at("verdict").get<std::string>();
    std::optional<Verdict> verdict = VerdictNamed(name);
    if (!verdict || *verdict == Verdict::None)
      throw nlohmann::json::other_error::create(501, "unknown verdict \"" + name + "\"", &event);
    store.SetVerdict(event.at("run_id").get<std::string>(), event.at("attempt_seq").get<int>(), *verdict);
  } else if (kind == "attempt_end") {
    store.EndAttempt(event.at("run_id").get<std::string>(), AttemptFromJson(event.at("attempt")));
  } else if (kind == "run_end") {
    store.EndRun(RunFromJson(event.at("run")));
  } else if (kind == "annotation") {
    store.Annotate(event.at("run_id").get<std::string>(), AnnotationFromJson(event.at("annotation")));
  } else {
    throw nlohmann::json::other_error::create(501, "unknown event \"" + kind + "\"", &event);
  }
}

namespace {

// What a spool file says of one run, line by line, to hold the store to it.
struct SpoolRun {
  // The run as its first line gave it. Later lines and the stored run are compared with it,
  // leaving out kRunDerived.
  nlohmann::json head;
  int head_line = 0;
  nlohmann::json end;  // null until the run's end
  int end_line = 0;
  struct Part {
    nlohmann::json start, end, verdict;
    int start_line = 0, end_line = 0, verdict_line = 0;
    // By the measurement's seq: its JSON and the line it came from, which messages name.
    std::map<int, std::pair<nlohmann::json, int>> measurements;
  };
  // By the check's seq.
  std::map<int, Part> attempts;
  std::map<std::string, std::pair<nlohmann::json, int>> annotations;
};

[[noreturn]] void BadLine(const std::string& path, int line, const std::string& what) {
  // What it quotes of the line (ids, names) may hold anything.
  throw StoreError(path + ":" + std::to_string(line) + ": " + platform::VisibleMessage(what));
}

// The fields a later line may not change, of a run or an attempt as it began.
nlohmann::json Without(nlohmann::json j, std::initializer_list<const char*> keys) {
  // Works on its own copy, so the caller's JSON stays whole; erasing a key that is absent does
  // nothing.
  for (const char* k : keys) j.erase(k);
  return j;
}
// What may differ between a run's beginning and its later states. A field added to the run that is
// only known at its end belongs here too, or every run_end line would be refused as having other
// details.
const std::initializer_list<const char*> kRunDerived = {"ended",  "exit_status", "end_reason", "interrupted",
                                                        "checks", "verdict",     "attempts",   "annotations"};
const std::initializer_list<const char*> kAttemptEnd = {"ended", "ending", "verdict", "measurements"};

// Adds one checked line to what the file says, refusing a line that
// contradicts an earlier one.
void Fold(std::map<std::string, SpoolRun>& runs, const nlohmann::json& e, const std::string& path, int line) {
  const std::string kind = e.at("event");
  // The run and run_end events hold the id inside their run object, the others beside their
  // contents.
  const std::string id = kind == "run" || kind == "run_end" ? e.at("run").at("id") : e.at("run_id");
  auto found = runs.find(id);
  if (kind == "run") {
    if (found != runs.end()) {
      if (Without(found->second.head, kRunDerived) != Without(e.at("run"), kRunDerived))
        BadLine(path, line, "begins run " + id + " again, differently");
      // An identical repeat adds nothing here, but ImportSpool still passes its event to the
      // store.
      return;
    }
    // The only place that adds a run: ImportSpool sees a new one by the map's growth.
    runs[id].head = e.at("run");
    runs[id].head_line = line;
    return;
  }
  // BadLine never returns, so `found` is valid from here on.
  if (found == runs.end()) BadLine(path, line, "belongs to run " + id + ", which the file has not begun");
  SpoolRun& run = found->second;
  // An entry beside the run may come at any time, after its end too.
  if (kind == "annotation") {
    const nlohmann::json& a = e.at("annotation");
    // emplace leaves an entry that exists alone, so `at` then points to the earlier one, to
    // compare with.
    auto [at, added] = run.annotations.emplace(a.at("id").get<std::string>(), std::make_pair(a, line));
    if (!added && at->second.first != a) BadLine(path, line, "gives annotation " + at->first + " again, differently");
    return;
  }
  // Past its end a run takes only an identical run_end; repeated run lines and annotations have
  // returned above.
  if (!run.end.is_null()) {
    if (kind == "run_end" && run.end == e.at("run")) return;
    BadLine(path, line, "comes after the end of run " + id);
  }
  if (kind == "run_end") {
    if (Without(run.head, kRunDerived) != Without(e.at("run"), kRunDerived))
      BadLine(path, line, "ends run " + id + " with other details than it began with");
    run.end = e.at("run");
    run.end_line = line;
    return;
  }
  const int seq = kind == "attempt" || kind == "attempt_end" ? e.at("attempt").at("seq").get<int>()
                                                             : e.at("attempt_seq").get<int>();
  auto part = run.attempts.find(seq);
  if (kind == "attempt") {
    if (part != run.attempts.end()) {
      if (Without(part->second.start, kAttemptEnd) != Without(e.at("attempt"), kAttemptEnd))
        BadLine(path, line, "begins check " + std::to_string(seq) + " again, differently");
      return;
    }
    run.attempts[seq].start = e.at("attempt");
    run.attempts[seq].start_line = line;
    return;
  }
  if (part == run.attempts.end()) BadLine(path, line, "belongs to check " + std::to_string(seq) + ", not begun");
  SpoolRun::Part& p = part->second;
  if (kind == "attempt_end") {
    const nlohmann::json& a = e.at("attempt");
    if (!p.end.is_null()) {
      // A repeated end must agree in its ending, verdict and details, but its list of measurements
      // is not compared.
      if (Without(p.end, {"measurements"}) == Without(a, {"measurements"})) return;
      BadLine(path, line, "ends check " + std::to_string(seq) + " a second time, differently");
    }
    if (Without(p.start, kAttemptEnd) != Without(a, kAttemptEnd))
      BadLine(path, line, "ends check " + std::to_string(seq) + " with other details than it began with");
    // A verdict line binds the end: after "pass", an end that says "fail" is refused. Without such
    // a line the end may bring any verdict.
    if (!p.verdict.is_null() && a.at("verdict") != p.verdict)
      BadLine(path, line, "ends check " + std::to_string(seq) + " with another verdict than it showed");
    p.end = a;
    p.end_line = line;
    return;
  }
  // From here on only verdicts and measurements are left, and an ended check takes neither, not
  // even a repeat.
  if (!p.end.is_null()) BadLine(path, line, "comes after the end of check " + std::to_string(seq));
  if (kind == "verdict") {
    if (!p.verdict.is_null() && p.verdict != e.at("verdict"))
      BadLine(path, line, "gives check " + std::to_string(seq) + " a second verdict");
    p.verdict = e.at("verdict");
    p.verdict_line = line;
    return;
  }
  const nlohmann::json& m = e.at("measurement");
  const int mseq = m.at("seq");
  auto earlier = p.measurements.find(mseq);
  if (earlier != p.measurements.end() && earlier->second.first != m)
    BadLine(path, line,
            "gives measurement " + std::to_string(mseq) + " of check " + std::to_string(seq) + " again, differently");
  // For an identical repeat this does nothing, and the first line's number stays.
  p.measurements.emplace(mseq, std::make_pair(m, line));
}

// After the file's lines went in: the store holds what the file says, or it
// held a record already that the file contradicts (an import adds, it never
// changes what is kept).
void Compare(const std::string& path, const SpoolRun& file, const Run& kept) {
  // The stored run in full, with its checks, measurements and annotations, in the same JSON form
  // as the file's, so that values compare directly.
  nlohmann::json stored = ToJson(kept, true);
  const std::string id = kept.id;
  if (Without(stored, kRunDerived) != Without(file.head, kRunDerived))
    BadLine(path, file.head_line, "run " + id + " is kept already with other details");
  // A run that the file leaves open says nothing of its end, so the stored one may have ended
  // since.
  if (!file.end.is_null())
    for (const char* key : {"ended", "exit_status", "end_reason"})
      if (stored.at(key) != file.end.at(key))
        BadLine(path, file.end_line, "run " + id + " is kept already with another end (" + key + ")");
  for (const auto& [note_id, note] : file.annotations) {
    bool same = false;
    for (const nlohmann::json& x : stored.at("annotations")) same = same || x == note.first;
    if (!same) BadLine(path, note.second, "annotation " + note_id + " is kept already with other contents");
  }
  for (const auto& [seq, part] : file.attempts) {
    // Points into `stored`, which must not change while the pointer is in use.
    const nlohmann::json* a = nullptr;
    for (const nlohmann::json& x : stored.at("attempts"))
      if (x.at("seq") == seq) a = &x;
    if (!a) BadLine(path, part.start_line, "check " + std::to_string(seq) + " did not go in");
    if (Without(*a, kAttemptEnd) != Without(part.start, kAttemptEnd))
      BadLine(path, part.start_line, "check " + std::to_string(seq) + " is kept already with other details");
    if (!part.end.is_null())
      for (const char* key : {"ended", "ending", "verdict"})
        if (a->at(key) != part.end.at(key))
          BadLine(path, part.end_line,
                  "check " + std::to_string(seq) + " is kept already with another end (" + key + ")");
    // Matters for a check that has a verdict but no end in the file; where both are there, Fold
    // has made them agree.
    if (!part.verdict.is_null() && a->at("verdict") != part.verdict)
      BadLine(path, part.verdict_line, "check " + std::to_string(seq) + " is kept already with another verdict");
    for (const auto& [mseq, m] : part.measurements) {
      bool same = false;
      for (const nlohmann::json& x : a->at("measurements")) same = same || x == m.first;
      if (!same)
        BadLine(path, m.second,
                "measurement " + std::to_string(mseq) + " of check " + std::to_string(seq) +
                    " is kept already with other values");
    }
  }
}

// Read once, from start to end: a pipe may give it.
std::string ReadSpool(const std::string& path) {
  static const platform::InputKind kSpool{"spool file", true, kMaxSpoolBytes, kMaxSpoolLine};
  try {
    return platform::ReadInputFile(path, kSpool);
  } catch (const platform::InputFileError& e) {
    throw StoreError(e.what());
  }
}

}  // namespace

// Throws StoreError for a file it can't read or that contradicts itself or the store. The store is
// not touched until every line has passed.
ImportResult ImportSpool(const std::string& path, Store& store) {
  std::istringstream in(ReadSpool(path));
  ImportResult result;
  std::vector<nlohmann::json> events;
  std::map<std::string, SpoolRun> runs;
  std::vector<std::string> order;
  std::string line;
  // Empty lines are skipped but counted, so the numbers in messages match the file.
  for (int number = 1; std::getline(in, line); ++number) {
    // getline reaches the end of the stream only when no newline closes the line, so this marks a
    // last line that may be unfinished. One that parses whole is still taken.
    const bool last_without_end = in.eof();
    if (line.empty()) continue;
    nlohmann::json event;
    // The program writes shallow events; a deep one would be copied by recursion.
    if (platform::JsonNesting(line) > kMaxSpoolNesting)
      throw StoreError(path + ":" + std::to_string(number) + ": the line nests deeper than " +
                       std::to_string(kMaxSpoolNesting) + " levels: not a spool line");
    try {
      event = nlohmann::json::parse(line);
    } catch (const nlohmann::json::exception& e) {
      // A program that ended while writing its last line left it short;
      // everything before it is whole.
      if (last_without_end) {
        result.cut_short = true;
        break;
      }
      throw StoreError(path + ":" + std::to_string(number) + ": not a spool line (" +
                       platform::VisibleMessage(e.what()) + ")");
    }
    try {
      // Must come before Fold, which reads the fields without handling a missing one.
      CheckSpoolLine(event);
    } catch (const SpoolLineError& e) {
      BadLine(path, number, e.what());
    }
    const std::size_t before = runs.size();
    Fold(runs, event, path, number);
    // Keeps the runs in the order the file begins them, which the map, sorted by id, would lose.
    // The id must be read before the event is moved away below.
    if (runs.size() != before) order.push_back(event.at("run").at("id"));
    events.push_back(std::move(event));
  }
  // All of the file or none of it.
  store.Whole([&] {
    // Each run as the store held it before the import, as text, to tell afterwards whether the
    // file added anything.
    std::map<std::string, std::string> was;
    for (const std::string& id : order) {
      std::optional<Run> kept = store.LoadRun(id);
      if (kept) was[id] = ToJson(*kept, true).dump();
    }
    for (const nlohmann::json& event : events) ApplyEvent(store, event);
    for (const std::string& id : order) {
      std::optional<Run> kept = store.LoadRun(id);
      if (!kept) BadLine(path, runs.at(id).head_line, "run " + id + " did not go in");
      Compare(path, runs.at(id), *kept);
      const auto earlier = was.find(id);
      // With three runs in the file, one of them kept in full before, this gives already = 1 and
      // runs = 2. A kept run that gains even one annotation counts under runs.
      if (earlier != was.end() && earlier->second == ToJson(*kept, true).dump())
        ++result.already;
      else
        ++result.runs;
    }
  });
  // Counts repeated lines too, but neither empty ones nor a last line cut short.
  result.events = static_cast<int>(events.size());
  return result;
}

}  // namespace results
