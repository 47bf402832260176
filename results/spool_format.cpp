/*
 * Holds one parsed spool event to the record format and throws SpoolLineError at the first field
 * that breaks it. CheckSpoolLine picks the rules by the event's kind, checks the outer fields,
 * then hands the inner object to CheckRun, CheckAttempt, CheckMeasurement or CheckAnnotation.
 * Those are built from small field checkers that all fetch through Field and report through Bad.
 * Nothing is stored or changed and no state is kept between calls, so how a line fits the lines
 * before it is not judged here.
 */
#include "results/spool_format.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <initializer_list>
#include <optional>
#include <string>

#include "results/name_limits.h"
#include "results/record.h"

namespace results {

namespace {

using Json = nlohmann::json;

// The message is the field's path, a space and the complaint, for example "attempt.seq is outside
// 1 to 1000000". Nested checks start their path afresh, so an attempt inside a run_end event also
// reads "attempt.".
[[noreturn]] void Bad(const std::string& where, const std::string& what) { throw SpoolLineError(where + " " + what); }

// Tests for the key first, so a missing field ends in SpoolLineError and not in the JSON library's
// own exception. The reference points into `object` and lives no longer than it does.
const Json& Field(const Json& object, const std::string& where, const char* key) {
  if (!object.contains(key)) Bad(where + "." + key, "is missing");
  return object.at(key);
}

// Refuses unknown keys and anything that is not an object. A known key that is absent passes here;
// it is the later Field call that makes a field required.
void OnlyFields(const Json& object, const std::string& where, std::initializer_list<const char*> known) {
  if (!object.is_object()) Bad(where, "is not an object");
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (const char* k : known) found = found || key == k;
    if (!found) Bad(where + "." + key, "is not a field of the record");
  }
}

// An empty text passes, and so does one of any length; a caller that needs a limit or a form adds
// its own check.
std::string Text(const Json& object, const std::string& where, const char* key) {
  const Json& v = Field(object, where, key);
  if (!v.is_string()) Bad(where + "." + key, "is not a text");
  return v.get<std::string>();
}

// A whole number within [low, high]: not a fraction, not true or false, not
// one beyond the range (which would wrap round in the store).
long long Whole(const Json& object, const std::string& where, const char* key, long long low, long long high) {
  const Json& v = Field(object, where, key);
  if (!v.is_number_integer()) Bad(where + "." + key, "is not a whole number");
  // A value above the signed range must be caught before the conversion: 18446744073709551615
  // would turn into -1, which exit_status accepts at a run's start. The cast of `high` relies on
  // callers passing no negative upper bound.
  const bool huge = v.is_number_unsigned() && v.get<unsigned long long>() > static_cast<unsigned long long>(high);
  const long long n = huge ? high : v.get<long long>();
  if (huge || n < low || n > high)
    Bad(where + "." + key, "is outside " + std::to_string(low) + " to " + std::to_string(high));
  return n;
}

// Null stands for no value, but the key itself must still be there.
void Number(const Json& object, const std::string& where, const char* key) {
  const Json& v = Field(object, where, key);
  if (v.is_null()) return;
  if (!v.is_number() || !std::isfinite(v.get<double>())) Bad(where + "." + key, "is not a number or null");
}

void Flag(const Json& object, const std::string& where, const char* key) {
  if (!Field(object, where, key).is_boolean()) Bad(where + "." + key, "is not true or false");
}

// ISO 8601 in UTC with milliseconds ("2026-12-24T10:00:00.000Z"), or "" where
// the record allows none yet.
void Time(const Json& object, const std::string& where, const char* key, bool may_be_empty) {
  const std::string t = Text(object, where, key);
  if (t.empty() && may_be_empty) return;
  const char* form = "dddd-dd-ddTdd:dd:dd.dddZ";
  // The length is settled first, so the loop never indexes past the end of `form` or `t`.
  bool ok = t.size() == 24;
  for (std::size_t i = 0; ok && i < t.size(); ++i) ok = form[i] == 'd' ? t[i] >= '0' && t[i] <= '9' : t[i] == form[i];
  if (!ok) Bad(where + "." + key, "is not a time such as 2026-12-24T10:00:00.000Z");
}

void Name(const Json& object, const std::string& where, const char* key) {
  if (std::optional<std::string> problem = NameProblem(Text(object, where, key))) Bad(where + "." + key, *problem);
}

// The centre's name and, on the lines after it, its address, as a station
// file gives them: printable text and line breaks.
constexpr std::size_t kMostCentreText = 1201;

void Centre(const Json& run, const std::string& where) {
  std::string text = Text(run, where, "centre");
  // Works on a copy. Each line break becomes one space, so the length that TextProblem measures
  // stays the same.
  std::replace(text.begin(), text.end(), '\n', ' ');
  if (std::optional<std::string> problem = TextProblem(text, kMostCentreText)) Bad(where + ".centre", *problem);
}

void RunId(const Json& object, const std::string& where, const char* key) {
  const std::string id = Text(object, where, key);
  const char* form = "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx";
  bool ok = id.size() == 36;
  // The cast matters: isxdigit is undefined for a negative char, which a byte above 127 may be.
  // Upper and lower case digits both pass.
  for (std::size_t i = 0; ok && i < id.size(); ++i)
    ok = form[i] == 'x' ? std::isxdigit(static_cast<unsigned char>(id[i])) != 0 : id[i] == form[i];
  if (!ok) Bad(where + "." + key, "is not a run id (a UUID)");
}

// Verdict::None passes here, as an open attempt has no verdict yet; the verdict event refuses it
// separately.
void VerdictField(const Json& object, const std::string& where, const char* key) {
  if (!VerdictNamed(Text(object, where, key))) Bad(where + "." + key, "is not a verdict of the record");
}

// The upper bound for sequence numbers, attempt numbers and the count of checks, well within the
// int that the store's methods take.
constexpr long long kMostSeq = 1000000;

void CheckAttempt(const Json& attempt, std::optional<bool> at_end);
void CheckMeasurement(const Json& m);

// How long the text of an annotation (a remark, a reason) may be.
constexpr std::size_t kMostAnnotationText = 2000;

void CheckAnnotation(const Json& a) {
  const std::string w = "annotation";
  OnlyFields(a, w, {"id", "attempt_seq", "kind", "value", "text", "author", "at"});
  RunId(a, w, "id");
  // Attempts count from 1, so 0 matches none of them; the other events that carry an attempt_seq
  // start at 1.
  Whole(a, w, "attempt_seq", 0, kMostSeq);
  if (!KnownAnnotationKind(Text(a, w, "kind"))) Bad(w + ".kind", "is not a kind of annotation of the record");
  Text(a, w, "value");
  if (std::optional<std::string> problem = TextProblem(Text(a, w, "text"), kMostAnnotationText))
    Bad(w + ".text", *problem);
  Name(a, w, "author");
  Time(a, w, "at", false);
}

// Serves both events of a run: `at_end` is false for "run" and true for "run_end", which is
// stricter about the end and may carry attempts and annotations.
void CheckRun(const Json& run, bool at_end) {
  const std::string w = "run";
  OnlyFields(run, w,
             {"id",          "started",  "ended",     "exit_status", "end_reason", "interrupted", "program_version",
              "build",       "bus",      "simulated", "sim_faults",  "station",    "operator",    "identity",
              "model",       "firmware", "serial",    "checks",      "verdict",    "attempts",    "customer",
              "temperature", "humidity", "centre",    "standards",   "annotations"});
  RunId(run, w, "id");
  Time(run, w, "started", false);
  // At the start the end time may be empty and the exit status may be -1; at the end a time is
  // required and the status must be 0 to 255.
  Time(run, w, "ended", !at_end);
  Whole(run, w, "exit_status", at_end ? 0 : -1, 255);
  for (const char* key :
       {"end_reason", "program_version", "build", "bus", "sim_faults", "identity", "model", "firmware"})
    Text(run, w, key);
  Flag(run, w, "simulated");
  for (const char* key : {"station", "operator", "serial"}) Name(run, w, key);
  if (run.contains("interrupted")) Flag(run, w, "interrupted");
  // Records of programs from before the station file have none of these.
  if (run.contains("customer")) Name(run, w, "customer");
  if (run.contains("centre")) Centre(run, w);
  if (run.contains("temperature")) Number(run, w, "temperature");
  if (run.contains("humidity")) Number(run, w, "humidity");
  if (run.contains("standards")) {
    if (!run.at("standards").is_array()) Bad(w + ".standards", "is not a list");
    for (const Json& s : run.at("standards")) {
      OnlyFields(s, w + ".standards", {"type", "serial", "calibrated", "due", "certificate", "state"});
      for (const char* key : {"type", "serial", "calibrated", "due", "certificate", "state"})
        Text(s, w + ".standards", key);
    }
  }
  if (run.contains("checks")) Whole(run, w, "checks", 0, kMostSeq);
  if (run.contains("verdict")) VerdictField(run, w, "verdict");
  if (run.contains("annotations")) {
    // A run that starts may not carry this key at all, not even with an empty list.
    if (!at_end || !run.at("annotations").is_array()) Bad(w + ".annotations", "do not belong here");
    for (const Json& a : run.at("annotations")) CheckAnnotation(a);
  }
  // The end of a run carries the whole run again.
  if (run.contains("attempts")) {
    if (!at_end || !run.at("attempts").is_array()) Bad(w + ".attempts", "do not belong here");
    // No value for `at_end`: a run can end with an attempt still open, so both states are
    // accepted.
    for (const Json& a : run.at("attempts")) CheckAttempt(a, std::nullopt);
  }
}

// At its start, at its end, or either (within the end of a run).
void CheckAttempt(const Json& attempt, std::optional<bool> at_end) {
  const std::string w = "attempt";
  OnlyFields(
      attempt, w,
      {"seq", "procedure", "label", "attempt", "started", "ended", "ending", "standards", "verdict", "measurements"});
  Whole(attempt, w, "seq", 1, kMostSeq);
  Text(attempt, w, "procedure");
  Text(attempt, w, "label");
  Whole(attempt, w, "attempt", 1, kMostSeq);
  Time(attempt, w, "started", false);
  const std::optional<Ending> ending = EndingNamed(Text(attempt, w, "ending"));
  if (!ending) Bad(w + ".ending", "is not an ending of the record");
  // The ending decides whether the attempt counts as ended, and with it whether the end time may
  // be empty. An attempt_end event whose ending is Open is refused, as is an attempt event with
  // any other ending.
  const bool ended = *ending != Ending::Open;
  if (at_end && *at_end != ended)
    Bad(w + ".ending", *at_end ? "is empty at the attempt's end" : "is set at the attempt's start");
  Time(attempt, w, "ended", !ended);
  Text(attempt, w, "standards");
  VerdictField(attempt, w, "verdict");
  if (attempt.contains("measurements")) {
    if (!attempt.at("measurements").is_array()) Bad(w + ".measurements", "is not a list");
    for (const Json& m : attempt.at("measurements")) CheckMeasurement(m);
  }
}

void CheckMeasurement(const Json& m) {
  const std::string w = "measurement";
  OnlyFields(m, w, {"seq", "name", "channel", "setting", "value", "shown", "unit", "low", "high", "verdict", "reply"});
  Whole(m, w, "seq", 1, kMostSeq);
  Text(m, w, "name");
  Whole(m, w, "channel", 0, 2);
  Text(m, w, "setting");
  // The value and both limits may be null, so a reading without a number or with only one limit is
  // valid.
  Number(m, w, "value");
  Text(m, w, "shown");
  Text(m, w, "unit");
  Number(m, w, "low");
  Number(m, w, "high");
  VerdictField(m, w, "verdict");
  Text(m, w, "reply");
}

}  // namespace

void CheckSpoolLine(const Json& event) {
  // Must come before the kind is read; otherwise a line holding, say, a list would be reported as
  // lacking its event field.
  if (!event.is_object()) Bad("the line", "is not a JSON object");
  const std::string kind = Text(event, "the line", "event");
  if (kind == "run" || kind == "run_end") {
    OnlyFields(event, "the line", {"event", "run"});
    CheckRun(Field(event, "the line", "run"), kind == "run_end");
  } else if (kind == "attempt" || kind == "attempt_end") {
    OnlyFields(event, "the line", {"event", "run_id", "attempt"});
    RunId(event, "the line", "run_id");
    CheckAttempt(Field(event, "the line", "attempt"), kind == "attempt_end");
  } else if (kind == "measurement") {
    OnlyFields(event, "the line", {"event", "run_id", "attempt_seq", "measurement"});
    RunId(event, "the line", "run_id");
    Whole(event, "the line", "attempt_seq", 1, kMostSeq);
    CheckMeasurement(Field(event, "the line", "measurement"));
  } else if (kind == "annotation") {
    OnlyFields(event, "the line", {"event", "run_id", "annotation"});
    RunId(event, "the line", "run_id");
    CheckAnnotation(Field(event, "the line", "annotation"));
  } else if (kind == "verdict") {
    OnlyFields(event, "the line", {"event", "run_id", "attempt_seq", "verdict"});
    RunId(event, "the line", "run_id");
    Whole(event, "the line", "attempt_seq", 1, kMostSeq);
    const std::optional<Verdict> v = VerdictNamed(Text(event, "the line", "verdict"));
    // An event that brings a verdict must bring a real one, so None is refused though VerdictNamed
    // can return it.
    if (!v || *v == Verdict::None) Bad("the line.verdict", "is not a verdict of the record");
  } else {
    // An unknown kind is an error and is not skipped, so no event passes unchecked.
    Bad("the line.event",
        "\"" + kind +
            "\" is not a kind of record (run, attempt, measurement, verdict, annotation, attempt_end, run_end)");
  }
}

}  // namespace results
