// The real program on the interactive simulated bench, in a real terminal
// (tmux), used as a person would: reading the oscilloscope's panel, pressing
// its bezel buttons with F1 to F6. The time limits only keep a broken run
// from hanging the suite.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "checkout_run.h"
#include "e2e/tmux_terminal.h"
#include "source_file.h"

TEST(InteractivePanel, StartUpAPageTurnAndQuit) {
  Terminal t(128, 30, "--sim --serial U-1");
  START_TERMINAL(t);
  // The banner on the PC's screen, then the title and page 1 on the panel.
  EXPECT_SHOWS(t, "*** K9XX DSO CHECKOUT - VERSION 1.33 - DEC 99/QZ ***");
  EXPECT_SHOWS(t, "K935B · GPIB address 1", "SIMULATED", "*** K9XX DSO CHECKOUT ***",
               "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU", "│  COMP   EFFECT   SKEW    TWO           │ OFF",
               "└──[F1]────[F2]────[F3]────[F4]────[F5]──┘ [F6]", "F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end");
  std::string screen = t.Screen();
  // Side by side: the panel right of the PC's 80 columns; the start-up's
  // bell lights the lamp over the frame.
  auto [label_row, label_column] = Where(screen, "│  ATTEN");
  EXPECT_EQ(label_column, 80);
  EXPECT_EQ(Where(screen, "♪BELL").first, label_row - 15);

  PRESS(t, "F4");  // PAGE TWO
  EXPECT_SHOWS(t, "│  CCD     VERT    CMRR    PAGE    PAGE  │", "│  LIN     ACC             THREE   ONE   │");
  EXPECT_EQ(t.Screen().find("BELL"), std::string::npos) << "the press put the lamp out";
  PRESS(t, "F5");  // PAGE ONE
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
}

TEST(InteractivePanel, TheCalibratorCheckToItsResultScreen) {
  // The scripted run of the same check first: without it the terminal's
  // screens below could not be told from a missing check.
  CheckoutRun scripted = RunCheckout(SourceFile("tests/sim/scenarios/calibrator_pass.txt"));
  ASSERT_EQ(scripted.status, 0) << scripted.errors;
  ASSERT_THAT(scripted.Writes(), ::testing::Contains("MESS CLR,9:\"    *** CALIBRATOR SIGNAL CHECK ***\""));

  Terminal t(128, 30, "--sim --sim-model K933S --serial U-1");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "K933S · GPIB address 1");
  PRESS(t, "F4");  // PAGE TWO
  PRESS(t, "F4");  // PAGE THREE
  EXPECT_SHOWS(t, "│ BAND-   TIMING   CALI-   PAGE    PAGE  │", "│ WIDTH            BRATOR  FOUR    TWO   │");
  PRESS(t, "F3");  // CALI-BRATOR
  EXPECT_SHOWS(t, "    *** CALIBRATOR SIGNAL CHECK ***");
  EXPECT_SHOWS(t, "│CONNECT AC 740, 200mV STANDARD AMPLITUDE│", "│TO CH1 ", "    PRESS ANY BEZEL BUTTON WHEN READY");
  PRESS(t, "F1");
  // The bar grows in real time while the instrument averages.
  EXPECT_SHOWS(t, "            PLEASE WAIT     █");
  EXPECT_SHOWS(t, "            PLEASE WAIT █   █");
  EXPECT_SHOWS(t, "CONNECT THE CALIBRATOR SIGNAL TO CH1", "VIA A X1 PROBE OR APPROPRIATE ADAPTER");
  PRESS(t, "F2");
  EXPECT_SHOWS(t, "│         calbrator signal  PASS", "         CALCULATED: ", "         LIMIT: 396.0 - 404.0 mV",
               "  PRESS ANY BEZEL BUTTON FOR MAIN MENU");
  std::string screen = t.Screen();
  // A healthy calibrator, in the instrument's unit code for millivolts.
  std::string value = screen.substr(screen.find("CALCULATED: ") + 12, 7);
  EXPECT_EQ(value.substr(5), "mV");
  EXPECT_NEAR(std::stod(value), 399.9, 0.31) << value;
  PRESS(t, "F3");  // back to the menu, on page 3
  EXPECT_SHOWS(t, "*** K9XX DSO CHECKOUT ***", "│ BAND-   TIMING   CALI-   PAGE    PAGE  │");
  PRESS(t, "F5");
  PRESS(t, "F5");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
}

TEST(InteractivePanel, CtrlCEndsTheRunAndLeavesASaneTerminal) {
  Terminal t(80, 25, "--sim --serial U-1");
  START_TERMINAL(t);
  // Room for one view: the panel comes up at the first bezel wait.
  EXPECT_SHOWS(t, "F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end", "│  ATTEN   POS");
  t.Keys("C-c");
  // "extproc" is the last mode that stty -a names, after the exit status.
  EXPECT_SHOWS(t, "exit status 130", "extproc");
  std::string screen = t.Screen();
  EXPECT_EQ(screen.find("ATTEN"), std::string::npos) << "the program's screen is gone";
  // stty -a names each mode as a word, "-" before one that is off.
  for (const std::string mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_TRUE(std::regex_search(screen, std::regex("(^|\\s)" + mode + "(\\s|$)"))) << mode << " is off:\n" << screen;
  }
  EXPECT_EQ(t.Format("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen left, cursor shown";
}
