// What keeping the record costs a whole scripted checkout
// (bench/full_checkout.scn): the median wall time with --results against
// the median without, as a ratio and as the time it adds. Fails when the
// record adds 20 ms or more.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/console.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char folder[] = "/tmp/k9bench-XXXXXX";
  if (!mkdtemp(folder)) return 1;
  app::Options options;
  options.bus = "sim";
  options.script = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";
  std::vector<double> without, with;
  // Alternating, so that both see the same machine; the record goes into
  // one database that grows as a station's does.
  for (int run = 0; run < 30; ++run) {
    const bool recording = run % 2 == 1;
    options.results = recording ? std::string(folder) + "/results.db" : "";
    gpiblib::ResetLibrary();
    platform::ResetScreen();
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    int status = app::Run(options, "k9xx-checkout", app::Checkout, out, err);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      std::fprintf(stderr, "the scripted checkout ended with status %d: %s", status, err.str().c_str());
      return 1;
    }
    (recording ? with : without).push_back(wall);
  }
  std::system(("rm -rf " + std::string(folder)).c_str());
  const double a = Median(without), b = Median(with);
  std::printf(
      "   whole checkout with --results: %.1f ms against %.1f ms without (ratio %.2f, %.1f ms added; "
      "target < 20 ms)\n",
      b * 1e3, a * 1e3, b / a, (b - a) * 1e3);
  return b - a < 0.020 ? 0 : 1;
}
