// The whole scripted checkout (bench/full_checkout.scn) through the
// simulated Prologix-style adapter, on TCP and on a pseudo-terminal,
// beside the same run on the simulated bus: wall time of each (the median
// of several runs). Fails when a run through the adapter does not end
// with QUIT, or takes ten times the simulated bus's time and more than 1 s.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "platform/end_program.h"
#include "sim/bench.h"
#include "sim/prologix_server.h"
#include "sim/scenario.h"

namespace {

constexpr int kRuns = 9;

// One run of the checkout on `bus` (empty: the simulated bus); its wall time, or < 0 when it failed.
double RunOnce(const std::string& script, const std::string& bus) {
  app::Options options;
  options.bus = bus.empty() ? "sim" : bus;
  options.script = script;
  gpiblib::ResetLibrary();
  platform::ResetScreen();
  std::ostringstream out, err;
  const auto start = std::chrono::steady_clock::now();
  const int status = app::Run(options, "k9xx-checkout", app::Checkout, out, err);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (status != 0) {
    std::fprintf(stderr, "the checkout on %s ended with status %d: %s", options.bus.c_str(), status, err.str().c_str());
    return -1;
  }
  return wall;
}

// The same run through a fresh simulated adapter with the scenario's bench.
double ThroughAdapter(const std::string& script, sim::PrologixServer::Line line) {
  sim::Scenario scenario = sim::LoadScenario(script);
  std::erase_if(scenario.actions, [](const sim::Action& a) { return a.kind == sim::ActionKind::Key; });
  sim::Bench bench(sim::Timing::Virtual);
  sim::Furnish(bench, scenario);
  sim::PrologixServer::Config config;
  config.line = line;
  sim::PrologixServer server(bench, config);
  std::thread adapter([&server] {
    try {
      server.Run();
    } catch (const platform::ProgramEnded&) {
    }
  });
  const double wall = RunOnce(script, server.Bus());
  server.Stop();
  adapter.join();
  return wall;
}

double Median(std::vector<double> walls) {
  std::sort(walls.begin(), walls.end());
  return walls[walls.size() / 2];
}

}  // namespace

int main() {
  const std::string script = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";
  std::vector<double> direct, tcp, pty;
  for (int run = 0; run < kRuns; ++run) {
    direct.push_back(RunOnce(script, ""));
    tcp.push_back(ThroughAdapter(script, sim::PrologixServer::Line::Tcp));
    pty.push_back(ThroughAdapter(script, sim::PrologixServer::Line::Pty));
  }
  for (const auto* walls : {&direct, &tcp, &pty}) {
    if (std::any_of(walls->begin(), walls->end(), [](double w) { return w < 0; })) return 1;
  }
  const double d = Median(direct), t = Median(tcp), p = Median(pty);
  std::printf(
      "   whole scripted checkout: %.1f ms on the simulated bus, %.1f ms through the adapter on TCP (%.1fx), "
      "%.1f ms on a pty (%.1fx); medians of %d\n",
      d * 1e3, t * 1e3, t / d, p * 1e3, p / d, kRuns);
  auto ok = [d](double w) { return w < 10 * d || w < 1; };
  return ok(t) && ok(p) ? 0 : 1;
}
