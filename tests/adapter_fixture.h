#pragma once
// A simulated Prologix-style adapter (k9xx-sim's) on its own thread, on
// 127.0.0.1 and a free port or on a pseudo-terminal, for tests of the
// adapter bus. Furnish the bench before Start; afterwards only the
// server's thread touches it.
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "platform/end_program.h"
#include "sim/bench.h"
#include "sim/prologix_server.h"
#include "sim/scenario.h"

struct AdapterSim {
  sim::Bench bench;
  sim::PrologixServer server;
  std::thread thread;
  std::optional<platform::ProgramEnded> ended;

  explicit AdapterSim(sim::Timing timing = sim::Timing::Virtual, sim::PrologixServer::Config config = {})
      : bench(timing), server(bench, std::move(config)) {}
  ~AdapterSim() { Stop(); }
  AdapterSim(const AdapterSim&) = delete;
  AdapterSim& operator=(const AdapterSim&) = delete;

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

// A config of the given dialect ("prologix", "ar488") on TCP or a pseudo-terminal.
inline sim::PrologixServer::Config AdapterConfig(const std::string& dialect, bool pty = false,
                                                 bool device_mode = false) {
  sim::PrologixServer::Config config;
  config.adapter.dialect = *sim::DialectNamed(dialect);
  config.adapter.device_mode = device_mode;
  config.line = pty ? sim::PrologixServer::Line::Pty : sim::PrologixServer::Line::Tcp;
  return config;
}
