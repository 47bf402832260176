/*
 * Runs the simulated oscilloscope's remote control. Receive splits a message into units, and
 * Execute matches each against the Vocabulary table, which changes the settings, runs an action or
 * yields an answer; the joined answers wait in one output string until Reply takes them. Rejected
 * units, front panel events and finished operations queue status bytes, which request service
 * until SerialPoll has drained them. A timed operation sits in a single pending slot: the caller
 * learns its time from OperationDue and ends it with CompleteOperation. Measurements are computed
 * on demand from the current settings, the faults and, on a manual bench, its signals.
 */
#include "sim/oscilloscope.h"

#include <algorithm>
#include <cctype>

#include "sim/measurement_model.h"
#include "sim/scope_commands.h"

namespace sim {

namespace {

// Queued for an operator event or a completed operation; the event register then holds the code
// that tells which.
constexpr uint8_t kServiceRequest = 96;
constexpr uint8_t kCommandError = 97;
constexpr int kOperationComplete = 402;
constexpr int kMenuOff = 700;

// Durations are added to the caller's `now` to give a due time, so both must be in seconds on the
// same clock.
constexpr double kAcquisitionSeconds = 1;
constexpr double kMenuSeconds = 0.5;
constexpr double kSelfCalibrationSeconds = 10;

// compensation and timing show only on the screen: no check measures them.
const char* const kFaultNames[] = {"bandwidth", "calibrator", "position",     "linearity",
                                   "cmrr",      "vertical",   "compensation", "timing"};

}  // namespace

// One header of the vocabulary: what it does as a command (a setting of the
// front panel or an action of the instrument) and what it answers as a query.
// A form that is missing is rejected.
struct Oscilloscope::Verb {
  // Execute takes the first entry that Spells accepts, so the table's order would matter if two
  // keywords could match one header.
  const char* keyword;
  // A setting works on a copy of the settings and needs no instrument state; an action is a member
  // because it touches more than the settings or needs the time.
  bool (*setting)(const Unit&, ScopeSettings&);
  bool (Oscilloscope::*action)(const Unit&, double);
  std::optional<std::string> (Oscilloscope::*query)(const Unit&);
};

const std::vector<Oscilloscope::Verb>& Oscilloscope::Vocabulary() {
  static const std::vector<Verb> verbs = {
      {"ACQuisition", SetAcquisition, nullptr, nullptr},
      {"ATRigger", nullptr, &Oscilloscope::ATrigger, nullptr},
      {"BELl", nullptr, &Oscilloscope::Bell, nullptr},
      {"BTRigger", SetBTrigger, nullptr, nullptr},
      {"CH1", SetChannel1, nullptr, &Oscilloscope::Channel1Query},
      {"CH2", SetChannel2, nullptr, &Oscilloscope::Channel2Query},
      {"CURSor", nullptr, &Oscilloscope::Cursor, &Oscilloscope::CursorQuery},
      {"DATa", SetDataSource, nullptr, nullptr},
      {"DLYTime", SetDelayTime, nullptr, nullptr},
      {"EVEnt", nullptr, nullptr, &Oscilloscope::EventQuery},
      {"EXEcute", nullptr, &Oscilloscope::RunTest, nullptr},
      {"HORizontal", SetHorizontal, nullptr, nullptr},
      {"ID", nullptr, nullptr, &Oscilloscope::IdQuery},
      {"INIT", nullptr, &Oscilloscope::Initialize, nullptr},
      {"INTENSIty", SetIntensity, nullptr, nullptr},
      {"MAXimum", nullptr, nullptr, &Oscilloscope::MaximumQuery},
      {"MEN", nullptr, &Oscilloscope::Menu, nullptr},
      {"MESSage", nullptr, &Oscilloscope::Message, nullptr},
      {"MINImum", nullptr, nullptr, &Oscilloscope::MinimumQuery},
      {"PATh", SetPath, nullptr, nullptr},
      {"RUN", nullptr, &Oscilloscope::Run, nullptr},
      {"STARt", SetRecordStart, nullptr, nullptr},
      {"STOp", SetRecordStop, nullptr, nullptr},
      {"TESTType", SetTestType, nullptr, nullptr},
      {"USEr", SetUserRequests, nullptr, nullptr},
      {"VMOde", SetVerticalMode, nullptr, nullptr},
  };
  return verbs;
}

// The index and the identity read model_, not the moved-from argument, so model_ must stay
// declared ahead of them in the class. A model name that is not in the list gets index 0.
Oscilloscope::Oscilloscope(std::string model)
    : model_(std::move(model)), model_index_(ModelIndexOf(model_)), identity_("DSO/" + model_ + ",CF:91.1CT,FV:v2.1") {}

void Oscilloscope::SetIdentity(std::string whole_reply) { identity_ = std::move(whole_reply); }

std::string Oscilloscope::FaultNames() {
  std::string names;
  for (const char* fault : kFaultNames) names += (names.empty() ? "" : ", ") + std::string(fault);
  return names;
}

bool Oscilloscope::IsFault(const std::string& name) {
  for (const char* fault : kFaultNames) {
    if (name == fault) return true;
  }
  return false;
}

void Oscilloscope::AddFault(const std::string& name) {
  if (IsFault(name)) faults_.insert(name);
  // The calibrator fault changes the amplitude, so a bench already connected must be told again:
  // for K935B (index 5) it goes from 0.4 x 1.0022 = 0.40088 to 0.4 x 1.032 = 0.4128 V.
  if (sources_) sources_->SetCalibratorAmplitude(CalibratorOutput(model_index_, faults_));
}

void Oscilloscope::QueueReply(const std::string& query, std::optional<std::string> text) {
  // The key is trimmed because Execute looks a unit up by its exact text; case and spelling must
  // match what is sent.
  scripted_[Trim(query)].push_back(std::move(text));
}

void Oscilloscope::Receive(const std::string& message, double now) {
  // A new message discards a reply that was not read, as IEEE 488.2 devices do.
  output_.clear();
  std::vector<std::string> units = SplitUnits(message);
  std::vector<std::string> answers;
  // Units take effect one by one: a rejected unit neither undoes those before it nor stops those
  // after it.
  for (const std::string& unit : units) Execute(unit, now, answers);
  // Started after all units have run, so it replaces an operation that an earlier unit of the
  // message began. With now = 20 it is due at 20.5.
  if (!units.empty() && Upper(units.back()) == "MEN") Start("MEN", now + kMenuSeconds);
  // The units may have changed the trigger source, level or coupling, which can release an
  // acquisition that was waiting.
  Rearm(now);
  // The answers of one message go out as one reply.
  for (std::size_t i = 0; i < answers.size(); ++i) output_ += (i ? ";" : "") + answers[i];
  // Tests the list and not the text, so an empty answer still sends a line end, while a message
  // without answers leaves nothing to read.
  if (!answers.empty()) output_ += "\n";
}

void Oscilloscope::Execute(const std::string& text, double now, std::vector<std::string>& answers) {
  if (IsQueryUnit(text)) {
    // A scripted reply comes before parsing, so it can also answer a query that the vocabulary
    // would reject. An entry without text is used up silently: no answer and no status byte.
    auto scripted = scripted_.find(text);
    if (scripted != scripted_.end() && !scripted->second.empty()) {
      std::optional<std::string> reply = scripted->second.front();
      scripted->second.pop_front();
      if (reply) answers.push_back(*reply);
      return;
    }
  }
  std::optional<Unit> unit = ParseUnit(text);
  const Verb* verb = nullptr;
  if (unit) {
    for (const Verb& v : Vocabulary()) {
      if (Spells(unit->header, v.keyword)) {
        verb = &v;
        break;
      }
    }
  }
  if (!verb) return Reject(text);
  if (unit->query) {
    // A query handler returns nothing when it does not accept the unit's arguments, which is
    // treated like a missing query form.
    std::optional<std::string> answer = verb->query ? (this->*verb->query)(*unit) : std::nullopt;
    if (!answer) return Reject(text);
    answers.push_back(*answer);
  } else if (verb->setting) {
    // Changing a copy keeps the panel as it was when the handler fails halfway through a unit.
    ScopeSettings changed = settings_;
    if (!verb->setting(*unit, changed)) return Reject(text);
    settings_ = changed;
  } else if (!verb->action || !(this->*verb->action)(*unit, now)) {
    Reject(text);
  }
}

void Oscilloscope::Reject(const std::string& text) {
  // The queue of status bytes is finite, as on the instrument: beyond it a
  // rejection is not queued again (service is still requested).
  if (status_.size() < kKeptRejects) status_.push_back(kCommandError);
  rejected_.push_back(text);
  // Kept for tests to look at, not for ever.
  if (rejected_.size() > kKeptRejects) rejected_.pop_front();
}

void Oscilloscope::DeviceClear() {
  Instrument::DeviceClear();
  output_.clear();
}

std::optional<std::string> Oscilloscope::Reply() {
  if (output_.empty()) return std::nullopt;
  std::string reply;
  // The swap empties the output, so a reply is read once and the next read finds nothing.
  reply.swap(output_);
  return reply;
}

uint8_t Oscilloscope::SerialPoll() {
  if (status_.empty()) return 0;
  uint8_t status_byte = status_.front();
  // Each poll takes the oldest byte; service stays requested while others remain in the queue.
  status_.pop_front();
  return status_byte;
}

// Only parses the message and never executes it, so asking does not clear the event register.
bool Oscilloscope::AsksForEvent(const std::string& message) const {
  for (const std::string& text : SplitUnits(message)) {
    std::optional<Unit> unit = ParseUnit(text);
    if (unit && unit->query && Spells(unit->header, "EVEnt")) return true;
  }
  return false;
}

void Oscilloscope::OperatorEvent(int code) {
  if (code == kMenuOff) labels_hidden_ = true;
  // An operator event cancels the pending operation, whose completion will then not be reported,
  // and overwrites an event code not yet read.
  pending_.reset();
  event_ = code;
  status_.push_back(kServiceRequest);
}

std::optional<double> Oscilloscope::OperationDue() const {
  // An acquisition without its trigger has no due time, however long ago its nominal one passed.
  if (!pending_ || pending_->waits_trigger) return std::nullopt;
  return pending_->due;
}

void Oscilloscope::UseBench(BenchSources* sources) {
  sources_ = sources;
  if (sources_) sources_->SetCalibratorAmplitude(CalibratorOutput(model_index_, faults_));
}

void Oscilloscope::SignalsChanged(double now) { Rearm(now); }

void Oscilloscope::Rearm(double now) {
  if (!pending_ || !pending_->waits_trigger || !Triggered()) return;
  pending_->waits_trigger = false;
  // RUN ACQ at 10 s is nominally due at 11: a trigger at 10.4 leaves it at 11, one at 15 makes it
  // due at 15.
  pending_->due = std::max(pending_->due, now);
}

bool Oscilloscope::Triggered() const {
  const BenchSources* bench = ManualBench();
  if (!bench) return true;
  return TriggerSeen(settings_, *bench);
}

void Oscilloscope::CompleteOperation() {
  // Without a pending operation, for example after an operator event cancelled it, no event or
  // service request may appear.
  if (!pending_) return;
  pending_.reset();
  event_ = kOperationComplete;
  status_.push_back(kServiceRequest);
}

bool Oscilloscope::Initialize(const Unit& unit, double /*now*/) {
  // INIT alone initializes both the panel and the GPIB interface.
  std::string part = "BOTH";
  if (!unit.items.empty()) {
    if (unit.items.size() != 1 || unit.items[0].size() != 1) return false;
    const std::string& word = unit.items[0][0];
    if (Spells(word, "GPIb")) {
      part = "GPIB";
    } else if (Spells(word, "PANel")) {
      part = "PANEL";
    } else if (Spells(word, "BOTh")) {
      part = "BOTH";
    } else {
      return false;
    }
  }
  // INIT GPIB keeps the panel settings, but each accepted form ends single sequence mode. A
  // pending operation and the message lines are left alone.
  if (part != "GPIB") settings_ = ScopeSettings{};
  single_sequence_ = false;
  return true;
}

bool Oscilloscope::Bell(const Unit& unit, double /*now*/) {
  if (!unit.items.empty()) return false;
  ++bells_;
  return true;
}

// MESS CLR, MESS n:"text", MESS CLR,n:"text"; n from 1 to 16.
bool Oscilloscope::Message(const Unit& unit, double /*now*/) {
  std::string rest = unit.rest;
  bool clear = false;
  if (Upper(rest.substr(0, 3)) == "CLR") {
    clear = true;
    rest = Trim(rest.substr(3));
    if (rest.empty()) {
      lines_.fill("");
      return true;
    }
    if (rest[0] != ',') return false;
    rest = Trim(rest.substr(1));
  }
  std::size_t i = 0;
  int line = 0;
  // The limit of 16 stops the loop before a long number can overflow: "1699" ends at 169 and is
  // refused below.
  while (i < rest.size() && std::isdigit(static_cast<unsigned char>(rest[i])) && line <= 16) {
    line = line * 10 + (rest[i++] - '0');
  }
  if (i == 0 || line < 1 || line > 16) return false;
  while (i < rest.size() && rest[i] == ' ') ++i;
  if (i >= rest.size() || rest[i] != ':') return false;
  ++i;
  while (i < rest.size() && rest[i] == ' ') ++i;
  // The quoted text, and nothing after its closing quote.
  if (i >= rest.size() || rest[i] != '"') return false;
  std::size_t close = rest.find('"', i + 1);
  // The first quote after the opening one must be the last character, so the text itself cannot
  // contain a quote.
  if (close == std::string::npos || close != rest.size() - 1) return false;
  // Clearing waits until the whole unit has proved valid, so a rejected one leaves the old lines
  // on the screen.
  if (clear) lines_.fill("");
  lines_[line] = rest.substr(i + 1, close - i - 1);
  // On a guided bench the prompt's text sets up the sources; on a manual bench the cables decide
  // and the text has no effect on them.
  if (sources_ && !sources_->Manual()) guided_.Prompt(lines_[line], settings_, *sources_);
  if (line <= 2) labels_hidden_ = false;
  return true;
}

bool Oscilloscope::Run(const Unit& unit, double now) {
  if (unit.items.size() != 1 || unit.items[0].size() != 1) return false;
  const std::string& word = unit.items[0][0];
  if (Spells(word, "ACQuire")) {
    // Outside single sequence mode the command is accepted but starts nothing, so no service
    // request follows it.
    if (single_sequence_) {
      Start("RUN ACQ", now + kAcquisitionSeconds);
      // Must follow Start, which replaces the whole pending record and resets this flag.
      pending_->waits_trigger = !Triggered();
    }
    return true;
  }
  return Spells(word, "SAVe");
}

bool Oscilloscope::RunTest(const Unit& unit, double now) {
  if (!unit.items.empty()) return false;
  Start("EXE", now + kSelfCalibrationSeconds);
  return true;
}

// The menu operation starts only where MEN ends a command text (Receive).
bool Oscilloscope::Menu(const Unit& unit, double /*now*/) { return unit.items.empty(); }

bool Oscilloscope::ATrigger(const Unit& unit, double /*now*/) {
  ScopeSettings changed = settings_;
  if (!SetATrigger(unit, changed)) return false;
  settings_ = changed;
  for (const std::vector<std::string>& item : unit.items) {
    // A unit without a MODe item leaves single sequence mode as it was.
    if (Spells(item[0], "MODe")) single_sequence_ = settings_.a_trigger.mode == "SGL";
  }
  return true;
}

bool Oscilloscope::Cursor(const Unit& unit, double /*now*/) {
  ScopeSettings changed = settings_;
  bool new_reference = false;
  if (!SetCursor(unit, changed, new_reference)) return false;
  // The reference is measured on the changed copy, so cursor settings sent in the same unit
  // already count; it is stored together with them below.
  if (new_reference) TakeReference(changed, model_index_, faults_, ManualBench());
  settings_ = changed;
  return true;
}

std::optional<std::string> Oscilloscope::IdQuery(const Unit& unit) {
  if (!unit.items.empty()) return std::nullopt;
  return identity_;
}

std::optional<std::string> Oscilloscope::EventQuery(const Unit& unit) {
  if (!unit.items.empty()) return std::nullopt;
  int code = event_;
  // Reading clears the register, so a second query answers 0 until another event arrives.
  event_ = 0;
  return std::to_string(code);
}

std::optional<std::string> Oscilloscope::MaximumQuery(const Unit& unit) {
  if (!unit.items.empty()) return std::nullopt;
  // Computed from the settings at this moment, so units earlier in the same message already show
  // in it. A null bench selects the signals that follow the set-up.
  return std::to_string(WaveformMaximum(settings_, model_index_, faults_, ManualBench()));
}

std::optional<std::string> Oscilloscope::MinimumQuery(const Unit& unit) {
  if (!unit.items.empty()) return std::nullopt;
  return std::to_string(WaveformMinimum(settings_, model_index_, faults_, ManualBench()));
}

std::optional<std::string> Oscilloscope::CursorQuery(const Unit& unit) {
  // Accepts exactly one item of two words, DISPlay and VALue; other shapes are rejected.
  if (unit.items.size() != 1 || unit.items[0].size() != 2 || !Spells(unit.items[0][0], "DISPlay") ||
      !Spells(unit.items[0][1], "VALue")) {
    return std::nullopt;
  }
  return ReadoutText(CursorReadout(settings_, model_index_, faults_, ManualBench()));
}

std::optional<std::string> Oscilloscope::VariableQuery(int n, const Unit& unit) const {
  if (unit.items.size() != 1 || unit.items[0].size() != 1 || !Spells(unit.items[0][0], "VARiable")) return std::nullopt;
  return SettingText(settings_.channel[n].variable);
}

std::optional<std::string> Oscilloscope::Channel1Query(const Unit& unit) { return VariableQuery(1, unit); }
std::optional<std::string> Oscilloscope::Channel2Query(const Unit& unit) { return VariableQuery(2, unit); }

std::array<std::string, 5> BezelFields(const std::string& line) {
  std::array<std::string, 5> fields;
  std::size_t i = 0;
  for (int field = 0; field < 5; ++field) {
    std::string text;
    for (int width = 0; width < 8 && i < line.size(); ++width) {
      // A backslash and the character after it fill one display column, though they take two in
      // the string; a backslash at the very end counts alone.
      std::size_t length = line[i] == '\\' && i + 1 < line.size() ? 2 : 1;
      text += line.substr(i, length);
      i += length;
    }
    // The fifth field keeps whatever goes beyond 40 columns. A short line leaves the later fields
    // empty: "RUN", five blanks and "STOP" give RUN, STOP and three empty labels.
    if (field == 4) text += line.substr(i);
    fields[field] = Trim(text);
  }
  return fields;
}

}  // namespace sim
