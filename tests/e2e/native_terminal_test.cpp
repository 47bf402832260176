// The native bus in a real terminal (tmux), over the stand-in for the Linux
// GPIB driver's library without a board: the library's own line on
// standard error stays off the PC's screen, stands on the row under it
// beside the library's report, and is said again after the end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/tmux_terminal.h"

TEST(NativeTerminal, TheDriversOwnLineStandsUnderThePcsScreen) {
  Terminal t(80, 27, std::string("--no-results --bus native --gpib-lib ") + K9_GPIB_LINUX_LIB);
  START_TERMINAL(t);
  const std::string said = "libgpib: ibBoardOpen failed to open device file /dev/gpib0";
  EXPECT_SHOWS(t, " CAN NOT FIND \"GPIB0\"", said);
  std::string screen = t.Screen();
  // The PC's screen fills rows 1 to 25; the line is the row under it, once.
  EXPECT_EQ(Where(screen, said), std::make_pair(26, 1));
  EXPECT_EQ(screen.find(said), screen.rfind(said));
  t.Keys("Enter");  // the report's "PRESS ANY KEY" ends the program
  EXPECT_SHOWS(t, "k9xx-checkout: the GPIB library said: libgpib: ibBoardOpen", "exit status 1");
}
