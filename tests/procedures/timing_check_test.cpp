/*
 * Builds the complete list of writes expected from the timing check and compares it with what a
 * scripted run sent between the check's title and the next menu title. The list comes from a table
 * of six sweep settings, which Expected expands with or without the B-sweep part. The scripted
 * press count follows from the same structure, so a prompt added to or dropped from Expected also
 * changes the counts in the test's cases.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;

const std::string kTitle = "MESS CLR,9:\"          *** TIMING CHECK ***\"";
const std::string kOneMarker = "MESS CLR,16:\"    CHECK FOR 1 MARKER PER DIVISION\"";

// The last two fields are used for steps 1 to 4 with the B sweep on, and stay empty in steps 5 and
// 6.
struct Step {
  std::vector<std::string> markers;
  std::string sweeps, delayed_sweep, delays;
};

// Each step is ten times faster than the one before. The numbers in a step hang together: in step
// 1 the delays lie 1.096E-2 - 1E-3 = 9.96E-3 s apart, 4E-5 s short of ten divisions of the A
// sweep, and 4E-5 s is 8 divisions at 5E-6, the distance the operator is asked to check.
const Step kSteps[] = {
    {{"MESS 16:\"CONNECT TIMEMARK GENERATOR TO CH1\"", "MESS 15:\"SET TIMEMARKERS TO 1 \\;S\""},
     "HOR ASEC:1E-3,BSEC:1E-3;MESS CLR",
     "HOR BSEC:5E-6,POS:456;BTR POS:8,MODE:RUNS;DLYT DELT",
     ";DLYT DLY1:1E-3,DLY2:1.096E-2"},
    {{"MESS 9:\"       CHANGE TIMEMARKERS TO 100 \\<S\""},
     "HOR ASEC:1E-4,BSEC:1E-4;MESS CLR",
     "HOR BSEC:5E-7,POS:456;BTR POS:8,MODE:RUNS;DLYT DELT",
     ";DLYT DLY1:1E-4,DLY2:1.096E-3"},
    {{"MESS 9:\"       CHANGE TIMEMARKERS TO 10 \\<S\""},
     "HOR ASEC:1E-5,BSEC:1E-5;MESS CLR",
     "HOR BSEC:5E-8,POS:456;BTR POS:8,MODE:RUNS;DLYT DELT",
     ";DLYT DLY1:1E-5,DLY2:1.096E-4"},
    {{"MESS 9:\"       CHANGE TIMEMARKERS TO 1 \\<S\""},
     "HOR ASEC:1E-6,BSEC:1E-6;MESS CLR",
     "HOR BSEC:5E-9,POS:456;BTR POS:8,MODE:RUNS;DLYT DELT",
     ";DLYT DLY1:1E-6,DLY2:1.096E-5"},
    {{"MESS 9:\"       CHANGE TIMEMARKERS TO 100 \\=S\""}, "HOR ASEC:1E-7,BSEC:1E-7;MESS CLR", "", ""},
    {{"MESS 9:\"       CHANGE TIMEMARKERS TO 10 \\=S\""}, "HOR ASEC:1E-8,BSEC:1E-8;MESS CLR", "", ""},
};

// What the program sends from its title to the main-menu prompt.
std::vector<std::string> Expected(bool b_sweep) {
  std::vector<std::string> w = {kTitle, "CH1 VOL:5E-1,POS:-1.36,FIF;ATR MOD:NORM"};
  for (int k = 1; k <= 6; ++k) {
    const Step& step = kSteps[k - 1];
    w.insert(w.end(),
             {"VMO CH1:OFF;ATR LEV:-.5;BTR LEV:-.5", "HOR POS:512,MOD:ASW;BTR POS:16;DLYT DELT:OFF", step.sweeps});
    w.insert(w.end(), step.markers.begin(), step.markers.end());
    w.insert(w.end(), {kWhenReady, "MESS CLR;VMO CH1;ATR LEV:.5"});
    if (k == 4) w.push_back("ACQ REP");
    w.insert(w.end(), {kOneMarker, "MESS 14:\"            *** A-SWEEP ***\""});
    if (b_sweep) {
      w.insert(w.end(),
               {kContinue, "HOR MOD:BSW;BTR LEV:.5,MOD:TRI", kOneMarker, "MESS 14:\"            *** B-SWEEP ***\""});
      if (k <= 4)
        w.insert(w.end(),
                 {kContinue, step.delayed_sweep, step.delays, "MESS CLR,16:\"    CHECK FOR 8 DIV BETWEEN MARKERS\""});
    }
    // Step 6 has no prompt of its own here, because the main-menu prompt follows it directly.
    if (k < 6) w.push_back(kContinue);
  }
  w.push_back("MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"");
  return w;
}

TEST(TimingCheck, SixStepsWithTheBSweepAndDelayedChecksExceptOnTheK933S) {
  struct Case {
    std::string model;
    int presses;
    bool b_sweep;
  };
  // Without the B sweep there are 6 ready prompts, 5 between steps and 1 for the main menu: 12.
  // The B sweep adds one in each of the 6 steps and one more in steps 1 to 4: 22.
  const Case cases[] = {{"K933S", 12, false}, {"K935B", 22, true}, {"K931", 22, true}, {"K962", 22, true}};
  for (const Case& c : cases) {
    // Page 3, TIMING; the procedure's presses (any button goes on), then
    // back to page 1 and QUIT: a press too many or too few breaks the run.
    std::string scenario = "model " + c.model + "\npress 4\npress 4\npress 2\n";
    for (int i = 0; i < c.presses; ++i) scenario += "press " + std::to_string(i % 5 + 1) + "\n";
    scenario += "press 5\npress 5\npress 5\n";
    CheckoutRun run = RunCheckout(scenario);
    EXPECT_EQ(run.status, 0) << c.model << run.errors;
    EXPECT_FALSE(run.CommandRejected());

    std::vector<std::string> writes = run.Writes();
    auto title = std::find(writes.begin(), writes.end(), kTitle);
    // The search starts at the title, since menus drawn earlier have the same text. With no title
    // both iterators are the end, and the empty slice fails the comparison.
    auto menu = std::find(title, writes.end(), kMenuTitle);
    EXPECT_THAT(std::vector<std::string>(title, menu), ElementsAreArray(Expected(c.b_sweep))) << c.model;
  }
}

}  // namespace
