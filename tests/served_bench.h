#pragma once
// A simulated bench served by one of k9xx-sim's servers (the gateway, the
// adapter) on its own thread. Furnish the bench before Start; afterwards
// only the server's thread touches it (PersonAction and the server's
// thread-safe calls excepted).
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/end_program.h"
#include "sim/bench.h"
#include "sim/scenario.h"

template <typename Server>
struct ServedBench {
  sim::Bench bench;
  Server server;
  std::thread thread;
  // How a scripted run on the server ended, once Run has returned that way.
  std::optional<platform::ProgramEnded> ended;

  explicit ServedBench(sim::Timing timing = sim::Timing::Virtual, typename Server::Config config = {})
      : bench(timing), server(bench, std::move(config)) {}
  ~ServedBench() { Stop(); }
  ServedBench(const ServedBench&) = delete;
  ServedBench& operator=(const ServedBench&) = delete;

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
};
