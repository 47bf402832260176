// How much of one processor core an interactive simulated run uses while it
// waits for a bezel press: the front panel drawn beside the PC's screen on
// a terminal, the program in its untimed wait for a service request, and
// nothing pressed until F1 comes after the quiet time. Fails at 1% of one
// core or more, and when the press did not end the wait.
//
//   bench_bezel_wait [SECONDS]   quiet time (default 10)
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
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
#include "platform/terminal_console.h"
#include "sim/bench.h"
#include "sim/oscilloscope.h"
#include "sim/sim_bus.h"
#include "sim/terminal_panel.h"

int main(int argc, char** argv) {
  const double quiet = QuietSeconds(argc, argv, 10);
  if (quiet == 0) return 2;
  DrainedTerminal terminal;
  if (!terminal.Open(30, 130, "bezel_wait")) return 2;
  const int master = terminal.master;
  const int slave = terminal.slave;

  sim::Bench bench(sim::Timing::RealTime);
  auto scope = std::make_unique<sim::Oscilloscope>();
  sim::Oscilloscope& oscilloscope = *scope;
  bench.Place(1, std::move(scope));
  sim::SimBus bus(bench);
  platform::SetClock(&bench.Time());
  platform::SetGpibBackend(&bus);

  double cpu = 0;
  double wall = 0;
  int16_t status = 0;
  {
    platform::TerminalConsole console(slave, slave, "xterm-256color", false);
    sim::AttachFrontPanel(console, bench);
    int16_t ud = platform::ibfind("ZEBDEV1");
    platform::ibwrt(ud, "MESS CLR,13:\"       *** K9XX DSO CHECKOUT ***\"");
    platform::ibwrt(ud, "MESS 2:\"  ATTEN   POS     SAMPL   PAGE    QUIT\"");
    platform::ibwrt(ud, "MESS 1:\"  COMP   EFFECT   SKEW    TWO\"");
    double cpu_start = CpuSeconds();
    double wall_start = WallSeconds();
    std::thread person([master, quiet] {
      std::this_thread::sleep_for(std::chrono::duration<double>(quiet));
      if (write(master, "\x1bOP", 3) != 3) std::perror("bezel_wait: F1");
    });
    status = platform::ibwait(ud, platform::RQS);
    cpu = CpuSeconds() - cpu_start;
    wall = WallSeconds() - wall_start;
    person.join();
  }
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  terminal.Close();

  double percent = wall > 0 ? 100 * cpu / wall : 0;
  bool pressed = (status & platform::RQS) && oscilloscope.EventRegister() == 450;
  std::printf(
      "bezel_wait: untimed bezel wait, panel shown, F1 after %g s: %.2f s wall, %.4f s CPU, %.3f%% of one core\n",
      quiet, wall, cpu, percent);
  if (!pressed || wall < quiet - 0.5) {
    std::printf("bezel_wait: FAILED, the press of F1 did not end the wait\n");
    return 1;
  }
  if (percent >= 1) {
    std::printf("bezel_wait: FAILED, 1%% of one core or more\n");
    return 1;
  }
  return 0;
}
