#include "results/spool.h"

#include <sstream>

#include "platform/input_file.h"
#include "platform/json_nesting.h"
#include "platform/visible_text.h"

#include "results/record_json.h"

namespace results {

nlohmann::json RunEvent(const Run& run) { return {{"event", "run"}, {"run", ToJson(run, false)}}; }

nlohmann::json AttemptEvent(const std::string& run_id, const Attempt& attempt) {
  return {{"event", "attempt"}, {"run_id", run_id}, {"attempt", ToJson(attempt, false)}};
}

nlohmann::json MeasurementEvent(const std::string& run_id, int attempt_seq, const Measurement& measurement) {
  return {
      {"event", "measurement"}, {"run_id", run_id}, {"attempt_seq", attempt_seq}, {"measurement", ToJson(measurement)}};
}

nlohmann::json VerdictEvent(const std::string& run_id, int attempt_seq, Verdict verdict) {
  return {{"event", "verdict"}, {"run_id", run_id}, {"attempt_seq", attempt_seq}, {"verdict", VerdictName(verdict)}};
}

nlohmann::json AttemptEndEvent(const std::string& run_id, const Attempt& attempt) {
  return {{"event", "attempt_end"}, {"run_id", run_id}, {"attempt", ToJson(attempt, false)}};
}

nlohmann::json RunEndEvent(const Run& run) { return {{"event", "run_end"}, {"run", ToJson(run, false)}}; }

nlohmann::json AnnotationEvent(const std::string& run_id, const Annotation& annotation) {
  return {{"event", "annotation"}, {"run_id", run_id}, {"annotation", ToJson(annotation)}};
}

void ApplyEvent(Store& store, const nlohmann::json& event) {
  const std::string kind = event.at("event").get<std::string>();
  if (kind == "run") {
    Run run = RunFromJson(event.at("run"));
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

ImportResult ImportSpool(const std::string& path, Store& store) {
  std::istringstream in(ReadSpool(path));
  ImportResult result;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const bool last_without_end = in.eof();
    if (line.empty()) continue;
    nlohmann::json event;
    // The program writes shallow events; a deep one would be copied by recursion.
    if (platform::JsonNesting(line) > kMaxSpoolNesting)
      throw StoreError(path + ":" + std::to_string(number) + ": the line nests deeper than " +
                       std::to_string(kMaxSpoolNesting) + " levels: not a spool line");
    try {
      event = nlohmann::json::parse(line);
      ApplyEvent(store, event);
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
    ++result.events;
    if (event["event"] == "run") ++result.runs;
  }
  return result;
}

}  // namespace results
