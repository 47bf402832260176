// What the front panel costs while a waveform is shown: a manual bench's
// front panel and bench view on a terminal, the LV 215 on both channels and
// the sum trace drawn (the common mode check's screen). Measures one
// redraw of the whole terminal (the display area computed and drawn), and
// the processor time of an untimed wait for a bezel press with the
// waveform on the screen. Fails at 2 ms a redraw or more, or at 0.1 % of
// one core or more while idle.
//
//   bench_panel_redraw [SECONDS]   quiet time of the idle wait (default 5)
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "bench/process_time.h"
#include "bench/wait_bench.h"
#include "platform/clock.h"
#include "platform/gpib.h"
#include "platform/terminal_console.h"
#include "sim/bench.h"
#include "sim/oscilloscope.h"
#include "sim/scenario.h"
#include "sim/screen_picture.h"
#include "sim/sim_bus.h"
#include "sim/terminal_panel.h"

namespace {

constexpr int kRedraws = 2000;

struct Figures {
  double display_wall = 0;
  double redraw_wall = 0;
  double redraw_cpu = 0;
  // The idle wait for a press.
  double cpu = 0;
  double wall = 0;
  int16_t status = 0;
};

// A manual bench with the LV 215 on both channels.
sim::Oscilloscope& FurnishBench(sim::Bench& bench) {
  sim::Scenario scenario = sim::ParseScenario(
      "connect LV215 CH1\nconnect LV215 CH2\nset LV215 amplitude 250mV\nset LV215 frequency 50MHz\n", "bench");
  scenario.manual_bench = true;
  std::deque<sim::Action> changes;
  changes.swap(scenario.actions);
  sim::Oscilloscope& scope = sim::Furnish(bench, scenario);
  for (const sim::Action& change : changes) bench.Sources().Apply(*change.change);
  return scope;
}

// The sum trace on the front panel of a terminal on `slave`: the display
// area, the whole redraw, and a wait that a press of F1 on `master` ends
// after `quiet` seconds.
Figures Measure(int master, int slave, double quiet, sim::Bench& bench, sim::Oscilloscope& scope) {
  Figures f;
  platform::TerminalConsole console(slave, slave, "xterm-256color", false);
  sim::AttachFrontPanel(console, bench);
  int16_t ud = platform::ibfind("ZEBDEV1");
  platform::ibwrt(ud, "VMO CH1:OFF,ADD;CH1 VOL:.05,INV;CH2 VOL:.05,INV:OFF;HOR ASEC:20E-9;MESS CLR");
  platform::ibwrt(ud, "MESS 11:\"    TESTING CH1 INVERTED, CH2 NORMAL\";VMO CH1;VMO CH2");

  double start = WallSeconds();
  for (int i = 0; i < kRedraws; ++i) sim::DisplayArea(scope);
  f.display_wall = (WallSeconds() - start) / kRedraws;

  double cpu_start = CpuSeconds();
  start = WallSeconds();
  for (int i = 0; i < kRedraws; ++i) console.PanelChanged(false);
  f.redraw_wall = (WallSeconds() - start) / kRedraws;
  f.redraw_cpu = (CpuSeconds() - cpu_start) / kRedraws;

  cpu_start = CpuSeconds();
  start = WallSeconds();
  std::thread person([master, quiet] {
    std::this_thread::sleep_for(std::chrono::duration<double>(quiet));
    if (write(master, "\x1bOP", 3) != 3) std::perror("panel_redraw: F1");
  });
  f.status = platform::ibwait(ud, platform::RQS);
  f.cpu = CpuSeconds() - cpu_start;
  f.wall = WallSeconds() - start;
  person.join();
  return f;
}

// The figures against their goals; 1 when one was missed.
int Report(const Figures& f, double quiet, const sim::Oscilloscope& scope) {
  const double percent = f.wall > 0 ? 100 * f.cpu / f.wall : 0;
  std::printf(
      "panel_redraw: display area %.3f ms; whole redraw with a waveform %.3f ms wall, %.3f ms CPU (%d redraws)\n",
      f.display_wall * 1e3, f.redraw_wall * 1e3, f.redraw_cpu * 1e3, kRedraws);
  std::printf("panel_redraw: idle with the waveform shown, %g s: %.4f s CPU, %.4f%% of one core\n", quiet, f.cpu,
              percent);
  int failed = 0;
  if (!(f.status & platform::RQS) || scope.EventRegister() != 450 || f.wall < quiet - 0.5) {
    std::printf("panel_redraw: FAILED, the press of F1 did not end the wait\n");
    failed = 1;
  }
  if (f.redraw_wall >= 2e-3) {
    std::printf("panel_redraw: FAILED, a redraw takes 2 ms or more\n");
    failed = 1;
  }
  if (percent >= 0.1) {
    std::printf("panel_redraw: FAILED, 0.1%% of one core or more while idle\n");
    failed = 1;
  }
  return failed;
}

}  // namespace

int main(int argc, char** argv) {
  const double quiet = QuietSeconds(argc, argv, 5);
  if (quiet == 0) return 2;
  DrainedTerminal terminal;
  if (!terminal.Open(30, 180, "panel_redraw")) return 2;
  const int master = terminal.master;
  const int slave = terminal.slave;

  sim::Bench bench(sim::Timing::RealTime);
  sim::Oscilloscope& scope = FurnishBench(bench);
  sim::SimBus bus(bench);
  platform::SetClock(&bench.Time());
  platform::SetGpibBackend(&bus);
  const Figures figures = Measure(master, slave, quiet, bench, scope);
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  terminal.Close();
  return Report(figures, quiet, scope);
}
