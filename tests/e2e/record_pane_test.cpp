// The run's record beside the PC's screen of a checkout on a real bus (here
// k9xx-sim's gateway, pressed at its front panel): the unit, then each check
// with its outcome as the operator runs it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <regex>
#include <string>

#include "e2e/tmux_terminal.h"

TEST(RecordPane, ShowsTheUnitAndEachCheckBesideThePcScreen) {
  const std::string folder = "/tmp/k9e2e-record-" + std::to_string(getpid());
  const std::string trace = folder + ".jsonl";
  Terminal bench(80, 25, std::string(K9_BINARY_DIR) + "/k9xx-sim --sim --no-portmapper", trace);
  START_TERMINAL(bench);
  std::string screen;
  ASSERT_TRUE(bench.Shows({"k9xx-sim: serving gpib0 on 127.0.0.1:"}, &screen)) << screen;
  screen = bench.Screen();
  std::smatch port;
  ASSERT_TRUE(std::regex_search(screen, port, std::regex("serving gpib0 on 127\\.0\\.0\\.1:([0-9]+)"))) << screen;

  Terminal checkout(120, 27,
                    std::string(K9_PROGRAM) + " --trace " + trace + " --bus vxi11://127.0.0.1:" + port[1].str() +
                        "/gpib0 --results " + folder + "/r.db --serial U-77 --operator anna --station-name bench-3",
                    trace);
  START_TERMINAL(checkout);
  EXPECT_SHOWS(checkout, "THE RUN'S RECORD", "K935B  serial U-77", "station  bench-3", "operator anna", "record: r.db");
  PRESS(bench, "F3");  // SAMPL SKEW, which does not apply to the K935B
  EXPECT_SHOWS(checkout, "1  SAMPL SKEW");
  PRESS(bench, "F1");  // back to the menu
  EXPECT_SHOWS(checkout, "1  SAMPL SKEW                n/a");
  PRESS(bench, "F5");  // QUIT
  EXPECT_SHOWS(checkout, "exit status 0");
  bench.Keys("C-c");
  Shell("rm -rf " + folder);
}
