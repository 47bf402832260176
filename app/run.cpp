#include "app/run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib_backend.h"
#include "platform/native_bus.h"
#include "platform/terminal_console.h"
#include "platform/trace_bus.h"
#include "platform/trace_console.h"
#include "platform/virtual_console.h"
#include "platform/vxi11_bus.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"
#include "sim/terminal_panel.h"

namespace app {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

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

int Run(const Options& options, const std::string& program, const std::function<void()>& body,
        std::ostream& out, std::ostream& err) {
  auto usage_error = [&](const std::string& message) {
    err << program << ": " << message << "\n";
    return 2;
  };
  Detach detach;
  // Without --bus the system's GPIB library is used when one loads.
  std::unique_ptr<platform::NativeBus> native;
  if (options.bus == "native" || options.bus.empty()) {
    std::string why;
    native = platform::NativeBus::Load(
        options.gpib_lib.empty() ? platform::kNativeLibraries : std::vector<std::string>{options.gpib_lib}, why);
    if (!native && options.bus == "native") {
      return usage_error("no GPIB library could be loaded (" + why +
                         "); name one with --gpib-lib PATH, or use --bus sim for the simulated bench");
    }
  }
  if (native && !options.gpib_conf.empty()) {
    // The Linux GPIB driver's library reads the file that IB_CONFIG names
    // in place of /etc/gpib.conf; the vendor's has no such setting.
    if (native->Family() != platform::DriverFamily::LinuxGpib) {
      return usage_error("--gpib-conf is for the Linux GPIB driver's library; " + native->Library() +
                         " reads the vendor's own configuration");
    }
    try {
      platform::LoadGpibConf(options.gpib_conf);  // its mistakes told here, by file and line
    } catch (const platform::GpibConfError& e) {
      return usage_error(e.what());
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(options.gpib_conf, error);
    setenv("IB_CONFIG", path.c_str(), 1);
  }
  const bool scripted = !options.script.empty();
  const bool gateway = options.bus.rfind("vxi11://", 0) == 0;

  std::unique_ptr<platform::Vxi11Bus> vxi11_bus;
  if (gateway) {
    std::string problem;
    std::optional<platform::Vxi11Address> address = platform::ParseVxi11Address(options.bus, problem);
    if (!address) return usage_error(problem);
    try {
      platform::GpibConf conf =
          options.gpib_conf.empty() ? platform::DefaultGpibConf() : platform::LoadGpibConf(options.gpib_conf);
      vxi11_bus = std::make_unique<platform::Vxi11Bus>(*address, conf);
    } catch (const platform::GpibConfError& e) {
      return usage_error(e.what());
    }
  }

  sim::Scenario scenario;
  try {
    if (scripted) scenario = sim::LoadScenario(options.script);
    sim::ApplySimOptions(scenario, options.sim_model, options.sim_faults);
  } catch (const sim::ScenarioError& e) {
    return usage_error(e.what());
  }
  // Through a gateway the bench here only types the scenario's keys; its
  // presses are k9xx-sim's.
  if (gateway) std::erase_if(scenario.actions, [](const sim::Action& a) { return a.kind != sim::ActionKind::Key; });
  sim::Bench bench(scripted ? sim::Timing::Virtual : sim::Timing::RealTime);
  sim::Furnish(bench, scenario);
  platform::SetClock(&bench.Time());
  sim::SimBus sim_bus(bench);
  platform::GpibBackend* bus = &sim_bus;
  if (gateway) bus = vxi11_bus.get();
  if (native) bus = native.get();
  const bool simulated = bus == &sim_bus;

  std::unique_ptr<std::FILE, FileCloser> trace_file;
  std::optional<platform::TraceBus> trace;
  if (!options.trace.empty()) {
    // Opening the trace empties it: it may not be one of the run's inputs.
    for (const auto& [option, input] : {std::pair{"--script", &options.script}, std::pair{"--gpib-conf", &options.gpib_conf},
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
    std::string bus_name = simulated ? "sim" : gateway ? options.bus : "native " + native->Library();
    trace->Start(program, K9_VERSION, bus_name);
    // The first record shows at once whether the file takes any writes.
    if (trace->Failure()) return usage_error("cannot write the trace file " + options.trace + ": " + *trace->Failure());
    bus = &*trace;
  }
  platform::SetGpibBackend(bus);
  platform::SetCommandLine(options.command_line);

  int status = 0;
  std::string reason;
  {
    std::unique_ptr<platform::ConsoleBackend> console;
    if (scripted) {
      console = std::make_unique<platform::VirtualConsole>(bench, bench.Clock(), &out);
    } else {
      if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        return usage_error(program + " needs a terminal; for a run without one use --script FILE");
      }
      try {
        auto terminal = std::make_unique<platform::TerminalConsole>();
        if (simulated) {
          terminal->SetNote(" SIMULATED BENCH - no instrument is connected (" + program + " --help) ");
          // The person at the simulated bench presses its buttons on the panel.
          sim::AttachFrontPanel(*terminal, bench);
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
  }  // the terminal is given back here, before anything goes to standard error
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  if (!reason.empty()) err << program << ": " << reason << "\n";
  // Why the gateway could not be reached, beside the library's own report of it.
  if (vxi11_bus && vxi11_bus->Trouble()) err << program << ": " << *vxi11_bus->Trouble() << "\n";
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
