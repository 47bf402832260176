/*
 * Turns the plain record structs into JSON objects and back. ToJson for a run starts from
 * RunFieldsJson and nests the attempts, their measurements and the annotations; RunFromJson walks
 * down the same tree through the matching readers. Verdicts and endings travel as names, optional
 * numbers as a number or null. The readers take fields through at(), so a missing key throws
 * unless contains() guards it, and a key has to change in writer and reader together. The
 * functions share no state.
 */
#include "results/record_json.h"

namespace results {

namespace {

// An empty optional becomes null and not a left-out key, because OptionalFrom demands the key. The
// library dumps a NaN or an infinity as null too, so such a number comes back as no value.
nlohmann::json Optional(const std::optional<double>& value) { return value ? nlohmann::json(*value) : nullptr; }

// The key must be there: at() throws when it is missing, while null means no value. A "low" of
// null gives an empty optional, a "low" of 2 gives 2.0.
std::optional<double> OptionalFrom(const nlohmann::json& j, const char* key) {
  const nlohmann::json& v = j.at(key);
  if (v.is_null()) return std::nullopt;
  return v.get<double>();
}

// An empty result from by_name marks an unknown name. The exception thrown is one of the library's
// own, so a caller that catches nlohmann::json::exception gets bad names together with missing
// keys and wrong types. A verdict of "maybe" gives a message with: unknown verdict "maybe".
template <typename T>
T Named(const nlohmann::json& j, const char* key, std::optional<T> (*by_name)(std::string_view)) {
  std::string name = j.at(key).get<std::string>();
  std::optional<T> value = by_name(name);
  if (!value) throw nlohmann::json::other_error::create(501, std::string("unknown ") + key + " \"" + name + "\"", &j);
  return *value;
}

}  // namespace

nlohmann::json ToJson(const Measurement& m) {
  // The library makes an object of a braced list when each element is a pair that starts with a
  // string; one element of another shape would turn the whole into an array.
  return {{"seq", m.seq},
          {"name", m.name},
          {"channel", m.channel},
          {"setting", m.setting},
          {"value", Optional(m.value)},
          {"shown", m.shown},
          {"unit", m.unit},
          {"low", Optional(m.low)},
          {"high", Optional(m.high)},
          {"verdict", VerdictName(m.verdict)},
          {"reply", m.reply}};
}

nlohmann::json ToJson(const Attempt& a, bool with_children) {
  nlohmann::json j = {{"seq", a.seq},
                      {"procedure", a.procedure},
                      {"label", a.label},
                      {"attempt", a.attempt},
                      {"started", a.started},
                      {"ended", a.ended},
                      {"ending", EndingName(a.ending)},
                      {"standards", a.standards},
                      {"verdict", VerdictName(a.verdict)}};
  // Measurements that are present are written whatever the flag says; it only decides whether an
  // attempt without them shows an empty array or no key. AttemptFromJson reads both as no
  // measurements.
  if (with_children || !a.measurements.empty()) {
    j["measurements"] = nlohmann::json::array();
    for (const Measurement& m : a.measurements) j["measurements"].push_back(ToJson(m));
  }
  return j;
}

nlohmann::json ToJson(const StandardUse& s) {
  return {{"type", s.type}, {"serial", s.serial},           {"calibrated", s.calibrated},
          {"due", s.due},   {"certificate", s.certificate}, {"state", s.state}};
}

StandardUse StandardFromJson(const nlohmann::json& j) {
  StandardUse s;
  s.type = j.at("type").get<std::string>();
  s.serial = j.at("serial").get<std::string>();
  s.calibrated = j.at("calibrated").get<std::string>();
  s.due = j.at("due").get<std::string>();
  s.certificate = j.at("certificate").get<std::string>();
  s.state = j.at("state").get<std::string>();
  return s;
}

nlohmann::json ToJson(const Annotation& a) {
  return {{"id", a.id},     {"attempt_seq", a.attempt_seq}, {"kind", a.kind}, {"value", a.value},
          {"text", a.text}, {"author", a.author},           {"at", a.at}};
}

Annotation AnnotationFromJson(const nlohmann::json& j) {
  Annotation a;
  a.id = j.at("id").get<std::string>();
  a.attempt_seq = j.at("attempt_seq").get<int>();
  a.kind = j.at("kind").get<std::string>();
  // The kind stays a plain string in the struct, so nothing later would stop an unknown one from
  // entering a record.
  if (!KnownAnnotationKind(a.kind))
    throw nlohmann::json::other_error::create(501, "unknown kind of annotation \"" + a.kind + "\"", &j);
  a.value = j.at("value").get<std::string>();
  a.text = j.at("text").get<std::string>();
  a.author = j.at("author").get<std::string>();
  a.at = j.at("at").get<std::string>();
  return a;
}

// Two keys differ from their fields: operator_name is "operator" and standards_used is
// "standards". RunFromJson does not take back "interrupted", "checks" and "verdict", so a run read
// from JSON has 0 checks and no verdict whatever the text says.
nlohmann::json RunFieldsJson(const Run& r) {
  nlohmann::json j = {{"id", r.id},
                      {"started", r.started},
                      {"ended", r.ended},
                      {"exit_status", r.exit_status},
                      {"end_reason", r.end_reason},
                      {"interrupted", Interrupted(r)},
                      {"program_version", r.program_version},
                      {"build", r.build},
                      {"bus", r.bus},
                      {"simulated", r.simulated},
                      {"sim_faults", r.sim_faults},
                      {"station", r.station},
                      {"operator", r.operator_name},
                      {"identity", r.identity},
                      {"model", r.model},
                      {"firmware", r.firmware},
                      {"serial", r.serial},
                      {"customer", r.customer},
                      {"temperature", Optional(r.temperature)},
                      {"humidity", Optional(r.humidity)},
                      {"centre", r.centre},
                      {"checks", r.checks},
                      {"verdict", VerdictName(r.verdict)}};
  // Without this an empty list would leave the key out, as push_back alone creates it only with
  // the first standard.
  j["standards"] = nlohmann::json::array();
  for (const StandardUse& s : r.standards_used) j["standards"].push_back(ToJson(s));
  return j;
}

nlohmann::json ToJson(const Run& r, bool with_children) {
  nlohmann::json j = RunFieldsJson(r);
  // Each list is judged by itself, and the flag is handed down, so that a run asked for with
  // children also shows the empty measurement lists of its attempts.
  if (with_children || !r.attempts.empty()) {
    j["attempts"] = nlohmann::json::array();
    for (const Attempt& a : r.attempts) j["attempts"].push_back(ToJson(a, with_children));
  }
  if (with_children || !r.annotations.empty()) {
    j["annotations"] = nlohmann::json::array();
    for (const Annotation& a : r.annotations) j["annotations"].push_back(ToJson(a));
  }
  return j;
}

Measurement MeasurementFromJson(const nlohmann::json& j) {
  Measurement m;
  m.seq = j.at("seq").get<int>();
  m.name = j.at("name").get<std::string>();
  m.channel = j.at("channel").get<int>();
  m.setting = j.at("setting").get<std::string>();
  m.value = OptionalFrom(j, "value");
  m.shown = j.at("shown").get<std::string>();
  m.unit = j.at("unit").get<std::string>();
  m.low = OptionalFrom(j, "low");
  m.high = OptionalFrom(j, "high");
  m.verdict = Named<Verdict>(j, "verdict", VerdictNamed);
  m.reply = j.at("reply").get<std::string>();
  return m;
}

Attempt AttemptFromJson(const nlohmann::json& j) {
  Attempt a;
  a.seq = j.at("seq").get<int>();
  a.procedure = j.at("procedure").get<std::string>();
  a.label = j.at("label").get<std::string>();
  a.attempt = j.at("attempt").get<int>();
  a.started = j.at("started").get<std::string>();
  a.ended = j.at("ended").get<std::string>();
  a.ending = Named<Ending>(j, "ending", EndingNamed);
  a.standards = j.at("standards").get<std::string>();
  a.verdict = Named<Verdict>(j, "verdict", VerdictNamed);
  // One bad measurement throws out of the whole attempt, and so out of the run that holds it: no
  // reader here catches.
  if (j.contains("measurements"))
    for (const nlohmann::json& m : j.at("measurements")) a.measurements.push_back(MeasurementFromJson(m));
  return a;
}

// The run is built in a local and returned at the end, so a caller gets a whole run or an
// exception, not a half-read one.
Run RunFromJson(const nlohmann::json& j) {
  Run r;
  r.id = j.at("id").get<std::string>();
  r.started = j.at("started").get<std::string>();
  r.ended = j.at("ended").get<std::string>();
  r.exit_status = j.at("exit_status").get<int>();
  r.end_reason = j.at("end_reason").get<std::string>();
  r.program_version = j.at("program_version").get<std::string>();
  r.build = j.at("build").get<std::string>();
  r.bus = j.at("bus").get<std::string>();
  r.simulated = j.at("simulated").get<bool>();
  r.sim_faults = j.at("sim_faults").get<std::string>();
  r.station = j.at("station").get<std::string>();
  r.operator_name = j.at("operator").get<std::string>();
  r.identity = j.at("identity").get<std::string>();
  r.model = j.at("model").get<std::string>();
  r.firmware = j.at("firmware").get<std::string>();
  r.serial = j.at("serial").get<std::string>();
  // Records of programs from before the station file have none of these.
  if (j.contains("customer")) r.customer = j.at("customer").get<std::string>();
  // No temperature can come as a missing key or as null. The test is needed for the first, since
  // OptionalFrom would throw on it.
  if (j.contains("temperature")) r.temperature = OptionalFrom(j, "temperature");
  if (j.contains("humidity")) r.humidity = OptionalFrom(j, "humidity");
  if (j.contains("centre")) r.centre = j.at("centre").get<std::string>();
  if (j.contains("standards"))
    for (const nlohmann::json& s : j.at("standards")) r.standards_used.push_back(StandardFromJson(s));
  if (j.contains("attempts"))
    for (const nlohmann::json& a : j.at("attempts")) r.attempts.push_back(AttemptFromJson(a));
  if (j.contains("annotations"))
    for (const nlohmann::json& a : j.at("annotations")) r.annotations.push_back(AnnotationFromJson(a));
  return r;
}

// An indent of -1 keeps the text on one line, and line breaks inside strings are escaped, so a
// newline can separate records. The replace handler is needed because the default one throws on
// invalid UTF-8, and one odd reply would then stop the writing.
std::string JsonLine(const nlohmann::json& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace results
