/*
 * Plays scripted bench sessions of the sample skew check and compares the instrument writes text
 * for text. The model picks the path: the K935 is asked for 200 MHz, the K930, K931 and K931B for
 * 100 MHz, and four others get a refusal screen and nothing more. Every wait on a path uses up one
 * scripted press, so the press count given to Scenario has to match the prompts expected.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAre;

// Page 1, SAMPL SKEW, `presses` for the check, then QUIT.
std::string Scenario(const std::string& bench, int presses) {
  // The full procedure takes 3 presses, two at kWhenReady and one at kMainMenu; the not-applicable
  // path takes 1.
  std::string text = bench + "press 3\n";
  for (int i = 0; i < presses; ++i) text += "press 1\n";
  return text + "press 5\n";
}

// The count is one above the number of menu presses: one press opens this check, hence the second
// EVE?.
std::vector<std::string> ProcedureWrites(const CheckoutRun& run) { return run.WritesAfter("EVE?", 2, kMenuTitle); }

TEST(SampleSkewCheck, MainPathOnTheK935AsksForTwoHundredMegahertz) {
  CheckoutRun run = RunCheckout(Scenario("model K935\n", 3));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  EXPECT_THAT(
      ProcedureWrites(run),
      ElementsAre("MESS CLR,9:\"    *** SAMPLE SKEW CHECK/ADJUST ***\"", "VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5",
                  R"(MESS CLR,16:"CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2")",
                  "MESS 15:\"ADJUST AMPLITUDE FOR 3 DIVISIONS P-P\"", kWhenReady,
                  R"(MESS CLR,16:"CHANGE FREQUENCY TO 200 MH\&")", "MESS 3:\" NOTE THAT SIGNALS WILL APPEAR UNSTABLE\"",
                  kWhenReady, "VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6", "MESS CLR",
                  "MESS 16:\"ADJUST FREQ FOR 2 CYCLES OVER THE SCREEN\"",
                  "MESS 15:\"CHECK/ADJUST SAM SKEW FOR MIN NOISE\"", kMainMenu));
}

TEST(SampleSkewCheck, ModelsBelowTheK933SAskForOneHundredMegahertz) {
  // The K930 is no model of the table: index 0.
  for (const char* model : {"K930", "K931", "K931B"}) {
    SCOPED_TRACE(model);
    CheckoutRun run = RunCheckout(Scenario(std::string("identity DSO/") + model + ",CF:91.1CT,FV:v2.1\n", 3));
    EXPECT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> writes = ProcedureWrites(run);
    // Index 5 is the frequency prompt, the sixth of the 13 writes that the K935 test lists in
    // full. The assertion ends the test before a shorter list is indexed out of range.
    ASSERT_EQ(writes.size(), 13u);
    EXPECT_EQ(writes[5], R"(MESS CLR,16:"CHANGE FREQUENCY TO 100 MH\&")");
  }
}

TEST(SampleSkewCheck, OtherModelsGetOnlyTheNotApplicableScreenAndOneWait) {
  for (const char* model : {"K933S", "K935B", "K937S", "K962"}) {
    SCOPED_TRACE(model);
    CheckoutRun run = RunCheckout(Scenario(std::string("model ") + model + "\n", 1));
    EXPECT_EQ(run.status, 0) << run.errors;
    EXPECT_FALSE(run.CommandRejected());
    EXPECT_THAT(ProcedureWrites(run),
                ElementsAre(std::string("BELL;MESS CLR,9:\"   THIS TEST NOT APPLICABLE TO ") + model + "\"",
                            "MESS 7:\"        CHECK THE SERVICE MANUAL\"",
                            "MESS 6:\"        FOR THE CORRECT PROCEDURE\"", kMainMenu));
  }
}

}  // namespace
