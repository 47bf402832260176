#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>

#include "app/bus_table.h"
#include "app/output_clash.h"
#include "app/record_panel.h"
#include "app/recording.h"
#include "app/station.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib_backend.h"
#include "platform/problem.h"
#include "platform/stderr_capture.h"
#include "platform/terminal_console.h"
#include "platform/trace_bus.h"
#include "platform/trace_console.h"
#include "platform/version.h"
#include "platform/virtual_console.h"
#include "results/recorder.h"
#include "sim/bench.h"
#include "sim/terminal_panel.h"

namespace app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The keyboard of a run without a terminal: a pause passes on the clock,
// and a report that waits for a key ends the run, since no key can come.
class NoKeyboard : public platform::KeySource {
 public:
  explicit NoKeyboard(const std::string& program) : program_(program) {}
  std::string PollKey() override { return ""; }
  std::string WaitKey(double limit) override {
    if (limit < 0) {
      platform::EndProgram(1, "the report above waits for a key, but there is no terminal to answer it; run " +
                                  program_ + " on a terminal");
    }
    platform::CurrentClock().Pass(limit);
    return "";
  }

 private:
  std::string program_;
};

std::string last_bus;

// The program's shared state points into this run only while it lasts, even
// when an exception ends it.
struct Detach {
  ~Detach() {
    platform::SetConsoleBackend(nullptr);
    platform::SetGpibBackend(nullptr);
    platform::SetClock(nullptr);
    results::SetRecorder(nullptr);
  }
};

// The trace of the run's bus calls and keys, when --trace asks for one.
struct RunTrace {
  std::unique_ptr<std::FILE, FileCloser> file;
  std::optional<platform::TraceBus> bus;
};

// The driver library's own lines on standard error, while the terminal is
// the screen.
using DriverLines = std::optional<platform::StderrCapture>;

// How the run ended: platform::EndProgram's status and reason, or 0.
struct Ending {
  int status = 0;
  std::string reason;
};

void OpenTrace(const Options& options, const std::string& program, const RunBus& run_bus, RunTrace& trace) {
  if (options.trace.empty()) return;
  // A file-size limit then cuts the trace (told at the end) instead of ending the program.
  std::signal(SIGXFSZ, SIG_IGN);
  trace.file.reset(std::fopen(options.trace.c_str(), "w"));
  if (!trace.file) {
    throw platform::Problem("cannot write the trace file " + options.trace + ": " + std::strerror(errno));
  }
  trace.bus.emplace(*run_bus.backend, trace.file.get());
  trace.bus->Start(program, platform::kReleaseVersion, run_bus.name, TracedRecordFields(options, run_bus.recorded));
  // The first record shows at once whether the file takes any writes.
  if (trace.bus->Failure()) {
    throw platform::Problem("cannot write the trace file " + options.trace + ": " + *trace.bus->Failure());
  }
}

// What goes beside the PC's screen, as the bus's dress says.
void AttachPanels(platform::TerminalConsole& terminal, const TerminalDress& dress, sim::Bench* bench,
                  results::Recorder* recorder) {
  results::Recorder* pane = dress.record_pane ? recorder : nullptr;
  // The PC's screen stays empty while the operator works at the instrument.
  terminal.SetHint("the checkout runs on the oscilloscope's screen: press its bezel buttons");
  if (dress.front_panel) {
    std::unique_ptr<platform::SidePanel> front = bench ? sim::FrontPanel(terminal, *bench) : nullptr;
    if (front) terminal.SetHint("the checkout runs on the oscilloscope's screen: press its bezel buttons, F1-F5");
    if (front && pane) {
      AttachWithRecordPanel(terminal, std::move(front), *pane);
    } else if (front) {
      terminal.AttachPanel(std::move(front));
    }
  } else if (pane) {
    AttachRecordPanel(terminal, *pane);
  }
}

void DressTerminal(platform::TerminalConsole& terminal, const RunBus& run_bus, const std::string& program,
                   results::Recorder* recorder, DriverLines& driver_lines) {
  const TerminalDress& dress = run_bus.dress;
  if (dress.note) terminal.SetNote(dress.note(program));
  if (dress.driver_lines) {
    driver_lines.emplace();
    terminal.SetNoteSource([&driver_lines] {
      std::string line = driver_lines->CauseLine();
      return line.empty() ? line : " " + line + " ";
    });
  }
  AttachPanels(terminal, dress, run_bus.bench.get(), recorder);
}

std::unique_ptr<platform::ConsoleBackend> OpenTerminal(const RunBus& run_bus, const std::string& program,
                                                       results::Recorder* recorder, DriverLines& driver_lines) {
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    throw platform::Problem(program + " needs a terminal; for a run without one use --script FILE");
  }
  auto terminal = std::make_unique<platform::TerminalConsole>();
  // Ctrl+C unwinds, so that the record says where the run ended.
  if (recorder) terminal->EndSignalsAtWaits();
  DressTerminal(*terminal, run_bus, program, recorder, driver_lines);
  return terminal;
}

// A scripted run's screen goes to `out`, with the scenario's keys; a run
// without a terminal writes its screen to `err` and has no keys.
std::unique_ptr<platform::ConsoleBackend> OpenConsole(const Options& options, const RunBus& run_bus,
                                                      const std::string& program, results::Recorder* recorder,
                                                      NoKeyboard& no_keyboard, DriverLines& driver_lines,
                                                      std::ostream& out, std::ostream& err) {
  if (!options.script.empty()) {
    return std::make_unique<platform::VirtualConsole>(*run_bus.bench, run_bus.bench->Clock(), &out);
  }
  if (options.without_terminal) {
    return std::make_unique<platform::VirtualConsole>(no_keyboard, platform::CurrentClock(), &err);
  }
  return OpenTerminal(run_bus, program, recorder, driver_lines);
}

Ending RunBody(platform::ConsoleBackend& console, RunTrace& trace, const std::function<void()>& body) {
  // The keys the program takes go into the trace beside the bus calls.
  std::optional<platform::TraceConsole> traced_keys;
  if (trace.bus) traced_keys.emplace(console, *trace.bus);
  platform::SetConsoleBackend(traced_keys ? &*traced_keys : &console);
  Ending ending;
  try {
    body();
  } catch (const platform::ProgramEnded& end) {
    ending = {end.status, end.reason};
  }
  platform::SetConsoleBackend(nullptr);
  return ending;
}

// The console's part of the run: the terminal is given back at its end,
// before anything goes to standard error.
Ending RunOnConsole(const Options& options, const RunBus& run_bus, const std::string& program,
                    results::Recorder* recorder, RunTrace& trace, DriverLines& driver_lines,
                    const std::function<void()>& body, std::ostream& out, std::ostream& err) {
  NoKeyboard no_keyboard(program);
  std::unique_ptr<platform::ConsoleBackend> console =
      OpenConsole(options, run_bus, program, recorder, no_keyboard, driver_lines, out, err);
  Ending ending = RunBody(*console, trace, body);
  if (recorder) recorder->OnChange(nullptr);
  return ending;
}

void TellDriverLines(DriverLines& driver_lines, const std::string& program, std::ostream& err) {
  if (!driver_lines) return;
  std::vector<std::string> lines = driver_lines->Lines();
  driver_lines.reset();
  for (const std::string& line : lines) err << program << ": the GPIB library said: " << line << "\n";
}

// A trace that was cut must not pass for a whole one, whatever the run's end.
int CloseTrace(RunTrace& trace, const Options& options, const std::string& program, int status, std::ostream& err) {
  std::optional<std::string> failure = trace.bus ? trace.bus->Failure() : std::nullopt;
  if (trace.file && std::fclose(trace.file.release()) != 0 && !failure) failure = std::strerror(errno);
  if (!failure) return status;
  err << program << ": the trace file " << options.trace << " is incomplete: " << *failure << "\n";
  return kTraceIncomplete;
}

int RunOnBus(const Options& options, const std::string& program, const std::function<void()>& body,
             platform::Clock& real_clock, std::ostream& out, std::ostream& err) {
  RunBus run_bus = OpenBus(options);
  for (const std::string& warning : run_bus.warnings) err << program << ": warning: " << warning << "\n";
  // A run on a real bus keeps real time; the simulated bench and a scripted
  // run keep the bench's.
  platform::SetClock(run_bus.bench ? &run_bus.bench->Time() : &real_clock);
  last_bus = run_bus.name;
  if (std::optional<std::string> clash = OutputClash(options)) throw platform::Problem(*clash);
  // Before the trace: its first record names the station as the record will.
  LoadStation(options, !RecordStore(options).empty());
  RunTrace trace;
  OpenTrace(options, program, run_bus, trace);
  // A gateway that is a simulated bench says so (k9xx-sim): such a run is
  // recorded as simulated, as one on the built-in bench is.
  const bool simulated = run_bus.simulated || (KeepsRecord(options) && run_bus.backend->SaysSimulated());
  std::unique_ptr<results::Recorder> recorder = StartRecording(options, run_bus.name, simulated, run_bus.recorded);
  results::SetRecorder(recorder.get());
  platform::SetGpibBackend(trace.bus ? &*trace.bus : run_bus.backend.get());
  platform::SetCommandLine(options.command_line);

  DriverLines driver_lines;
  Ending ending = RunOnConsole(options, run_bus, program, recorder.get(), trace, driver_lines, body, out, err);
  TellDriverLines(driver_lines, program, err);
  int status = FinishRecording(recorder.get(), options, ending.status, ending.reason, err);
  results::SetRecorder(nullptr);
  if (!ending.reason.empty()) err << program << ": " << ending.reason << "\n";
  // Why the gateway could not be reached, beside the library's own report of it.
  if (std::optional<std::string> trouble = run_bus.backend->Trouble()) {
    std::istringstream lines(*trouble);
    for (std::string line; std::getline(lines, line);) err << program << ": " << line << "\n";
  }
  return CloseTrace(trace, options, program, status, err);
}

}  // namespace

const std::string& RunBusName() { return last_bus; }

int Run(const Options& options, const std::string& program, const std::function<void()>& body, std::ostream& out,
        std::ostream& err) {
  Detach detach;
  // Outlives the bus, whose end may still take time.
  platform::RealClock real_clock;
  try {
    return RunOnBus(options, program, body, real_clock, out, err);
  } catch (const platform::Problem& e) {
    err << program << ": " << e.what() << "\n";
    return 2;
  }
}

}  // namespace app
