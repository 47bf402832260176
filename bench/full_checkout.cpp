// A scripted run of all eleven procedures from the menu to QUIT
// (bench/full_checkout.scn): its wall time and the virtual time it covers.
// Fails when the median run takes 0.2 s of wall time or more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/clock.h"
#include "platform/console.h"

int main() {
  const std::string script = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";
  app::Options options;
  options.bus = "sim";
  options.script = script;
  double virtual_seconds = 0;
  // The body notes the virtual clock as QUIT ends the program.
  auto body = [&] {
    try {
      app::Checkout();
    } catch (...) {
      virtual_seconds = platform::Now();
      throw;
    }
  };
  std::vector<double> walls;
  for (int run = 0; run < 15; ++run) {
    gpiblib::ResetLibrary();
    platform::ResetScreen();
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    int status = app::Run(options, "k9xx-checkout", body, out, err);
    walls.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    if (status != 0) {
      std::fprintf(stderr, "the scripted checkout ended with status %d: %s", status, err.str().c_str());
      return 1;
    }
  }
  std::sort(walls.begin(), walls.end());
  const double median = walls[walls.size() / 2];
  std::printf("   whole checkout: %.1f ms of wall time (median of %zu, fastest %.1f ms) for %.1f s of virtual time\n",
              median * 1e3, walls.size(), walls.front() * 1e3, virtual_seconds);
  return median < 0.2 ? 0 : 1;
}
