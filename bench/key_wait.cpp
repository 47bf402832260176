// Waiting for a key must cost no processor time: WaitKey(10) on a terminal
// where nothing is typed, against the process's CPU time. Fails at 1% of one
// core or more, and when the wait did not last its 10 s.
#include <pty.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "bench/process_time.h"
#include "platform/screen.h"
#include "platform/terminal_console.h"

int main() {
  constexpr double kWait = 10;
  int master = -1;
  int slave = -1;
  winsize size{25, 80, 0, 0};
  if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
    std::perror("key_wait: openpty");
    return 2;
  }
  unsetenv("LINES");
  unsetenv("COLUMNS");
  double cpu = 0;
  double wall = 0;
  bool got_key = false;
  {
    platform::TerminalConsole console(slave, slave, "xterm-256color", false);
    platform::Screen screen;
    screen.Write("Waiting for a key");
    console.Show(screen);
    double cpu_start = CpuSeconds();
    double wall_start = WallSeconds();
    got_key = !console.WaitKey(kWait).empty();
    cpu = CpuSeconds() - cpu_start;
    wall = WallSeconds() - wall_start;
  }
  close(slave);
  close(master);

  double percent = wall > 0 ? 100 * cpu / wall : 0;
  std::printf("key_wait: WaitKey(%g) with no key: %.2f s wall, %.4f s CPU, %.3f%% of one core\n", kWait, wall, cpu,
              percent);
  if (got_key || wall < kWait - 0.5) {
    std::printf("key_wait: FAILED, the wait did not last its %g s\n", kWait);
    return 1;
  }
  if (percent >= 1) {
    std::printf("key_wait: FAILED, 1%% of one core or more\n");
    return 1;
  }
  return 0;
}
