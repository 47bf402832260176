#pragma once
// The command line of k9xx-sim.
#include <optional>
#include <string>
#include <vector>

#include "sim/prologix_server.h"
#include "sim/vxi11_server.h"

namespace simserver {

struct Options {
  sim::Vxi11Server::Config server;
  // --prologix tcp:PORT|pty: the simulated adapter in place of the gateway.
  std::optional<sim::PrologixServer::Config> prologix;
  std::string script;
  // --sim: the oscilloscope's front panel on this terminal.
  bool panel = false;
  std::string model;
  std::vector<std::string> faults;
  // --bench manual: the oscilloscope measures what the sources and cables give.
  bool manual_bench = false;
  bool portmapper = true;
  // --from-trace TRACE [-o SCENARIO]: convert, serve nothing.
  std::string from_trace;
  std::string output;
  bool help = false;
  bool version = false;
  // --prologix-dialect, --prologix-device-mode (as given).
  std::string dialect;
  bool device_mode = false;
};

struct ParsedOptions {
  Options options;
  // Set when the line is not understood: what to tell the user.
  std::optional<std::string> error;
};

ParsedOptions ParseOptions(int argc, char** argv);
std::string Usage(const std::string& program);

}  // namespace simserver
