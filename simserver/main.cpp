// k9xx-sim: the simulated bench served as a LAN/GPIB gateway (VXI-11), so
// that k9xx-checkout --bus vxi11://127.0.0.1/gpib0, or any VXI-11 client,
// works with it exactly as with a real gateway.
#include <getopt.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "app/checkout_state.h"
#include "app/options.h"
#include "platform/end_program.h"
#include "platform/terminal_console.h"
#include "platform/vxi11_portmapper.h"
#include "platform/vxi11_protocol.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/trace_to_scenario.h"
#include "sim/vxi11_server.h"

namespace {

const char kProgram[] = "k9xx-sim";

sim::Vxi11Server* running = nullptr;
volatile std::sig_atomic_t interrupted = 0;

void OnSignal(int signal) {
  if (signal == SIGINT) interrupted = 1;
  if (running) running->Stop();  // an atomic store and a write(): safe here
}

std::string Usage() {
  return std::string("usage: ") + kProgram + " [options]\n"
         "The simulated K9XX bench served as a LAN/GPIB gateway (VXI-11).\n"
         "\n"
         "  --listen ADDRESS    the IPv4 address to serve on (default 127.0.0.1)\n"
         "  --port N            the core channel's port (default: any free one,\n"
         "                      told by the portmapper)\n"
         "  --interface NAME    the gateway's GPIB interface (default gpib0)\n"
         "  --script FILE       a scenario: its bench, and its presses, events and\n"
         "                      off/on in virtual time (its keys belong to the PC\n"
         "                      and are left to k9xx-checkout --script)\n"
         "  --sim               the oscilloscope's front panel on this terminal, in\n"
         "                      real time: F1-F5 press its bezel buttons, F6 is\n"
         "                      MENU OFF, Ctrl+C ends k9xx-sim\n"
         "  --sim-model NAME    the oscilloscope's model (default K935B)\n"
         "  --sim-fault NAMES   make checks fail (comma-separated)\n"
         "  --no-portmapper     neither answer nor register with the portmapper\n"
         "  --no-interrupts     refuse the interrupt channel, as a gateway without one\n"
         "  --from-trace TRACE  serve nothing: turn the bus trace TRACE (of --trace)\n"
         "                      into a scenario that replays it\n"
         "  -o SCENARIO         the scenario's file for --from-trace (default: standard\n"
         "                      output)\n"
         "  -h, --help          this text\n"
         "      --version       the program's version\n"
         "\n"
         "Serving, it prints one line: \"k9xx-sim: serving INTERFACE on HOST:PORT\" and how\n"
         "the portmapper finds it (with --sim also under the panel, when there is a row\n"
         "for it). Exit status: 0 after SIGTERM, 130 after Ctrl+C,\n"
         "1 when it cannot serve (or the panel's terminal closes), 2 for a usage error,\n"
         "3 when a scenario's run ends.\n";
}

struct Options {
  sim::Vxi11Server::Config server;
  std::string script;
  bool panel = false;
  std::string model;
  std::vector<std::string> faults;
  bool portmapper = true;
  std::string from_trace;
  std::string output;
};

int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help' for more information.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  enum { kListen = 1000, kPort, kInterface, kScript, kSim, kSimModel, kSimFault, kNoPortmapper, kNoInterrupts,
         kHelp, kVersion, kFromTrace };
  static const option long_options[] = {
      {"listen", required_argument, nullptr, kListen},
      {"port", required_argument, nullptr, kPort},
      {"interface", required_argument, nullptr, kInterface},
      {"script", required_argument, nullptr, kScript},
      {"sim", no_argument, nullptr, kSim},
      {"sim-model", required_argument, nullptr, kSimModel},
      {"sim-fault", required_argument, nullptr, kSimFault},
      {"no-portmapper", no_argument, nullptr, kNoPortmapper},
      {"no-interrupts", no_argument, nullptr, kNoInterrupts},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {"from-trace", required_argument, nullptr, kFromTrace},
      {nullptr, 0, nullptr, 0},
  };
  Options o;
  opterr = 0;
  for (;;) {
    int c = getopt_long(argc, argv, ":ho:", long_options, nullptr);
    if (c == -1) break;
    std::string value = optarg ? optarg : "";
    switch (c) {
      case kListen:
        o.server.listen = value;
        break;
      case kPort:
        if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(value) > 65535) {
          return UsageError("--port needs a number from 0 to 65535");
        }
        o.server.port = static_cast<uint16_t>(std::stoi(value));
        break;
      case kInterface:
        if (value.empty() || value.find_first_of(", ") != std::string::npos) {
          return UsageError("--interface needs a name without commas or blanks");
        }
        o.server.interface = value;
        break;
      case kScript:
        o.script = value;
        break;
      case kSim:
        o.panel = true;
        break;
      case kSimModel:
        o.model = value;
        break;
      case kSimFault:
        for (const std::string& fault : app::SplitCommas(value)) o.faults.push_back(fault);
        break;
      case kNoPortmapper:
        o.portmapper = false;
        break;
      case kNoInterrupts:
        o.server.interrupts = false;
        break;
      case kFromTrace:
        o.from_trace = value;
        break;
      case 'o':
        o.output = value;
        break;
      case 'h':
      case kHelp:
        std::cout << Usage();
        return 0;
      case kVersion:
        std::cout << kProgram << " " << app::VersionText() << "\n";
        return 0;
      default: {
        std::string arg = optind - 1 < argc ? argv[optind - 1] : "";
        return UsageError(c == ':' ? "option " + arg + " needs a value" : "unknown option " + arg);
      }
    }
  }
  if (optind < argc) return UsageError(std::string("unexpected argument ") + argv[optind]);
  if (!o.script.empty() && o.panel) return UsageError("--script and --sim do not go together");
  if (!o.output.empty() && o.from_trace.empty()) return UsageError("-o goes with --from-trace");
  if (!o.from_trace.empty()) {
    return sim::ConvertTraceFile(o.from_trace, o.output.empty() ? "-" : o.output, std::cout, std::cerr);
  }
  if (o.panel && !(isatty(STDIN_FILENO) && isatty(STDOUT_FILENO))) {
    return UsageError("--sim needs a terminal: standard input and output are not one");
  }

  sim::Scenario scenario;
  try {
    if (!o.script.empty()) scenario = sim::LoadScenario(o.script);
    sim::ApplySimOptions(scenario, o.model, o.faults);
  } catch (const sim::ScenarioError& e) {
    return UsageError(e.what());
  }
  // Keys are typed at the PC, not at the gateway.
  std::erase_if(scenario.actions, [](const sim::Action& a) { return a.kind == sim::ActionKind::Key; });
  sim::Bench bench(o.script.empty() ? sim::Timing::RealTime : sim::Timing::Virtual);
  sim::Furnish(bench, scenario);

  int status = 0;
  bool registered = false;
  try {
    sim::Vxi11Server server(bench, o.server);
    std::string portmapper = "no portmapper";
    if (o.portmapper) {
      if (server.ServePortmapper()) {
        portmapper = "its own portmapper on port 111";
      } else if (platform::PortmapperSet(platform::vxi11::kCoreProgram, platform::vxi11::kVersion, server.Port(),
                                         2)) {
        registered = true;
        portmapper = "registered with the portmapper";
      } else {
        portmapper = "no portmapper (port 111 is taken and does not register us): clients must give the port";
      }
    }
    std::string serving = std::string(kProgram) + ": serving " + o.server.interface + " on " + o.server.listen +
                          ":" + std::to_string(server.Port());
    std::cout << serving << " (" << portmapper << ")" << std::endl;
    // The panel shares the server's thread and its wait: the terminal's
    // keys are one more descriptor in the server's poll set, and the bench
    // redraws it as the instrument changes, so nothing needs a lock.
    std::unique_ptr<platform::TerminalConsole> panel;
    bool terminal_closed = false;
    if (o.panel) {
      panel = std::make_unique<platform::TerminalConsole>();
      panel->AttachPanelAlone(bench);
      panel->SetNote(serving);
      server.Watch(panel->InputDescriptor(), [&] {
        if (panel->TakePanelKeys()) {
          server.Wake();  // the presses take effect at once
          return true;
        }
        // Nobody can press a button any more: serving on would be a
        // gateway without its operator.
        terminal_closed = true;
        server.Stop();
        return false;
      });
    }
    running = &server;
    // Set after the panel's own handlers: Ctrl+C (the way out its footer
    // names) stops the serving, so that the terminal is given back and the
    // portmapper forgets us before the end.
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::signal(SIGPIPE, SIG_IGN);
    try {
      server.Run();
    } catch (const platform::ProgramEnded& end) {
      status = end.status;
      if (!end.reason.empty()) std::cerr << kProgram << ": " << end.reason << "\n";
    }
    running = nullptr;
    panel.reset();  // the terminal is given back before anything more is said
    if (terminal_closed) {
      std::cerr << kProgram << ": the front panel's terminal has closed\n";
      status = 1;
    }
  } catch (const std::runtime_error& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    status = 1;
  }
  if (registered) platform::PortmapperSet(platform::vxi11::kCoreProgram, platform::vxi11::kVersion, 0, 2);
  if (interrupted && status == 0) status = 130;
  return status;
}
