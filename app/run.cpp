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

#include "app/bus_table.h"
#include "app/record_panel.h"
#include "app/recording.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib_backend.h"
#include "platform/stderr_capture.h"
#include "platform/terminal_console.h"
#include "platform/trace_bus.h"
#include "platform/trace_console.h"
#include "platform/version.h"
#include "platform/virtual_console.h"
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
  }
};

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace

const std::string& RunBusName() { return last_bus; }

int Run(const Options& options, const std::string& program, const std::function<void()>& body, std::ostream& out,
        std::ostream& err) {
  auto usage_error = [&](const std::string& message) {
    err << program << ": " << message << "\n";
    return 2;
  };
  Detach detach;
  // Outlives the bus, whose end may still take time.
  platform::RealClock real_clock;
  RunBus run_bus;
  std::string problem;
  if (!OpenBus(options, run_bus, problem)) return usage_error(problem);
  const bool scripted = !options.script.empty();
  sim::Bench* bench = run_bus.bench.get();
  // A run on a real bus keeps real time; the simulated bench and a scripted
  // run keep the bench's.
  platform::SetClock(bench ? &bench->Time() : &real_clock);
  platform::GpibBackend* bus = run_bus.backend.get();
  last_bus = run_bus.name;

  std::unique_ptr<std::FILE, FileCloser> trace_file;
  std::optional<platform::TraceBus> trace;
  if (!options.trace.empty()) {
    // Opening the trace empties it: it may not be one of the run's inputs.
    for (const auto& [option, input] :
         {std::pair{"--script", &options.script}, std::pair{"--gpib-conf", &options.gpib_conf},
          std::pair{"--gpib-lib", &options.gpib_lib}}) {
      if (!input->empty() && SameFile(options.trace, *input)) {
        return usage_error("the trace file " + options.trace + " is the file of " + option + " " + *input);
      }
    }
    // A file-size limit then cuts the trace (told at the end) instead of ending the program.
    std::signal(SIGXFSZ, SIG_IGN);
    trace_file.reset(std::fopen(options.trace.c_str(), "w"));
    if (!trace_file) return usage_error("cannot write the trace file " + options.trace + ": " + std::strerror(errno));
    trace.emplace(*bus, trace_file.get());
    trace->Start(program, platform::kReleaseVersion, run_bus.name);
    // The first record shows at once whether the file takes any writes.
    if (trace->Failure()) return usage_error("cannot write the trace file " + options.trace + ": " + *trace->Failure());
    bus = &*trace;
  }
  std::unique_ptr<results::Recorder> recorder;
  try {
    recorder = StartRecording(options, run_bus.name, run_bus.simulated);
  } catch (const results::StoreError& e) {
    return usage_error(e.what());
  }
  results::SetRecorder(recorder.get());
  platform::SetGpibBackend(bus);
  platform::SetCommandLine(options.command_line);

  int status = 0;
  std::string reason;
  // The native driver library's own lines on standard error, taken while
  // the terminal is the screen.
  std::optional<platform::StderrCapture> driver_stderr;
  {
    std::unique_ptr<platform::ConsoleBackend> console;
    NoKeyboard no_keyboard(program);
    if (scripted) {
      console = std::make_unique<platform::VirtualConsole>(*bench, bench->Clock(), &out);
    } else if (options.without_terminal) {
      console = std::make_unique<platform::VirtualConsole>(no_keyboard, platform::CurrentClock(), &err);
    } else {
      if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return usage_error(program + " needs a terminal; for a run without one use --script FILE");
      }
      try {
        auto terminal = std::make_unique<platform::TerminalConsole>();
        // Ctrl+C unwinds, so that the record says where the run ended.
        if (recorder) terminal->EndSignalsAtWaits();
        if (run_bus.simulated) {
          terminal->SetNote(" SIMULATED BENCH - no instrument is connected (" + program + " --help) ");
          // The person at the simulated bench presses its buttons on the panel.
          // With the run's record beside it when the terminal has room for both.
          std::unique_ptr<platform::SidePanel> front = sim::FrontPanel(*terminal, *bench);
          if (front && recorder) {
            AttachWithRecordPanel(*terminal, std::move(front), *recorder);
          } else if (front) {
            terminal->AttachPanel(std::move(front));
          }
        } else {
          if (run_bus.name.rfind("native", 0) == 0) {
            // The library's report says the same for every cause; its own
            // line of the cause, under the PC's screen, tells which it was.
            driver_stderr.emplace();
            terminal->SetNoteSource([&driver_stderr] {
              std::string line = driver_stderr->CauseLine();
              return line.empty() ? line : " " + line + " ";
            });
          }
          // Beside the PC's screen, where the simulated bench has its panel.
          if (recorder) AttachRecordPanel(*terminal, *recorder);
        }
        console = std::move(terminal);
      } catch (const std::runtime_error& e) {
        return usage_error(e.what());
      }
    }
    // The keys the program takes go into the trace beside the bus calls.
    std::optional<platform::TraceConsole> traced_keys;
    if (trace) traced_keys.emplace(*console, *trace);
    platform::SetConsoleBackend(traced_keys ? &*traced_keys : console.get());
    try {
      body();
    } catch (const platform::ProgramEnded& end) {
      status = end.status;
      reason = end.reason;
    }
    platform::SetConsoleBackend(nullptr);
    if (recorder) recorder->OnChange(nullptr);
  }  // the terminal is given back here, before anything goes to standard error
  if (driver_stderr) {
    std::vector<std::string> lines = driver_stderr->Lines();
    driver_stderr.reset();
    for (const std::string& line : lines) err << program << ": the GPIB library said: " << line << "\n";
  }
  status = FinishRecording(recorder.get(), options, status, reason, err);
  results::SetRecorder(nullptr);
  if (!reason.empty()) err << program << ": " << reason << "\n";
  // Why the gateway could not be reached, beside the library's own report of it.
  if (std::optional<std::string> trouble = run_bus.backend->Trouble()) err << program << ": " << *trouble << "\n";
  // A trace that was cut must not pass for a whole one, whatever the run's end.
  std::optional<std::string> trace_failure = trace ? trace->Failure() : std::nullopt;
  if (trace_file && std::fclose(trace_file.release()) != 0 && !trace_failure) trace_failure = std::strerror(errno);
  if (trace_failure) {
    err << program << ": the trace file " << options.trace << " is incomplete: " << *trace_failure << "\n";
    return kTraceIncomplete;
  }
  return status;
}

}  // namespace app
