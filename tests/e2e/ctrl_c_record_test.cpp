// Ctrl+C at the terminal in the middle of a check: the program still ends
// at once with status 130, and the record says that the check and the run
// were ended so, instead of leaving the run open as if it had been killed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/tmux_terminal.h"

TEST(CtrlCRecord, EndsTheCheckAndTheRunInTheRecord) {
  const std::string folder = "/tmp/k9e2e-ctrlc-" + std::to_string(getpid());
  Shell("rm -rf " + folder);
  Terminal t(128, 30, "--sim --sim-model K933S --serial U-1 --results " + folder + "/r.db");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "K933S · GPIB address 1");
  PRESS(t, "F4");  // PAGE TWO
  PRESS(t, "F4");  // PAGE THREE
  PRESS(t, "F3");  // CALI-BRATOR, which waits for a bezel press
  EXPECT_SHOWS(t, "    PRESS ANY BEZEL BUTTON WHEN READY");
  t.Keys("C-c");
  EXPECT_SHOWS(t, "exit status 130");

  const std::string results = std::string(K9_RESULTS_PROGRAM) + " --results " + folder + "/r.db ";
  std::string shown = Shell(results + "show last 2>&1");
  EXPECT_NE(shown.find("(Ctrl+C)"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("(did not end)"), std::string::npos) << shown;
  std::string exported = Shell(results + "export --format json 2>&1");
  EXPECT_NE(exported.find(R"("procedure":"calibrator")"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"("ending":"interrupted")"), std::string::npos) << exported;
  EXPECT_NE(exported.find(R"("exit_status":130)"), std::string::npos) << exported;
  Shell("rm -rf " + folder);
}
