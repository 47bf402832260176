#pragma once
// What the benchmarks of a wait share: their quiet time, and a terminal for
// the program to draw on.
#include <pty.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

// The one argument, the seconds nothing happens; 0 after telling the usage.
inline double QuietSeconds(int argc, char** argv, double fallback) {
  const double quiet = argc > 1 ? std::atof(argv[1]) : fallback;
  if (quiet > 0) return quiet;
  std::fprintf(stderr, "usage: %s [SECONDS]\n", argv[0]);
  return 0;
}

// A pseudo-terminal of `rows` x `columns` whose screen side reads and drops
// what the program draws, as a terminal that keeps up does. The size is
// the terminal's own: LINES and COLUMNS are taken away.
struct DrainedTerminal {
  int master = -1;
  int slave = -1;
  std::thread screen;

  // False after telling why.
  bool Open(unsigned short rows, unsigned short columns, const char* program) {
    winsize size{rows, columns, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      std::perror((std::string(program) + ": openpty").c_str());
      return false;
    }
    unsetenv("LINES");
    unsetenv("COLUMNS");
    screen = std::thread([fd = master] {
      char buffer[4096];
      for (;;) {
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
      }
    });
    return true;
  }
  // The program's side first, so that the screen's reader ends.
  void Close() {
    close(slave);
    screen.join();
    close(master);
  }
};
