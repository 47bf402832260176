// What an instrument whose status byte never clears costs while the program
// waits for a bezel press: the oscilloscope answers every serial poll with
// 97 (a rejected command, service requested), the bus trace is written, and
// after the quiet time the run is stopped as Ctrl+C at the front panel stops
// it. Fails at 1% of one core or more, at more than 4 KiB of trace a second,
// or when the stop did not end the wait.
//
//   bench_stuck_status_byte [SECONDS]   quiet time (default 10)
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "bench/process_time.h"
#include "bench/wait_bench.h"
#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "platform/clock.h"
#include "platform/end_program.h"
#include "platform/gpib.h"
#include "platform/trace_bus.h"
#include "sim/bench.h"
#include "sim/instrument.h"
#include "sim/sim_bus.h"

namespace {

class StuckInstrument : public sim::Instrument {
 public:
  void Receive(const std::string&, double) override {}
  std::optional<std::string> Reply() override { return std::nullopt; }
  uint8_t SerialPoll() override {
    ++polls;
    return 97;
  }
  bool RequestingService() const override { return true; }
  void OperatorEvent(int) override {}
  long polls = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const double quiet = QuietSeconds(argc, argv, 10);
  if (quiet == 0) return 2;
  sim::Bench bench(sim::Timing::RealTime);
  auto stuck = std::make_unique<StuckInstrument>();
  StuckInstrument& scope = *stuck;
  bench.Place(1, std::move(stuck));
  sim::SimBus bus(bench);
  std::FILE* trace_file = std::tmpfile();
  platform::TraceBus trace(bus, trace_file);
  platform::SetClock(&bench.Time());
  platform::SetGpibBackend(&trace);
  checkout::ScopeDev = platform::ibfind("ZEBDEV1");

  std::optional<int> ended;
  double cpu_start = CpuSeconds();
  double wall_start = WallSeconds();
  std::thread person([&bench, quiet] {
    std::this_thread::sleep_for(std::chrono::duration<double>(quiet));
    bench.StopRun(130, "");
  });
  try {
    checkout::WaitBezel();
  } catch (const platform::ProgramEnded& end) {
    ended = end.status;
  }
  double cpu = CpuSeconds() - cpu_start;
  double wall = WallSeconds() - wall_start;
  person.join();
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  struct stat st {};
  fstat(fileno(trace_file), &st);
  std::fclose(trace_file);

  double percent = wall > 0 ? 100 * cpu / wall : 0;
  double bytes_per_second = wall > 0 ? static_cast<double>(st.st_size) / wall : 0;
  std::printf(
      "stuck_status_byte: status byte 97 on every poll for %g s: %.2f s wall, %.4f s CPU, %.3f%% of one "
      "core, %ld polls (%.1f a second), trace %.0f bytes a second\n",
      quiet, wall, cpu, percent, scope.polls, scope.polls / wall, bytes_per_second);
  if (ended != 130 || trace.Failure()) {
    std::printf("stuck_status_byte: FAILED, the stop did not end the wait\n");
    return 1;
  }
  if (percent >= 1 || bytes_per_second > 4096) {
    std::printf("stuck_status_byte: FAILED, 1%% of one core or 4 KiB of trace a second or more\n");
    return 1;
  }
  return 0;
}
