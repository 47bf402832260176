#pragma once
// Scenario files of scripted runs: what stands on the simulated bench (the
// oscilloscope's model, identity, address and faults, further instruments,
// scripted replies) and the operator's ordered actions. One directive a line.
#include <deque>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/problem.h"
#include "sim/bench.h"

namespace sim {

class Oscilloscope;

// A scenario that cannot be used; the message names the file and line
// ("FILE:LINE: message").
class ScenarioError : public platform::Problem {
 public:
  using platform::Problem::Problem;
};

struct SimpleDevice {
  int address = 0;
  std::string identity;
  int line = 0;
};

// One scripted reply to a query unit; nothing: the query gets no reply.
struct ScriptedReply {
  std::string query;
  std::optional<std::string> text;
};

// The run that a scenario replays, as its trace named it: the unit's
// serial, the operator and the station; empty where it did not say.
struct RecordedRun {
  std::string serial;
  std::string operator_name;
  std::string station;
};

struct Scenario {
  std::string model = "K935B";
  // The whole reply to "ID?"; nothing: the one the model gives.
  std::optional<std::string> identity;
  int address = 1;
  std::vector<SimpleDevice> devices;
  std::vector<std::string> faults;
  // In file order; the replies to one query form its queue.
  std::vector<ScriptedReply> replies;
  // A deque: it grows without moving what it holds, and frees its memory
  // as the bench takes the actions from its front.
  std::deque<Action> actions;
  // --bench manual: the oscilloscope measures what the cables bring, and a
  // single acquisition waits for its trigger; else the sources follow the
  // prompts by themselves.
  bool manual_bench = false;
  // For the replay's own record; nothing on the bench depends on it.
  RecordedRun recorded;
};

// Limits that keep a scenario, whatever its file holds, to a bounded share
// of memory; each is far beyond any scenario written by hand or converted
// from a trace. Entries are actions (one per character of `type`),
// replies, silent queries and faults.
inline constexpr std::size_t kMaxScenarioBytes = 64 << 20;
inline constexpr std::size_t kMaxScenarioLine = 64 << 10;
inline constexpr std::size_t kMaxScenarioEntries = 2'000'000;
// Of those entries, changes at the bench: each holds its change beside the
// action, about three actions' worth.
inline constexpr std::size_t kMaxScenarioBenchChanges = 200'000;
// The longest `after`: one day.
inline constexpr double kMaxAfterSeconds = 86400;

// `name` is the file name that messages give.
Scenario ParseScenario(const std::string& text, const std::string& name);
// A regular file or a pipe (a directory or a device is an error), read up
// to the limits.
Scenario LoadScenario(const std::string& path);

// The command line's --sim-model and --sim-fault on top of a scenario (an
// empty one for a run without a file): a model given there replaces the
// file's model and identity; faults add to the file's.
void ApplySimOptions(Scenario& scenario, const std::string& model, const std::vector<std::string>& faults);

// Sets up the bench as the scenario says: the oscilloscope at its address
// (the instrument that presses concern), each device, faults, replies and
// the actions, which move to the bench (pass an rvalue to keep them once).
// Returns the oscilloscope.
Oscilloscope& Furnish(Bench& bench, Scenario scenario);

// The PC key code of a key name (one character in UTF-8, or Enter, Esc,
// F1 ...); nothing when there is no such key.
std::optional<std::string> KeyCode(const std::string& name);

}  // namespace sim
