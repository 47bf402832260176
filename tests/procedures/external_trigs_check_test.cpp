/*
 * Plays the external trigger check and compares its writes and their timing. Pass holds the lines
 * that are the same for both inputs, and the main test puts the setup of EXT1, the move of the
 * signal and the setup of EXT2 around two copies of it. The second test ignores the screens and
 * uses the time stamps in the trace to check the pace of the level sweeps.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;

// Page 4, EXT TRIGS, the twelve waits of the check; then page 1 and QUIT.
const std::string kScenario =
    "press 4\npress 4\npress 4\npress 3\n"
    "press 1\npress 2\npress 3\npress 4\npress 5\n"
    "press 1\npress 2\npress 3\npress 4\npress 5\npress 1\n"
    "press 2\n"
    "press 4\npress 5\n";

// Lets the shared lines of Pass go in twice between the lines that belong to one input.
void Append(std::vector<std::string>& to, const std::vector<std::string>& lines) {
  to.insert(to.end(), lines.begin(), lines.end());
}

// One input's sweeps and coupling screens, after its start.
std::vector<std::string> Pass() {
  // The sweep climbs from -.6 to .6 in steps of .2 and comes back after the slope change.
  // Single-precision steps leave a rounding rest of 2.980232E-08 instead of 0 in the middle, with
  // opposite signs on the two ways. The closing wait is left out because it differs: a ready
  // prompt after EXT1, the main-menu prompt after EXT2.
  return {
      "MESS 1:\"CHECK TRIG T MOVING ONE DIV AT THE TIME\"",
      "ATR LEV:-.6",
      "ATR LEV:-.4",
      "ATR LEV:-.2",
      "ATR LEV:-2.980232E-08",
      "ATR LEV:.2",
      "ATR LEV:.4",
      "ATR LEV:.6",
      "ATR SLO:MINUS",
      "ATR LEV:.6",
      "ATR LEV:.4",
      "ATR LEV:.2",
      "ATR LEV:2.980232E-08",
      "ATR LEV:-.2",
      "ATR LEV:-.4",
      "ATR LEV:-.6",
      kContinue,
      "ATR LEV:0,SLO:PLUS",
      "MESS CLR,16:\"CHECK TRIG T AT CENTER\"",
      "MESS 15:\"HORIZONTAL LINE\"",
      "MESS 13:\"*** DC ***\"",
      kContinue,
      "ATR COU:AC",
      "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
      "MESS 15:\"AT CENTER HORIZONTAL LINE\"",
      "MESS 13:\"*** AC ***\"",
      kContinue,
      "ATR COU:HFR",
      "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
      "MESS 15:\"2 DIVS ABOVE CENTER\"",
      "MESS 14:\"HORIZONTAL LINE\"",
      "MESS 12:\"*** HF REJECT ***\"",
      kContinue,
      "ATR COU:LFR",
      "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
      "MESS 15:\" 3 DIVS BELOW CENTER\"",
      "MESS 14:\"   HORIZONTAL LINE\"",
      "MESS 12:\"     *** LF REJECT ***\"",
  };
}

TEST(ExternalTrigsCheck, MainPathSweepsAndStepsTheCouplingsForEachInput) {
  CheckoutRun run = RunCheckout(kScenario);
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  std::vector<std::string> expected = {
      "MESS CLR,9:\"      *** EXTERNAL TRIGS CHECK ***\"",
      "MESS CLR;CH1 VOL:.2,FIF",
      "HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1",
      R"(MESS CLR,16:"CONNECT LV 215, 50 \4H\&, TO CH1 AND EXT1")",
      "MESS 15:\"ADJUST AMPLITUDE TO\"",
      "MESS 14:\"7 DIVISIONS P-P\"",
      kWhenReady,
      "MESS CLR",
  };
  Append(expected, Pass());
  // EXT2 is set up only once the operator has moved the signal.
  Append(expected, {kWhenReady, "MESS CLR", "MESS 16:\" MOVE THE SIGNAL FROM EXT1 TO EXT2\"", kWhenReady,
                    "ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2"});
  Append(expected, Pass());
  expected.push_back(kMainMenu);
  // The event of a press is never read: any button goes on.
  EXPECT_THAT(run.WritesAfter("EVE?", 5, kMenuTitle), ElementsAreArray(expected));
}

TEST(ExternalTrigsCheck, LevelsFollowEachOtherOneSecondApart) {
  CheckoutRun run = RunCheckout(kScenario);
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<double> times;
  for (const auto& line : run.trace)
    if (line["call"] == "ibwrt" && line["data"].get<std::string>().rfind("ATR LEV:", 0) == 0 &&
        line["data"].get<std::string>().find(',') == std::string::npos)
      times.push_back(line["t"].get<double>());
  // Two inputs with two sweeps of seven levels make 28. The writes that set the level to 0
  // together with slope or coupling contain a comma and are filtered out.
  ASSERT_EQ(times.size(), 28u);
  // Fourteen levels an input, the slope change between its sweeps included.
  for (std::size_t i = 1; i < times.size(); ++i)
    if (i % 14 != 0) {
      // Index 14 is skipped because the coupling screens and the operator's move to EXT2 lie
      // between levels 13 and 14. Index 7 is the first level after the slope change and must keep
      // the pace too.
      EXPECT_NEAR(times[i] - times[i - 1], 1.0, 1e-6) << "level " << i;
    }
}

}  // namespace
