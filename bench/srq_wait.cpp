// How much of one processor core the simulated bench uses while the program
// waits for a service request that does not come: an untimed wait that a
// person's press ends after the quiet time, then a timed wait of 10 s
// (time-out code 13) that runs out. Waiting must block, not spin: the run
// fails at 1% of a core or more.
//
//   bench_srq_wait [SECONDS]   quiet time of the untimed wait (default 10)
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <thread>

#include "bench/process_time.h"
#include "bench/wait_bench.h"
#include "platform/clock.h"
#include "platform/gpib.h"
#include "sim/bench.h"
#include "sim/sim_bus.h"
#include "sim/simple_instrument.h"

namespace {

struct Measured {
  double cpu;
  double wall;
  double Percent() const { return wall > 0 ? 100 * cpu / wall : 0; }
};

template <typename F>
Measured Measure(F&& body) {
  double cpu = CpuSeconds();
  double wall = WallSeconds();
  body();
  return Measured{CpuSeconds() - cpu, WallSeconds() - wall};
}

bool Report(const char* what, const Measured& m, int16_t status, int expected_bit) {
  bool ok = (status & expected_bit) != 0;
  std::printf("%-34s wall %6.2f s  cpu %7.4f s  %6.3f%% of one core%s\n", what, m.wall, m.cpu, m.Percent(),
              ok ? "" : "  (ended wrongly)");
  return ok && m.Percent() < 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  const double quiet = QuietSeconds(argc, argv, 10);
  if (quiet == 0) return 2;
  sim::Bench bench(sim::Timing::RealTime);
  bench.Place(1, std::make_unique<sim::SimpleInstrument>("DSO/K935B,CF:91.1CT,FV:v2.1"));
  sim::SimBus bus(bench);
  platform::SetClock(&bench.Time());
  platform::SetGpibBackend(&bus);
  int16_t ud = platform::ibfind("ZEBDEV1");

  int16_t untimed_status = 0;
  Measured untimed = Measure([&] {
    std::thread person([&] {
      std::this_thread::sleep_for(std::chrono::duration<double>(quiet));
      bench.PersonAction(sim::Action{sim::ActionKind::Press, 1, "", std::nullopt, 0});
    });
    untimed_status = platform::ibwait(ud, platform::RQS);
    person.join();
  });
  uint8_t stb = 0;
  platform::ibrsp(ud, stb);

  int16_t timed_status = 0;
  Measured timed = Measure([&] {
    platform::ibtmo(ud, 13);
    timed_status = platform::ibwait(ud, platform::TIMO | platform::RQS);
  });

  bool ok = Report("untimed RQS wait, press at the end", untimed, untimed_status, platform::RQS);
  ok = Report("timed RQS wait, 10 s time-out", timed, timed_status, platform::TIMO) && ok;
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  return ok ? 0 : 1;
}
