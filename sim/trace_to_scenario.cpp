#include "sim/trace_to_scenario.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <vector>

#include "platform/cp437.h"
#include "platform/gpib.h"
#include "platform/input_file.h"
#include "platform/json_nesting.h"
#include "platform/same_file.h"
#include "platform/visible_text.h"
#include "platform/whole_file.h"
#include "sim/oscilloscope.h"
#include "sim/scenario.h"
#include "sim/scope_units.h"

namespace sim {

namespace {

using nlohmann::json;

struct Record {
  int line = 0;
  double t = 0;
  std::string call;
  std::optional<int> ud;
  std::optional<int> pad;
  std::optional<int> arg;
  // ibwrt and ibrd: the bytes; key: the key's code.
  std::string data;
  int stb = 0;
  int ibsta = 0;
  int iberr = 0;
  // key: how it was taken ("wait", "pause", "look") and when the wait began.
  std::string from;
  double start = 0;
  // start: what wrote the trace, and the unit and the people of a run
  // with a record; apart, as a trace holds few of them among many calls.
  struct Start {
    std::string program, version, bus, utc;
    std::string serial, operator_name, station;
  };
  std::unique_ptr<Start> started;
};

const std::set<std::string> kCalls = {"start", "ibfind", "ibsic", "ibpad",  "ibtmo",
                                      "ibwrt", "ibrd",   "ibrsp", "ibwait", "key"};

// A text of the trace in a comment or message: quoted, escaped, cut.
std::string Quoted(const std::string& text) { return "\"" + platform::VisibleText(text) + "\""; }

bool ValidUtf8(const std::string& text) {
  for (std::size_t i = 0; i < text.size();) {
    auto b = static_cast<unsigned char>(text[i]);
    std::size_t length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
    if (length == 0 || i + length > text.size() || b == 0xC0 || b == 0xC1 || b > 0xF4) return false;
    for (std::size_t k = 1; k < length; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += length;
  }
  return true;
}

// The trace's strings hold one character per byte.
std::optional<std::string> Bytes(const std::string& utf8) {
  std::string bytes;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    if (b < 0x80) {
      bytes += static_cast<char>(b);
      ++i;
    } else if ((b & 0xE0) == 0xC0 && i + 1 < utf8.size()) {
      unsigned code = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu);
      if (code > 0xFF) return std::nullopt;
      bytes += static_cast<char>(code);
      i += 2;
    } else {
      return std::nullopt;
    }
  }
  return bytes;
}

class TraceReader {
 public:
  explicit TraceReader(std::string name) : name_(std::move(name)) {}

  std::vector<Record> Read(const std::string& text, std::optional<std::string>& cut_short) {
    std::vector<Record> records;
    std::size_t at = 0;
    while (at < text.size()) {
      ++line_;
      std::size_t end = text.find('\n', at);
      const bool whole = end != std::string::npos;
      std::string line = text.substr(at, whole ? end - at : std::string::npos);
      at = whole ? end + 1 : text.size();
      // The program writes flat records; a deep one would be copied by recursion.
      if (platform::JsonNesting(line) > kMaxTraceNesting)
        Fail("the record nests deeper than " + std::to_string(kMaxTraceNesting) + " levels");
      if (whole && !ValidUtf8(line)) Fail("the record is not UTF-8 text: this is no bus trace of k9xx-checkout");
      json value = json::parse(line, nullptr, false);
      if (value.is_discarded()) {
        // The program writes a record and its line end at once: a last
        // line without one is what a killed program leaves.
        if (!whole) {
          cut_short = Where() +
                      "the trace ends in the middle of a record (was the program stopped?); "
                      "converted up to line " +
                      std::to_string(line_ - 1);
          break;
        }
        Fail("not a JSON object: this is no bus trace of k9xx-checkout");
      }
      if (records.size() == kMaxTraceRecords)
        Fail("more than " + std::to_string(kMaxTraceRecords) + " records: more than a scenario can replay");
      records.push_back(Parse(value));
    }
    if (records.empty() && !cut_short) throw TraceError(name_ + ": the trace is empty");
    return records;
  }

 private:
  std::string Where() const { return name_ + ":" + std::to_string(line_) + ": "; }
  [[noreturn]] void Fail(const std::string& message) const { throw TraceError(Where() + message); }

  Record Parse(const json& value) const {
    if (!value.is_object() || !value.contains("t") || !value["t"].is_number() || !value.contains("call") ||
        !value["call"].is_string()) {
      Fail(
          "not a record of a bus trace (each line is an object with \"t\" and \"call\"): "
          "this trace comes from another program");
    }
    Record r;
    r.line = line_;
    r.t = value["t"].get<double>();
    r.call = value["call"].get<std::string>();
    if (!kCalls.count(r.call)) Fail("unknown call " + Quoted(r.call) + ": this trace comes from another program");
    // Seconds since the start: the replay's times are differences of them.
    if (!std::isfinite(r.t) || r.t < 0 || r.t > kMaxTraceSeconds)
      Fail("\"t\" is outside 0 to " + std::to_string(static_cast<long>(kMaxTraceSeconds)) + " seconds");
    auto words = [&](const char* key, const char* absent) {
      if (!value.contains(key)) return std::string(absent);
      if (!value[key].is_string()) Fail(std::string("\"") + key + "\" is not a text");
      return value[key].get<std::string>();
    };
    if (r.call == "start") {
      r.started = std::make_unique<Record::Start>(
          Record::Start{words("program", "?"), words("version", ""), words("bus", "?"), words("utc", ""),
                        words("serial", ""), words("operator", ""), words("station", "")});
      return r;
    }
    auto number = [&](const char* key, bool needed) -> std::optional<int> {
      if (!value.contains(key)) {
        if (needed) Fail("the " + r.call + " record has no \"" + key + "\"");
        return std::nullopt;
      }
      const json& n = value[key];
      if (!n.is_number_integer()) Fail(std::string("\"") + key + "\" is not a whole number");
      // The driver's words and arguments fit an int.
      const bool fits = n.is_number_unsigned() ? n.get<std::uint64_t>() <= std::numeric_limits<int>::max()
                                               : n.get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                                                     n.get<std::int64_t>() <= std::numeric_limits<int>::max();
      if (!fits) Fail(std::string("\"") + key + "\" is out of range");
      return static_cast<int>(n.get<std::int64_t>());
    };
    auto text = [&](const char* key) {
      if (!value.contains(key) || !value[key].is_string()) {
        Fail("the " + r.call + " record has no text \"" + key + "\"");
      }
      std::optional<std::string> bytes = Bytes(value[key].get<std::string>());
      if (!bytes) Fail(std::string("\"") + key + "\" holds a character above 255, which is no byte");
      return *bytes;
    };
    if (r.call == "key") {
      r.data = text("data");
      r.from = words("from", "wait");
      if (value.contains("start") && value["start"].is_number())
        r.start = value["start"].get<double>();
      else
        r.start = r.t;
      return r;
    }
    r.ibsta = *number("ibsta", true);
    r.iberr = number("iberr", false).value_or(0);
    if (r.call == "ibfind") return r;
    r.ud = number("ud", true);
    r.pad = number("pad", false);
    if (r.call == "ibwrt" || r.call == "ibrd") r.data = text("data");
    if (r.call == "ibrsp") r.stb = *number("stb", true);
    if (r.call == "ibpad" || r.call == "ibtmo" || r.call == "ibwait") r.arg = number("arg", true);
    return r;
  }

  std::string name_;
  int line_ = 0;
};

bool Failed(const Record& r) { return (r.ibsta & platform::ERR) != 0; }

std::string Seconds(double s) {
  // Room for every finite double: the largest has 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", std::max(0.0, s));
  std::string out = text;
  while (out.back() == '0') out.pop_back();
  if (out.back() == '.') out.pop_back();
  return out;
}

// A whole number as the program reads an event code; nothing for anything else.
std::optional<int> EventCode(const std::string& reply) {
  std::string text = Trim(reply);
  int code = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), code);
  if (text.empty() || error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return code;
}

// The scenario's name of a PC key code; nothing when it has none.
std::optional<std::string> KeyName(const std::string& code) {
  static const char* const kNames[] = {"Enter", "Esc",  "Tab",  "Backspace", "Ctrl+L", "Space",  "Left", "Right",
                                       "Up",    "Down", "Home", "End",       "Insert", "Delete", "F1",   "F2",
                                       "F3",    "F4",   "F5",   "F6",        "F7",     "F8",     "F9",   "F10"};
  for (const char* name : kNames) {
    if (KeyCode(name) == code) return std::string(name);
  }
  if (code.size() == 1 && static_cast<unsigned char>(code[0]) > 32) {
    std::string character = platform::Utf8(static_cast<uint8_t>(code[0]));
    if (KeyCode(character) == code) return character;
  }
  return std::nullopt;
}

class Converter {
 public:
  Converter(std::vector<Record> records, std::string name) : records_(std::move(records)), name_(std::move(name)) {}

  std::string Run() {
    FindInstruments();
    Bench();
    for (std::size_t i = 0; i < records_.size(); ++i) Step(i);
    std::string scenario = out_.str();
    // What the checkout would refuse is never handed out as a scenario.
    try {
      ParseScenario(scenario, "the scenario");
    } catch (const ScenarioError& e) {
      throw TraceError(name_ + ": the scenario would not be taken by the checkout: " + e.what());
    }
    return scenario;
  }

 private:
  [[noreturn]] void Refuse(int line, const std::string& message) const {
    throw TraceError(name_ + ":" + std::to_string(line) + ": " + message);
  }

  // A text that goes into a directive as it stands: one scenario line, which
  // the parser gives back unchanged (it takes a last carriage return for
  // the line's end).
  void OneLine(const std::string& text, int line, const std::string& what) const {
    if (text.find('\n') != std::string::npos)
      Refuse(line, what + " holds a line feed, which a scenario cannot give: " + Quoted(text));
    if (!text.empty() && text.back() == '\r')
      Refuse(line, what + " ends in a carriage return, which a scenario cannot give: " + Quoted(text));
    if (text.size() > kMaxScenarioLine - kDirectiveRoom)
      Refuse(line, what + " is longer than a scenario line may be (" + std::to_string(kMaxScenarioLine) + " bytes)");
  }

  // The room that a directive's word, a query and a comment take on its line.
  static constexpr std::size_t kDirectiveRoom = 1024;

  // A query that "reply" and "silent" take as their one word.
  static bool Scriptable(const std::string& query) {
    if (query.empty() || query[0] == '#' || query.find('?') == std::string::npos) return false;
    if (query.size() > kDirectiveRoom / 2) return false;
    return std::none_of(query.begin(), query.end(), [](char c) {
      return c == ';' || c == ' ' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
    });
  }

  std::string From(const Record& r) const { return "line " + std::to_string(r.line); }

  bool OnScope(const Record& r) const { return r.pad && *r.pad == scope_; }

  // What was read from the address of the write at `i` before the next
  // write there: whether anything was read, and the bytes of the reads that
  // gave some (nothing when every read timed out).
  std::pair<bool, std::optional<std::string>> ReadsAfter(std::size_t i, bool* late = nullptr) const {
    bool read = false;
    std::optional<std::string> bytes;
    for (std::size_t j = i + 1; j < records_.size(); ++j) {
      const Record& r = records_[j];
      if (r.pad != records_[i].pad) continue;
      if (r.call == "ibwrt") break;
      if (r.call != "ibrd") continue;
      if (!Failed(r) && !r.data.empty()) {
        if (late && read && !bytes) *late = true;
        bytes = bytes.value_or("") + r.data;
      }
      read = true;
    }
    return {read, bytes};
  }

  // The instruments that took writes; the oscilloscope is the one that took
  // the most (the checkout talks to it alone once the scan is done).
  void FindInstruments() {
    std::map<int, int> writes;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const Record& r = records_[i];
      if (r.call != "ibwrt" || !r.pad || Failed(r)) continue;
      ++writes[*r.pad];
      if (SplitUnits(r.data) != std::vector<std::string>{"ID?"} || identities_.count(*r.pad)) continue;
      auto [read, bytes] = ReadsAfter(i);
      if (bytes) identities_[*r.pad] = {WithoutLineEnd(*bytes), r.line};
    }
    int most = 0;
    for (const auto& [pad, count] : writes) {
      if (count > most) {
        most = count;
        scope_ = pad;
      }
    }
    for (const auto& [pad, count] : writes) {
      if (pad != scope_) devices_.push_back(pad);
    }
  }

  static std::string WithoutLineEnd(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
  }

  // A text that the scenario gives back exactly: one line, which the
  // instrument ends with a line feed.
  static bool Replayable(const std::string& bytes) {
    std::string text = WithoutLineEnd(bytes);
    return bytes.size() > text.size() && text.find('\n') == std::string::npos && (text.empty() || text.back() != '\r');
  }

  // The unit and the people that the recorded run's record named, for the
  // replay's record. A text that a scenario line cannot hold (a line break
  // in it) stays a comment.
  void RecordedRun(const Record& r) {
    const Record::Start& start = *r.started;
    for (const auto& [key, named] : {std::pair{"serial", &start.serial}, std::pair{"operator", &start.operator_name},
                                     std::pair{"station", &start.station}}) {
      std::optional<std::string> text = Bytes(*named);
      if (!text || text->empty()) continue;
      if (text->find_first_of("\r\n") != std::string::npos) {
        out_ << "# " << From(r) << ": the recorded run's " << key << " holds a line break and is left out\n";
        continue;
      }
      // The whole rest of the line is the text: the comment goes before it.
      out_ << "# " << From(r) << ": the recorded run's " << key << "\n" << key << " " << *text << "\n";
    }
  }

  void Bench() {
    out_ << "# The bench and the technician of the bus trace " << platform::VisibleText(name_, 4096) << ",\n"
         << "# written by k9xx-sim --from-trace; \"line N\" is the trace's line.\n";
    for (const Record& r : records_) {
      if (r.call != "start") continue;
      const Record::Start& start = *r.started;
      out_ << "# " << From(r) << ": recorded by " << platform::VisibleText(start.program) << " "
           << platform::VisibleText(start.version) << " on the bus " << platform::VisibleText(start.bus) << ", "
           << platform::VisibleText(start.utc) << "\n";
      RecordedRun(r);
    }
    if (auto it = identities_.find(scope_); it != identities_.end()) {
      const auto& [identity, line] = it->second;
      OneLine(identity, line, "the oscilloscope's reply to ID?");
      std::string part = identity.substr(0, identity.find(','));
      std::string model = part.size() > 4 ? part.substr(4) : "";
      bool one_word = !model.empty() && model.find_first_of(" \t\n\v\f\r") == std::string::npos && model[0] != '#';
      if (one_word) out_ << "model " << model << "   # line " << line << ": the oscilloscope's identity\n";
      if (!identity.empty())
        out_ << "# line " << line << ": the oscilloscope's reply to ID?\nidentity " << identity << "\n";
    }
    if (scope_ != 1) out_ << "address " << scope_ << "   # the address of the instrument the checkout talked to\n";
    for (int pad : devices_) {
      auto it = identities_.find(pad);
      if (it == identities_.end() || it->second.first.empty()) {
        out_ << "# address " << pad << " took writes but never answered ID?: a device that answers \"?\"\n"
             << "device " << pad << " ?\n";
      } else {
        OneLine(it->second.first, it->second.second, "the reply to ID? of address " + std::to_string(pad));
        out_ << "# line " << it->second.second << ": the instrument at address " << pad << "\n"
             << "device " << pad << " " << it->second.first << "\n";
      }
    }
    out_ << "\n";
  }

  // An action delivered at `at` (the record that took it); `due`: when it
  // falls due, nothing for an action without `after`.
  void Act(const std::string& directive, const Record& at, std::optional<double> due, const std::string& note) {
    out_ << directive;
    if (due && *due - last_delivery_ > kMaxAfterSeconds)
      Refuse(at.line, "this comes " + Seconds(*due - last_delivery_) +
                          " s after the action before it, more than a scenario's after may say (one day)");
    if (due) out_ << " after " << Seconds(*due - last_delivery_);
    out_ << "   # " << From(at) << ": " << note << "\n";
    last_delivery_ = at.t;
  }

  // A due time inside (low, high] that the trace's rounding to milliseconds
  // cannot move out of it.
  static double Inside(double low, double high) {
    if (high - low < 0.004) return high;
    return std::round((high - std::min((high - low) / 2, 0.5)) * 1000) / 1000;
  }

  static std::string OperatorDirective(int code) {
    if (code >= 450 && code <= 454) return "press " + std::to_string(code - 449);
    return "event " + std::to_string(std::clamp(code, 0, 32767));
  }

  // The event code that the program read with the first EVE? after record
  // `i`, before the next wait that ended with a service request.
  std::optional<int> EventReadAfter(std::size_t i) const {
    for (std::size_t j = i + 1; j < records_.size(); ++j) {
      const Record& r = records_[j];
      if (!OnScope(r)) continue;
      if (r.call == "ibwait" && (r.ibsta & platform::RQS)) return std::nullopt;
      if (r.call == "ibwrt" && !Failed(r) && model_.AsksForEvent(r.data)) {
        auto [read, bytes] = ReadsAfter(j);
        return bytes ? EventCode(*bytes) : std::nullopt;
      }
    }
    return std::nullopt;
  }

  void Step(std::size_t i) {
    const Record& r = records_[i];
    if (r.call == "key") return Key(r);
    if (r.call == "ibtmo" && r.ud && r.arg && !Failed(r)) timeouts_[*r.ud] = *r.arg;
    if (!OnScope(r)) {
      if (r.call == "ibwrt" && r.pad && !Failed(r)) DeviceQuery(i);
      previous_t_ = r.t;
      return;
    }
    OnOrOff(r);
    if (r.call == "ibwrt" && !Failed(r)) {
      if (model_.AsksForEvent(r.data)) EventQuery(i);
      model_.Receive(r.data, r.t);
      Replies(i);
    } else if (r.call == "ibrsp" && !Failed(r)) {
      model_.SerialPoll();
    } else if (r.call == "ibwait") {
      if (r.ibsta & platform::RQS) ServiceRequest(i);
      opportunity_ = r.t;
    }
    previous_t_ = r.t;
  }

  // Whether the oscilloscope listened, as far as a call to it shows: a
  // write that found no listener or a poll that timed out, against one
  // that it took or answered.
  static std::optional<bool> Listened(const Record& r) {
    if (r.call == "ibwrt") return Failed(r) ? (r.iberr == platform::ENOL ? std::optional(false) : std::nullopt) : true;
    if (r.call == "ibrsp") return !(Failed(r) && (r.ibsta & platform::TIMO));
    if (r.call == "ibrd" && !Failed(r) && !r.data.empty()) return true;
    return std::nullopt;
  }

  // The oscilloscope left the bus or came back after the previous driver
  // call, at which the change was not yet seen.
  void OnOrOff(const Record& r) {
    std::optional<bool> listened = Listened(r);
    if (!listened || *listened == listening_) return;
    listening_ = *listened;
    Act(listening_ ? "on" : "off", r, Inside(std::max(previous_t_, last_delivery_), r.t),
        listening_ ? "the oscilloscope is on the bus again" : "the oscilloscope is off the bus");
  }

  void Key(const Record& r) {
    std::optional<std::string> name = KeyName(r.data);
    if (!name) {
      out_ << "# " << From(r) << ": a key with the code " << Quoted(r.data)
           << ", which a scenario cannot give, left out\n";
      return;
    }
    std::string directive = "key " + *name;
    if (r.from == "look") {
      Act(directive, r, r.t, "taken by a look at the keyboard; the replay gives it to the next wait for a key");
    } else if (r.from == "wait" && r.t - r.start < 0.0005) {
      Act(directive, r, std::nullopt, "the program waited for a key");
    } else {
      Act(directive, r, r.t, r.from == "pause" ? "it ended a pause" : "the program waited for a key");
    }
  }

  // Only the oscilloscope's replies can be scripted; a device answers ID?
  // with its identity and nothing else.
  void DeviceQuery(std::size_t i) {
    const Record& r = records_[i];
    std::vector<std::string> units = SplitUnits(r.data);
    if (units.empty() || units == std::vector<std::string>{"ID?"}) return;
    if (std::none_of(units.begin(), units.end(), IsQueryUnit)) return;
    auto [read, bytes] = ReadsAfter(i);
    if (bytes)
      out_ << "# " << From(r) << ": the reply of address " << *r.pad << " to " << Quoted(r.data)
           << " cannot be scripted (a device answers ID? alone)\n";
  }

  void Replies(std::size_t i) {
    const Record& r = records_[i];
    std::vector<std::string> queries;
    for (const std::string& unit : SplitUnits(r.data)) {
      if (IsQueryUnit(unit)) queries.push_back(unit);
    }
    if (queries.empty()) return;
    bool late = false;
    auto [read, bytes] = ReadsAfter(i, &late);
    if (late) out_ << "# " << From(r) << ": this reply came after a read that timed out; the replay gives it at once\n";
    for (std::size_t k = 0; k < queries.size(); ++k) {
      const std::string& query = queries[k];
      if (!Scriptable(query)) {
        out_ << "# " << From(r) << ": the query " << Quoted(query)
             << " holds a blank, a control byte or \";\", or starts with \"#\": it cannot be scripted\n";
        continue;
      }
      if (k > 0) {
        out_ << "silent " << query << "   # " << From(r) << ": answered in the one reply above\n";
      } else if (!read) {
        out_ << "# " << From(r) << ": never read\nreply " << query << "\n";
      } else if (!bytes) {
        out_ << "silent " << query << "   # " << From(r) << ": every read timed out\n";
      } else {
        std::string text = WithoutLineEnd(*bytes);
        out_ << "# " << From(r) << (Replayable(*bytes) ? "" : ": this reply's line end cannot be given exactly")
             << "\n";
        if (!Replayable(*bytes)) {
          text = text.substr(0, text.find('\n'));
          while (!text.empty() && text.back() == '\r') text.pop_back();
        }
        OneLine(text, r.line, "the reply to " + Quoted(query));
        out_ << "reply " << query << (text.empty() ? "" : " " + text) << "\n";
      }
    }
  }

  double LastChance() const { return std::max(opportunity_, last_delivery_); }

  // A wait for a service request from the oscilloscope that ended with one:
  // an operation's completion, or an operator's press or event.
  void ServiceRequest(std::size_t i) {
    const Record& r = records_[i];
    // A request already there when the wait began comes again on replay.
    if (model_.RequestingService()) return;
    std::optional<double> operation = model_.OperationDue();
    std::optional<int> code = EventReadAfter(i);
    const bool completed = operation && (code ? *code == 402 : r.t >= *operation - 0.002);
    unread_ = true;
    if (completed) {
      model_.CompleteOperation();
      return;
    }
    // A press that no EVE? read: any button ends such a wait alike.
    int event = code && *code != 0 ? *code : 450;
    const bool untimed_wait = !(*r.arg & platform::TIMO) || (timeouts_.count(*r.ud) && timeouts_[*r.ud] == 0);
    const bool waited = r.t - previous_t_ >= 0.0005;
    std::string note = code && *code != 0 ? "ended a wait for a service request"
                                          : "ended a wait for a service request (no EVE? told which button)";
    std::optional<double> due;
    if (waited) {
      due = r.t;
    } else if (!untimed_wait || operation) {
      due = Inside(LastChance(), r.t);
    }
    Act(OperatorDirective(event), r, due, note);
    model_.OperatorEvent(event);
  }

  // An EVE? query that no wait for a service request came before: a press
  // or event that it reads was delivered at that moment.
  void EventQuery(std::size_t i) {
    const Record& r = records_[i];
    if (unread_) {
      unread_ = false;
    } else {
      auto [read, bytes] = ReadsAfter(i);
      std::optional<int> code = bytes ? EventCode(*bytes) : std::nullopt;
      if (code && *code != 0) {
        Act(OperatorDirective(*code), r, Inside(LastChance(), r.t), "read with EVE? while no wait took it");
        model_.OperatorEvent(*code);
      }
    }
    opportunity_ = r.t;
  }

  std::vector<Record> records_;
  std::string name_;
  std::ostringstream out_;
  int scope_ = 1;
  std::vector<int> devices_;
  std::map<int, std::pair<std::string, int>> identities_;
  // The oscilloscope as the replay's bench will be: it tells when an
  // operation is pending and when a service request is still queued.
  Oscilloscope model_;
  std::map<int, int> timeouts_;
  double last_delivery_ = 0;
  double previous_t_ = 0;
  // The last moment before now at which a due press could have been taken.
  double opportunity_ = 0;
  // An event register that holds what a wait's service request left, until
  // the next EVE? reads it.
  bool unread_ = false;
  bool listening_ = true;
};

}  // namespace

TraceConversion TraceToScenario(const std::string& text, const std::string& name) {
  TraceConversion conversion;
  std::vector<Record> records = TraceReader(name).Read(text, conversion.cut_short);
  conversion.scenario = Converter(std::move(records), name).Run();
  return conversion;
}

int ConvertTraceFile(const std::string& trace_path, const std::string& scenario_path, std::ostream& out,
                     std::ostream& err) {
  // Read once, from start to end: a pipe may give it.
  static const platform::InputKind kTrace{"bus trace", true, kMaxTraceBytes, kMaxTraceRecord};
  if (scenario_path != "-" && platform::SameFile(trace_path, scenario_path)) {
    err << "k9xx-sim: the scenario " << platform::VisibleText(scenario_path, 4096) << " is the trace "
        << platform::VisibleText(trace_path, 4096) << " itself: give -o another file\n";
    return 2;
  }
  std::string text;
  TraceConversion conversion;
  try {
    text = platform::ReadInputFile(trace_path, kTrace);
    conversion = TraceToScenario(text, platform::VisibleText(trace_path, 4096));
  } catch (const platform::InputFileError& e) {
    err << "k9xx-sim: " << e.what() << "\n";
    return 2;
  } catch (const TraceError& e) {
    err << "k9xx-sim: " << e.what() << "\n";
    return 2;
  }
  if (conversion.cut_short) err << "k9xx-sim: " << *conversion.cut_short << "\n";
  if (scenario_path == "-") {
    out << conversion.scenario;
    return 0;
  }
  if (std::optional<std::string> failure = platform::WriteWholeFile(scenario_path, conversion.scenario)) {
    err << "k9xx-sim: " << platform::VisibleText(scenario_path, 4096) << ": cannot be written: " << *failure << "\n";
    return 2;
  }
  return 0;
}

}  // namespace sim
