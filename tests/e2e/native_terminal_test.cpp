// The native bus in a real terminal (tmux), over the stand-in for the Linux
// GPIB driver's library and over the real one, without a board: the library's own lines on
// standard error stay off the PC's screen, the one that tells the cause
// stands on the row under it beside the library's report, and each is said
// again after the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "e2e/tmux_terminal.h"
#include "temp_dir.h"

namespace {

void TheLineUnderThePcsScreen(Terminal& t) {
  // The first of the library's three lines, with the system's reason (the second) joined.
  const std::string said = "libgpib: ibBoardOpen failed to open device file /dev/gpib0: No such file or directory";
  EXPECT_SHOWS(t, " CAN NOT FIND \"GPIB0\"", said);
  std::string screen = t.Screen();
  // The PC's screen fills rows 1 to 25; the line is the row under it, once.
  EXPECT_EQ(Where(screen, said), std::make_pair(26, 11));  // under the screen, centred in 100 columns
  EXPECT_EQ(screen.find(said), screen.rfind(said));
  t.Keys("Enter");  // the report's "PRESS ANY KEY" ends the program
  EXPECT_SHOWS(t, "k9xx-checkout: the GPIB library said: libgpib: ibBoardOpen failed to open device file /dev/gpib0\n",
               "k9xx-checkout: the GPIB library said: libgpib: No such file or directory\n",
               "k9xx-checkout: the GPIB library said: libgpib: ibfind failed to get descriptor\n", "exit status 1");
}

}  // namespace

TEST(NativeTerminal, TheDriversOwnLineStandsUnderThePcsScreen) {
  // Wide enough for the whole line.
  Terminal t(100, 27, std::string("--no-results --bus native --gpib-lib ") + K9_GPIB_LINUX_LIB);
  START_TERMINAL(t);
  TheLineUnderThePcsScreen(t);
}

// The same through the real library, which has no board here.
TEST(NativeTerminal, TheRealLibrarysLineStandsUnderThePcsScreen) {
  const std::string library = K9_REAL_LIBGPIB;
  if (library.empty()) GTEST_SKIP() << K9_REAL_LIBGPIB_WHY;
  const TempDir folder;
  const std::string conf = folder / "gpib.conf";
  std::ofstream(conf) << "interface {\n  minor = 0\n  name = \"GPIB0\"\n}\n";
  // The program unloads the library, which never frees what it took: no leak check.
  Terminal t(100, 27,
             std::string("env IB_CONFIG=") + conf + " ASAN_OPTIONS=detect_leaks=0 " + K9_PROGRAM +
                 " --no-results --bus native --gpib-lib " + library,
             conf + ".jsonl");
  START_TERMINAL(t);
  TheLineUnderThePcsScreen(t);
}

// A crash inside the real Linux GPIB library, made by the emulated board
// under it (tests/native_lib/gpib_board.cpp) in the library's first call to
// the driver: the terminal is given back as it was, the library's captured
// lines (here its standard output's "init-string deprecated") and the reason
// go to standard error, and the program ends with the signal's status.
TEST(NativeTerminal, ACrashInsideTheDriverLibraryGivesTheTerminalBackAndSaysWhy) {
  const std::string library = K9_REAL_LIBGPIB;
  if (library.empty()) GTEST_SKIP() << K9_REAL_LIBGPIB_WHY;
  const TempDir folder;
  const std::string conf = folder / "gpib.conf";
  std::ofstream(conf) << "interface {\n  minor = 0\n  name = \"GPIB0\"\n  pad = 0\n  master = yes\n}\n"
                         "device {\n  minor = 0\n  name = \"ZEBDEV1\"\n  pad = 1\n  init-string = \"\"\n}\n";
  const struct {
    const char* signal;
    int status;
    const char* reason;
  } cases[] = {
      {"SIGSEGV", 139, "SIGSEGV (invalid memory reference)"},
      {"SIGBUS", 135, "SIGBUS (bus error)"},
      {"SIGABRT", 134, "SIGABRT (aborted)"},
      {"SIGFPE", 136, "SIGFPE (arithmetic fault)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.signal);
    Terminal t(200, 30,
               std::string("env LD_PRELOAD=") + K9_BOARD_LIB + " K9BOARD_CABLE=empty K9BOARD_CRASH=" + c.signal +
                   " ASAN_OPTIONS=verify_asan_link_order=0 IB_CONFIG=" + conf + " " + K9_PROGRAM +
                   " --no-results --bus native --gpib-lib " + library,
               conf + ".jsonl");  // no trace: the run ends before any bus call
    START_TERMINAL(t);
    EXPECT_SHOWS(t, "k9xx-checkout: the GPIB library said: init-string deprecated",
                 "k9xx-checkout: the GPIB library " + library + " crashed in ibfind: " + c.reason,
                 "exit status " + std::to_string(c.status));
    std::string screen = t.Screen();
    // The modes as the shell had them: lines and echo, not the console's cbreak.
    EXPECT_THAT(screen, ::testing::Not(::testing::HasSubstr("-icanon")));
    EXPECT_THAT(screen, ::testing::Not(::testing::HasSubstr("-echo ")));
    EXPECT_THAT(screen, ::testing::HasSubstr(" icanon"));
  }
}
