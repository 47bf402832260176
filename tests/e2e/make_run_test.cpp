// make run in a real terminal (tmux): Ctrl+C reaches the program alone, so
// that the program gives the terminal back and the run's line says how it
// ended, where make would otherwise print "Interrupt" over its screen.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "e2e/tmux_terminal.h"

TEST(MakeRun, CtrlCEndsTheProgramAndMakeSaysHow) {
  if (!Installed("make")) GTEST_SKIP() << "make is not installed";
  // The run target of the Makefile, on the program of this build.
  const std::string makefile = "/tmp/k9e2e-make-" + std::to_string(getpid()) + ".mk";
  std::ofstream(makefile) << "run:\n\t@" << K9_SOURCE_DIR << "/scripts/run-checkout " << K9_PROGRAM
                          << " --sim --no-results\n";
  Terminal t(128, 30, "make -f " + makefile + " run", "/tmp/k9e2e-no-trace");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end");
  t.Keys("C-c");
  EXPECT_SHOWS(t, "make run: k9xx-checkout ended with exit status 130", "Error 130", "exit status 2");
  std::string screen = t.Screen();
  EXPECT_EQ(screen.find("Interrupt"), std::string::npos) << screen;
  EXPECT_EQ(screen.find("F1-F5 bezel"), std::string::npos) << "the program's screen is gone:\n" << screen;
  std::remove(makefile.c_str());
}
