#pragma once
// A simulated gateway (k9xx-sim's server) on its own thread, on 127.0.0.1
// and a free port, for tests of VXI-11 clients.
#include <string>

#include "served_bench.h"
#include "sim/vxi11_server.h"

struct Gateway : ServedBench<sim::Vxi11Server> {
  using ServedBench::ServedBench;
  std::string Url() const { return "vxi11://127.0.0.1:" + std::to_string(server.Port()) + "/gpib0"; }
};
