// A recorded run at a terminal without --serial asks for the unit and the
// operator before the banner, keeps the answers in the record, and ends
// with the line that names the run and its report.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "e2e/tmux_terminal.h"

TEST(UnitPrompts, TheAnswersGoIntoTheRecordAndTheEndNamesTheRun) {
  const std::string folder = "/tmp/k9e2e-prompts-" + std::to_string(getpid());
  Shell("rm -rf " + folder);
  Terminal t(163, 30, "--sim --results " + folder + "/r.db --operator nobody");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "THE UNIT AND THE OPERATOR, FOR THE RUN'S RECORD", "Serial number of the unit (not given):");
  t.Keys("SN-42 Enter");
  EXPECT_SHOWS(t, "Operator (nobody):");
  t.Keys("Eva Enter");
  EXPECT_SHOWS(t, "Customer (none):");
  t.Keys("'ACME AB' Enter");
  EXPECT_SHOWS(t, "Ambient temperature in degrees C (none):");
  t.Keys("hot Enter");  // not a number: asked again
  EXPECT_SHOWS(t, "a number from -40 to 80, or Enter for none");
  t.Keys("21,5 Enter");
  EXPECT_SHOWS(t, "Relative humidity in % (none):");
  t.Keys("Enter");
  EXPECT_SHOWS(t, "K935B · GPIB address 1", "serial SN-42");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(
      t, "exit status 0",
      ": no verdict, 0 failed, 0 unjudged of 0 checks; its report: k9xx-results --results " + folder + "/r.db report ");

  const std::string exported =
      Shell(std::string(K9_RESULTS_PROGRAM) + " --results " + folder + "/r.db export --format json 2>&1");
  for (const char* field : {R"("serial":"SN-42")", R"("operator":"Eva")", R"("customer":"ACME AB")",
                            R"("temperature":21.5)", R"("humidity":null)"}) {
    EXPECT_NE(exported.find(field), std::string::npos) << field << " in " << exported;
  }
  Shell("rm -rf " + folder);
}
