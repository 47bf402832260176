#pragma once
// A simulated Prologix-style adapter (k9xx-sim's) on its own thread, on
// 127.0.0.1 and a free port or on a pseudo-terminal, for tests of the
// adapter bus.
#include <string>

#include "served_bench.h"
#include "sim/prologix_server.h"

using AdapterSim = ServedBench<sim::PrologixServer>;

// A config of the given dialect ("prologix", "ar488") on TCP or a pseudo-terminal.
inline sim::PrologixServer::Config AdapterConfig(const std::string& dialect, bool pty = false,
                                                 bool device_mode = false) {
  sim::PrologixServer::Config config;
  config.adapter.dialect = *sim::DialectNamed(dialect);
  config.adapter.device_mode = device_mode;
  config.line = pty ? sim::PrologixServer::Line::Pty : sim::PrologixServer::Line::Tcp;
  return config;
}
