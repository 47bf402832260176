// How much of one processor core the program uses while it waits, through
// a Prologix-style adapter, for a bezel press: the simulated adapter on
// TCP in real time, the program in its untimed wait for a service request,
// looking at the SRQ line, and nothing pressed until the quiet time is
// over. The waiting thread's own processor time is what a real adapter
// costs the PC (the simulated adapter's thread stands for the adapter's
// own processor). Fails at 0.1 % of one core or more, at more than 20
// looks a second, and when the press did not end the wait.
//
//   bench_adapter_wait [SECONDS]   quiet time (default 10)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>

#include "bench/process_time.h"
#include "bench/wait_bench.h"
#include "platform/clock.h"
#include "platform/gpib.h"
#include "platform/prologix_bus.h"
#include "sim/bench.h"
#include "sim/oscilloscope.h"
#include "sim/prologix_server.h"

namespace {

}  // namespace

int main(int argc, char** argv) {
  const double quiet = QuietSeconds(argc, argv, 10);
  if (quiet == 0) return 2;
  sim::Bench bench(sim::Timing::RealTime);
  bench.Place(1, std::make_unique<sim::Oscilloscope>());
  sim::PrologixServer server(bench, sim::PrologixServer::Config{});
  std::thread adapter([&server] { server.Run(); });

  platform::RealClock clock;
  platform::SetClock(&clock);
  std::string error;
  platform::PrologixBus bus(*platform::ParsePrologixAddress(server.Bus(), error), platform::DefaultGpibConf());
  platform::SetGpibBackend(&bus);
  int16_t ud = platform::ibfind("ZEBDEV1");
  platform::ibfind("GPIB0");
  platform::ibwrt(ud, "MESS CLR,13:\"       *** K9XX DSO CHECKOUT ***\"");

  const double cpu_start = ThreadCpuSeconds();
  const double process_start = CpuSeconds();
  const double wall_start = WallSeconds();
  const long polls_start = bus.SrqPolls();
  std::thread person([&bench, &server, quiet] {
    std::this_thread::sleep_for(std::chrono::duration<double>(quiet));
    sim::Action press;
    press.kind = sim::ActionKind::Press;
    press.code = 1;
    bench.PersonAction(press);
    server.Wake();
  });
  const int16_t status = platform::ibwait(ud, platform::RQS);
  const double cpu = ThreadCpuSeconds() - cpu_start;
  const double process = CpuSeconds() - process_start;
  const double wall = WallSeconds() - wall_start;
  const double polls = static_cast<double>(bus.SrqPolls() - polls_start) / wall;
  person.join();
  server.Stop();
  adapter.join();

  const double share = 100 * cpu / wall;
  std::printf(
      "   wait for a press through the adapter: %.4f %% of a core over %.1f s (%.1f looks at SRQ a second; "
      "the process with the simulated adapter: %.3f %%)\n",
      share, wall, polls, 100 * process / wall);
  if (!(status & platform::RQS)) {
    std::fprintf(stderr, "the press did not end the wait (ibsta %d)\n", status);
    return 1;
  }
  return share < 0.1 && polls <= 20 ? 0 : 1;
}
