#pragma once
// A simulated gateway (k9xx-sim's server) on its own thread, on 127.0.0.1
// and a free port, for tests of VXI-11 clients. Furnish the bench before
// Start; afterwards only the server's thread touches it (PersonAction and
// the server's thread-safe calls excepted).
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/end_program.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/vxi11_server.h"

struct Gateway {
  sim::Bench bench;
  sim::Vxi11Server server;
  std::thread thread;
  // How a scripted run on the gateway ended, once Run has returned that way.
  std::optional<platform::ProgramEnded> ended;

  explicit Gateway(sim::Timing timing = sim::Timing::Virtual, sim::Vxi11Server::Config config = {})
      : bench(timing), server(bench, std::move(config)) {}
  ~Gateway() { Stop(); }
  Gateway(const Gateway&) = delete;
  Gateway& operator=(const Gateway&) = delete;

  void Furnish(const std::string& scenario) { sim::Furnish(bench, sim::ParseScenario(scenario, "test")); }
  void Start() {
    thread = std::thread([this] {
      try {
        server.Run();
      } catch (const platform::ProgramEnded& end) {
        ended = end;
      }
    });
  }
  void Stop() {
    server.Stop();
    if (thread.joinable()) thread.join();
  }
  std::string Url() const { return "vxi11://127.0.0.1:" + std::to_string(server.Port()) + "/gpib0"; }
};
