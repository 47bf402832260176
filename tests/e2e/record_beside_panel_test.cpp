// The simulated bench on a wide terminal: the run's record beside the
// oscilloscope's front panel (or under it), both beside the PC's screen;
// on a terminal a column narrower, the front panel alone.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/tmux_terminal.h"

TEST(RecordBesidePanel, AWideTerminalShowsBothPanels) {
  const std::string folder = "/tmp/k9e2e-beside-" + std::to_string(getpid());
  Shell("rm -rf " + folder);
  Terminal t(163, 30, "--sim --results " + folder + "/r.db --serial U-9 --operator anna");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU", "THE RUN'S RECORD", "K935B  serial U-9",
               "operator anna");
  std::string screen = t.Screen();
  // Just wide enough: the front panel right of the PC's 80 columns, the record right of it.
  EXPECT_EQ(Where(screen, "│  ATTEN").second, 80);
  EXPECT_GT(Where(screen, "THE RUN'S RECORD").second, 80 + 48);
  PRESS(t, "F3");  // SAMPL SKEW, which does not apply to the K935B
  PRESS(t, "F1");  // back to the menu
  EXPECT_SHOWS(t, "1  SAMPL SKEW                n/a");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
  Shell("rm -rf " + folder);
}

TEST(RecordBesidePanel, ATallTerminalShowsTheRecordUnderTheFrontPanel) {
  const std::string folder = "/tmp/k9e2e-tall-" + std::to_string(getpid());
  Shell("rm -rf " + folder);
  Terminal t(128, 46, "--sim --results " + folder + "/r.db --serial U-1");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU", "THE RUN'S RECORD");
  std::string screen = t.Screen();
  auto [panel_row, panel_column] = Where(screen, "│  ATTEN");
  auto [record_row, record_column] = Where(screen, "THE RUN'S RECORD");
  EXPECT_EQ(panel_column, 80);
  EXPECT_GE(record_column, 80);
  EXPECT_GT(record_row, panel_row);
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
  Shell("rm -rf " + folder);
}

TEST(RecordBesidePanel, ANarrowerTerminalKeepsTheFrontPanelAlone) {
  const std::string folder = "/tmp/k9e2e-narrow-" + std::to_string(getpid());
  Shell("rm -rf " + folder);
  Terminal t(162, 30, "--sim --results " + folder + "/r.db --serial U-1");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU");
  EXPECT_EQ(t.Screen().find("THE RUN'S RECORD"), std::string::npos);
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
  Shell("rm -rf " + folder);
}
