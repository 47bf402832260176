// k9xx-sim: the simulated bench served as a LAN/GPIB gateway (VXI-11), so
// that k9xx-checkout --bus vxi11://127.0.0.1/gpib0, or any VXI-11 client,
// works with it exactly as with a real gateway.
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <iostream>
#include <memory>
#include <string>

#include "platform/end_program.h"
#include "platform/guarded_main.h"
#include "platform/terminal_console.h"
#include "platform/version.h"
#include "platform/vxi11_portmapper.h"
#include "platform/vxi11_protocol.h"
#include "sim/bench.h"
#include "sim/prologix_server.h"
#include "sim/scenario.h"
#include "sim/terminal_panel.h"
#include "sim/trace_to_scenario.h"
#include "sim/vxi11_server.h"
#include "simserver/options.h"

namespace {

namespace v = platform::vxi11;

const char kProgram[] = "k9xx-sim";

// The server that is serving, gateway or adapter; none before and after.
sim::Vxi11Server* running = nullptr;
sim::PrologixServer* adapter_running = nullptr;
// The signal that ends the serving; 0: none yet.
volatile std::sig_atomic_t ended_by = 0;

void OnSignal(int signal) {
  if (!ended_by) ended_by = signal;
  // Each Stop is an atomic store and a write(): safe here.
  if (running) running->Stop();
  if (adapter_running) adapter_running->Stop();
}

// Every signal that ends the serving stops it, so that the terminal is
// given back and the portmapper forgets us before the end.
void CatchSignals() {
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) std::signal(signal, OnSignal);
  std::signal(SIGPIPE, SIG_IGN);
}

int UsageError(const std::string& message) {
  std::cerr << kProgram << ": " << message << "\nTry '" << kProgram << " --help' for more information.\n";
  return 2;
}

// How clients find the gateway, registering it with the portmapper where
// that is the way (`registered`: it must be unregistered at the end).
std::string Announce(sim::Vxi11Server& server, const simserver::Options& o, bool& registered) {
  const std::string port = std::to_string(server.Port());
  const std::string give =
      "clients must give the port: vxi11://" + o.server.listen + ":" + port + "/" + o.server.interface;
  if (!o.portmapper) return "no portmapper: " + give;
  if (server.ServePortmapper()) return "its own portmapper on port 111";
  platform::Registration r = platform::PortmapperRegister(v::kCoreProgram, v::kVersion, server.Port(), 2);
  const std::string other = std::to_string(r.other_port);
  switch (r.outcome) {
    case platform::Registration::Registered:
      registered = true;
      if (r.other_port) return "registered with the portmapper, replacing a dead gateway's entry for port " + other;
      return "registered with the portmapper";
    case platform::Registration::HeldByAnother:
      return "no portmapper for us: it sends clients to another gateway, at port " + other + "; " + give;
    case platform::Registration::Refused:
      return "no portmapper for us: it does not register us (rpcinfo -d " + std::to_string(v::kCoreProgram) +
             " 1 removes a stale entry); " + give;
    case platform::Registration::NoPortmapper:
      break;
  }
  return "no portmapper (port 111 is taken and does not register us): " + give;
}

// The front panel shares the server's thread and its wait: the terminal's
// keys are one more descriptor in the server's poll set, and the bench
// redraws it as the instrument changes, so nothing needs a lock.
template <typename Server>
std::unique_ptr<platform::TerminalConsole> OpenPanel(Server& server, sim::Bench& bench, const std::string& note,
                                                     bool& terminal_closed) {
  auto panel = std::make_unique<platform::TerminalConsole>();
  sim::AttachFrontPanelAlone(*panel, bench);
  panel->SetNote(note);
  platform::TerminalConsole* terminal = panel.get();
  server.Watch(terminal->InputDescriptor(), [&server, terminal, &terminal_closed] {
    if (terminal->TakePanelKeys()) {
      server.Wake();  // the presses take effect at once
      return true;
    }
    // Nobody can press a button any more: serving on would be a gateway
    // without its operator.
    terminal_closed = true;
    server.Stop();
    return false;
  });
  return panel;
}

// Tells `line`, then serves with the front panel where asked until a signal,
// the panel's end or the end of a scripted run; the status. `running` is
// where the signals find the server.
template <typename Server>
int ServeUntilEnd(Server& server, Server*& running_server, sim::Bench& bench, const simserver::Options& o,
                  const std::string& line) {
  std::cout << line << std::endl;
  bool terminal_closed = false;
  std::unique_ptr<platform::TerminalConsole> panel;
  if (o.panel) {
    panel = OpenPanel(server, bench, line, terminal_closed);
    CatchSignals();  // again, over the terminal's own handlers: Ctrl+C is the way out its footer names
  }
  running_server = &server;
  if (ended_by) server.Stop();  // a signal before the serving began
  int status = 0;
  try {
    server.Run();
  } catch (const platform::ProgramEnded& end) {
    status = end.status;
    if (!end.reason.empty()) std::cerr << kProgram << ": " << end.reason << "\n";
  }
  running_server = nullptr;
  panel.reset();  // the terminal is given back before anything more is said
  if (terminal_closed) {
    std::cerr << kProgram << ": the front panel's terminal has closed\n";
    status = 1;
  }
  return status;
}

// The simulated adapter in place of the gateway: the same bench, the same
// front panel, the same ends.
int ServeAdapter(sim::Bench& bench, const simserver::Options& o) {
  try {
    sim::PrologixServer server(bench, *o.prologix);
    const std::string where = o.prologix->line == sim::PrologixServer::Line::Pty
                                  ? server.PtyPath()
                                  : o.prologix->listen + ":" + std::to_string(server.Port());
    return ServeUntilEnd(server, adapter_running, bench, o,
                         std::string(kProgram) + ": serving a " + o.prologix->adapter.dialect.name + " adapter on " +
                             where + " (--bus " + server.Bus() + ")");
  } catch (const std::runtime_error& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    return 1;
  }
}

// Serves until a signal, the panel's end or the end of a scripted run; the status.
int Serve(sim::Bench& bench, const simserver::Options& o) {
  int status = 0;
  bool registered = false;
  try {
    sim::Vxi11Server server(bench, o.server);
    status = ServeUntilEnd(server, running, bench, o,
                           std::string(kProgram) + ": serving " + o.server.interface + " on " + o.server.listen + ":" +
                               std::to_string(server.Port()) + " (" + Announce(server, o, registered) + ")");
  } catch (const std::runtime_error& e) {
    std::cerr << kProgram << ": " << e.what() << "\n";
    status = 1;
  }
  if (registered) platform::PortmapperSet(v::kCoreProgram, v::kVersion, 0, 2);
  return status;
}

int Main(int argc, char** argv) {
  simserver::ParsedOptions parsed = simserver::ParseOptions(argc, argv);
  if (parsed.error) return UsageError(*parsed.error);
  const simserver::Options& o = parsed.options;
  if (o.help) {
    std::cout << simserver::Usage(kProgram);
    return 0;
  }
  if (o.version) {
    std::cout << platform::VersionLine(kProgram) << "\n";
    return 0;
  }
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
    scenario.manual_bench = o.manual_bench;
  } catch (const sim::ScenarioError& e) {
    return UsageError(e.what());
  }
  // Keys are typed at the PC, not at the gateway.
  std::erase_if(scenario.actions, [](const sim::Action& a) { return a.kind == sim::ActionKind::Key; });
  sim::Bench bench(o.script.empty() ? sim::Timing::RealTime : sim::Timing::Virtual);
  sim::Furnish(bench, std::move(scenario));
  CatchSignals();  // before the registration, which a signal must not leave behind
  int status = o.prologix ? ServeAdapter(bench, o) : Serve(bench, o);
  if (status == 0 && ended_by == SIGINT) return 130;
  if (status == 0 && (ended_by == SIGHUP || ended_by == SIGQUIT)) return 128 + ended_by;
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  return platform::GuardedMain(
      kProgram, [&] { return Main(argc, argv); }, std::cerr);
}
