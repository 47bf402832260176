#pragma once
// The buses a run can take: one table from the scheme that --bus names to
// what builds that bus. Only the simulated bus builds a simulated bench with
// its oscilloscope; a scripted run on a real bus gets a bench of its own
// that only types the scenario's keys, and an interactive run on a real bus
// builds nothing of the simulator.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/options.h"
#include "platform/gpib_backend.h"
#include "sim/bench.h"
#include "sim/scenario.h"

namespace app {

// How the terminal is dressed for a bus, as its factory says: the run
// follows it and never asks which bus it has.
struct TerminalDress {
  // The line under the PC's screen for the program of that name; none
  // without it.
  std::string (*note)(const std::string& program) = nullptr;
  // Beside the PC's screen, the bench's front panel, whose buttons the
  // person presses; with the run's record where the terminal has room for
  // both. Nothing there when the bench has no oscilloscope.
  bool front_panel = false;
  // The driver library's own lines on standard error, taken while the
  // terminal is the screen: its last one under the PC's screen, all of them
  // after the run.
  bool driver_lines = false;
  // The run's record, when there is one, beside the PC's screen (with the
  // front panel where there is one).
  bool record_pane = true;
};

struct RunBus {
  // The simulated bench behind the simulated bus, or the one that types a
  // scripted run's keys; nothing for an interactive run on a real bus. It
  // outlives the backend, which may use it.
  std::unique_ptr<sim::Bench> bench;
  std::unique_ptr<platform::GpibBackend> backend;
  // The simulated bus: the record says so.
  bool simulated = false;
  TerminalDress dress;
  // What the trace calls the bus: "sim", the gateway's address, or
  // "native" and the library loaded.
  std::string name;
  // A replayed run's unit and people, as its scenario names them.
  sim::RecordedRun recorded;
  // What to tell the user before the run ("FILE:LINE: ..." of the GPIB
  // configuration), each on a line of its own.
  std::vector<std::string> warnings;
};

// Builds the bus into `bus`; throws platform::Problem, with what to tell
// the user, when it cannot.
using BusFactory = void (*)(const Options& options, RunBus& bus);

struct BusScheme {
  // The whole --bus value, or its beginning when it ends in "://".
  std::string_view scheme;
  BusFactory make;
};

// Does a --bus value name one of the table's buses? What to tell the user
// when it does not.
bool KnownBus(const std::string& value);
std::string UnknownBus(const std::string& value);

// The bus that the options name; without --bus the native bus when a GPIB
// library loads, else the simulated bench. A scripted run on a real bus
// gets its keys bench here too. Throws platform::Problem when the bus
// cannot be built.
RunBus OpenBus(const Options& options);

}  // namespace app
