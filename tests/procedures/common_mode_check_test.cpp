/*
 * Runs the common mode rejection check from scripted presses and replies and compares what it
 * writes to the oscilloscope. Scenario puts the menu presses around a test's own presses,
 * RunCheckout plays the text, and WritesAfter cuts a window out of the recorded writes by a
 * marker, its count and an end line. The check measures two pairings, first with channel 1
 * inverted and then with channel 2, so presses and replies have to be scripted in that order.
 * Scripted benches pin down exact steps and verdicts, while the runs with simulator options show
 * that the models pass and the fault is found.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kCmrrTitle = "MESS CLR,9:\"  *** COMMON MODE REJECTION CHECK ***\"";
// Last line of the adjustment screen, sent once in a pairing just before its first EVE?. The
// adjustment test opens its window after the first one, so a change here also moves that window.
const std::string kBezelLabels = R"(MESS 1:"    \_       \^   CONTINUE    \_       \^")";
// Written when button 3 ends an adjustment. It closes the adjustment test's window without being
// part of it, so the cases there do not list it.
const std::string kPairingEnd = "VMO ADD:OFF;HOR ASEC:20E-9";

// Page 2, CMRR; `presses` are the procedure's own; then page 1 and QUIT.
std::string Scenario(const std::string& bench, const std::string& presses) {
  // The parts are joined without separators, so `bench` and `presses` must each be empty or end
  // with a newline.
  return bench + "press 4\npress 3\n" + presses + "press 5\npress 5\n";
}
// Ready; pairing 1 continues at once, the two frequency changes; pairing 2
// continues at once, its frequency change; the main-menu prompt.
const std::string kStraightThrough = "press 1\npress 3\npress 1\npress 1\npress 3\npress 1\npress 1\n";

// The procedure's writes: after the menu's press, up to the next title screen.
std::vector<std::string> ProcedureWrites(const CheckoutRun& run) { return run.WritesAfter("EVE?", 3, kMenuTitle); }

std::vector<std::string> Bar() {
  return {
      R"(MESS 16:"         PLEASE WAIT          \M")",         R"(MESS 16:"         PLEASE WAIT \M        \M")",
      R"(MESS 16:"         PLEASE WAIT \M\M       \M")",       R"(MESS 16:"         PLEASE WAIT \M\M\M      \M")",
      R"(MESS 16:"         PLEASE WAIT \M\M\M\M     \M")",     R"(MESS 16:"         PLEASE WAIT \M\M\M\M\M    \M")",
      R"(MESS 16:"         PLEASE WAIT \M\M\M\M\M\M   \M")",   R"(MESS 16:"         PLEASE WAIT \M\M\M\M\M\M\M  \M")",
      R"(MESS 16:"         PLEASE WAIT \M\M\M\M\M\M\M\M \M")", R"(MESS 16:"         PLEASE WAIT \M\M\M\M\M\M\M\M\M\M")",
  };
}

// With no scripted replies the simulated variable starts at 0, so press 1 writes .5 and press 2
// writes 0 again. Press 3 then leaves the loop without a query, which makes three EVE? in the
// first pairing and a single one in the second, where the operator continues at once.
TEST(CommonModeCheck, MainPathSendsBothPairingsAndTheResultScreen) {
  // The operator turns channel 1 up half a step and back again.
  CheckoutRun run = RunCheckout(
      Scenario("model K935\n", "press 1\npress 1\npress 2\npress 3\npress 1\npress 1\npress 3\npress 1\npress 1\n"));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  std::vector<std::string> expected = {
      kCmrrTitle,
      "VMO CH1;CH1 FIF;CH2 FIF;ATR SOU:CH1;ACQ NUMAV:32,REP;HOR ASEC:10E-6",
      "START 256;STOP 768;DAT SOU:ADD",
      R"(MESS CLR,16:"CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2")",
      "MESS 15:\"ADJUST AMPLITUDE FOR 5 DIVISIONS P-P\"",
      kWhenReady,
      "VMO CH1:OFF,ADD",
      "CH1 VOL:.05,INV;CH2 VOL:.05,INV:OFF",
      "HOR ASEC:50E-6;MESS CLR",
      "MESS 11:\"    TESTING CH1 INVERTED, CH2 NORMAL\"",
      "MESS 6:\"  IF NECESSARY USE THE ASSIGNED BEZEL\"",
      "MESS 5:\"    BUTTONS TO ADJUST CH1 AND/OR CH2\"",
      "MESS 4:\"VARIABLE FOR STRAIGHTEST POSSIBLE TRACE\"",
      R"(MESS 2:"   \0\0\0\0\c\h\A\0\0\0\0             \0\0\0\0\c\h\B\0\0\0\0")",
      kBezelLabels,
      "EVE?",
      "CH1?VAR",
      "CH1 VAR: .5",
      "EVE?",
      "CH1?VAR",
      "CH1 VAR: 0",
      "EVE?",
      kPairingEnd,
      R"(MESS CLR,9:"       CHANGE FREQUENCY TO 50 MH\&")",
      kWhenReady,
      "VMO ADD;ACQ MODE:AVG;MESS CLR",
  };
  // The bar is appended in a loop because a braced list of strings cannot take in a whole vector;
  // the expected list is therefore built in pieces, in the order sent.
  for (const std::string& line : Bar()) expected.push_back(line);
  // The second pairing starts by setting both variables back to 0 and returning to normal
  // acquisition, so neither the first adjustment nor its averaging carries over. Its CH2 line
  // comes before the CH1 line, the reverse of the first pairing.
  for (const std::string& line : std::vector<std::string>{
           "RUN SAVE;VMO ADD:OFF",
           "MAX?",
           "MINI?",
           R"(MESS CLR,9:"    CHANGE FREQUENCY BACK TO 50 \4H\&")",
           kWhenReady,
           "CH1 VAR:0;CH2 VAR:0;ACQ MODE:NORM;HOR ASEC:10E-6;RUN ACQ",
           "VMO CH1:OFF,ADD",
           "CH2 VOL:.05,INV;CH1 VOL:.05,INV:OFF",
           "HOR ASEC:50E-6;MESS CLR",
           "MESS 11:\"    TESTING CH2 INVERTED, CH1 NORMAL\"",
           "MESS 6:\"  IF NECESSARY USE THE ASSIGNED BEZEL\"",
           "MESS 5:\"    BUTTONS TO ADJUST CH1 AND/OR CH2\"",
           "MESS 4:\"VARIABLE FOR STRAIGHTEST POSSIBLE TRACE\"",
           R"(MESS 2:"   \0\0\0\0\c\h\A\0\0\0\0             \0\0\0\0\c\h\B\0\0\0\0")",
           kBezelLabels,
           "EVE?",
           kPairingEnd,
           R"(MESS CLR,9:"       CHANGE FREQUENCY TO 50 MH\&")",
           kWhenReady,
           "VMO ADD;ACQ MODE:AVG;MESS CLR",
       })
    expected.push_back(line);
  for (const std::string& line : Bar()) expected.push_back(line);
  for (const std::string& line : std::vector<std::string>{
           "RUN SAVE;VMO ADD:OFF",
           "MAX?",
           "MINI?",
           R"(MESS CLR,11:"  \c\o\m\m\o\n\0\m\o\d\e\0\r\e\j\e\c\t\i\o\n\0\r\a\t\i\o    PASS")",
           R"(MESS 9:"  CH1 INVERTED, CH2 NORMAL: 12\;V PASS")",
           R"(MESS 8:"  CH1 NORMAL, CH2 INVERTED: 12\;V PASS")",
           R"(MESS 6:"                     LIMIT: 50\;V")",
           kMainMenu,
       })
    expected.push_back(line);
  EXPECT_THAT(ProcedureWrites(run), ElementsAreArray(expected));
}

// The presses of the first pairing's adjustment (ending with 3) and the
// writes that they cause, from the first EVE? to the end of the pairing.
struct AdjustmentCase {
  const char* name;
  std::string bench;
  // Holds just the adjusting presses; the test body adds the press 3 that ends the pairing.
  std::string presses;
  std::vector<std::string> writes;
};

// Buttons 1 and 2 move channel 1 up and down, 4 and 5 do the same for channel 2. A step reads the
// variable, adds or subtracts .5 and writes the sum: 50 becomes 50.5. At an end stop the query is
// still sent but no write follows, so 100 stays 100 on a press up and 0 stays 0 on a press down.
TEST(CommonModeCheck, AdjustmentStepsTheVariableByHalfAPressUpToItsEndStop) {
  const std::vector<AdjustmentCase> cases = {
      {"ch1 up", "reply CH1?VAR 50\n", "press 1\n", {"EVE?", "CH1?VAR", "CH1 VAR: 50.5", "EVE?"}},
      {"ch1 down", "reply CH1?VAR 50\n", "press 2\n", {"EVE?", "CH1?VAR", "CH1 VAR: 49.5", "EVE?"}},
      {"ch2 up from 0", "", "press 4\n", {"EVE?", "CH2?VAR", "CH2 VAR: .5", "EVE?"}},
      {"ch2 down", "reply CH2?VAR 20.5\n", "press 5\n", {"EVE?", "CH2?VAR", "CH2 VAR: 20", "EVE?"}},
      // Written in double precision: a single step would show 50.62346.
      {"double text",
       "reply CH1?VAR 50.123456789\n",
       "press 1\n",
       {"EVE?", "CH1?VAR", "CH1 VAR: 50.623456789", "EVE?"}},
      {"ch1 at 100", "reply CH1?VAR 100\n", "press 1\n", {"EVE?", "CH1?VAR", "EVE?"}},
      {"ch1 at 0", "", "press 2\n", {"EVE?", "CH1?VAR", "EVE?"}},
      {"ch2 at 100", "reply CH2?VAR 100\n", "press 4\n", {"EVE?", "CH2?VAR", "EVE?"}},
      // Events that are no bezel button adjust nothing, before or after a
      // press: no query with an empty channel, no repeat of the last step.
      {"menu off first", "", "event 700\n", {"EVE?", "EVE?"}},
      {"menu off after a press",
       "reply CH1?VAR 50\n",
       "press 1\nevent 700\nevent 449\n",
       {"EVE?", "CH1?VAR", "CH1 VAR: 50.5", "EVE?", "EVE?", "EVE?"}},
      {"simulated variable remembered",
       "",
       "press 4\npress 4\npress 5\n",
       {"EVE?", "CH2?VAR", "CH2 VAR: .5", "EVE?", "CH2?VAR", "CH2 VAR: 1", "EVE?", "CH2?VAR", "CH2 VAR: .5", "EVE?"}},
  };
  for (const AdjustmentCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The presses after the case's own are fixed, so the run goes through both pairings and leaves
    // by the menu whatever the case did.
    CheckoutRun run = RunCheckout(
        Scenario(c.bench, "press 1\n" + c.presses + "press 3\npress 1\npress 1\npress 3\npress 1\npress 1\n"));
    EXPECT_EQ(run.status, 0) << run.errors;
    // The count 1 picks the first pairing; the second sends the same labels again, but its
    // adjustment has no steps.
    EXPECT_THAT(run.WritesAfter(kBezelLabels, 1, kPairingEnd), ElementsAreArray(c.writes));
  }
}

// MAX? and MINI? of the two pairings, and the three verdict lines.
struct VerdictCase {
  const char* name;
  // Replies to the same query are used up in order, the first for pairing one and the second for
  // pairing two. A query with no scripted reply is answered by the simulator, whose values give
  // 12.
  std::string replies;
  std::string overall, first, second;
};

// The result is twice the difference of maximum and minimum: 3.2 and -3.15 give 6.35, so 12.7,
// shown as 13. With 12.5 and -12.5 it is exactly 50, which still passes. A measured 0 passes,
// whereas an unusable reply also shows 0 but fails.
TEST(CommonModeCheck, ResultsAreJudgedAgainstFiftyAndAReplyWithoutNumberFails) {
  const std::string pass = R"(MESS CLR,11:"  \c\o\m\m\o\n\0\m\o\d\e\0\r\e\j\e\c\t\i\o\n\0\r\a\t\i\o    PASS")";
  const std::string fail = R"(MESS CLR,11:"  \c\o\m\m\o\n\0\m\o\d\e\0\r\e\j\e\c\t\i\o\n\0\r\a\t\i\o    \f\a\i\l";BELL)";
  const std::string one = R"(MESS 9:"  CH1 INVERTED, CH2 NORMAL:)";
  const std::string two = R"(MESS 8:"  CH1 NORMAL, CH2 INVERTED:)";
  const std::vector<VerdictCase> cases = {
      {"12.7 and exactly 50", "reply MAX? 3.2\nreply MINI? -3.15\nreply MAX? 12.5\nreply MINI? -12.5\n", pass,
       one + R"( 13\;V PASS")", two + R"( 50\;V PASS")"},
      // 50.4 is above the limit, though its line rounds to 50.
      {"50.4", "reply MAX? 12.6\nreply MINI? -12.6\n", fail, one + R"( 50\;V PASS")", two + R"( 12\;V PASS")"},
      {"52", "reply MAX? 0\nreply MINI? 0\nreply MAX? 13\nreply MINI? -13\n", fail, one + R"(  0\;V PASS")",
       two + R"( 52\;V \f\a\i\l")"},
      {"empty maximum", "reply MAX?\n", fail, one + R"(  0\;V \f\a\i\l")", two + R"( 12\;V PASS")"},
      {"maximum times out", "silent MAX?\n", fail, one + R"(  0\;V \f\a\i\l")", two + R"( 12\;V PASS")"},
      {"minimum is text", "reply MINI? -3\nreply MINI? ERR\n", fail, one + R"( 12\;V PASS")",
       two + R"(  0\;V \f\a\i\l")"},
      {"minimum beyond single range", "reply MINI? -1E39\n", fail, one + R"(  0\;V \f\a\i\l")",
       two + R"( 12\;V PASS")"},
  };
  for (const VerdictCase& c : cases) {
    SCOPED_TRACE(c.name);
    CheckoutRun run = RunCheckout(Scenario(c.replies, kStraightThrough));
    EXPECT_EQ(run.status, 0) << run.errors;
    // Nothing but the result screen follows the second MINI?, so the window holds the overall
    // line, the two pairing lines and the limit.
    EXPECT_THAT(run.WritesAfter("MINI?", 2, kMainMenu),
                ElementsAre(c.overall, c.first, c.second, R"(MESS 6:"                     LIMIT: 50\;V")"));
  }
}

// The readings come from the simulator here, with the model chosen by option instead of a scenario
// line. The fault has to fail both pairings, not just the overall verdict.
TEST(CommonModeCheck, HealthyModelPassesOnEveryModelAndTheFaultFailsWithTheBell) {
  const std::string pass = R"(MESS CLR,11:"  \c\o\m\m\o\n\0\m\o\d\e\0\r\e\j\e\c\t\i\o\n\0\r\a\t\i\o    PASS")";
  for (const std::string& model : kModels) {
    SCOPED_TRACE(model);
    CheckoutRun healthy = RunCheckout(Scenario("", kStraightThrough), {"--sim-model", model});
    EXPECT_EQ(healthy.status, 0) << healthy.errors;
    EXPECT_THAT(healthy.WritesAfter("MINI?", 2, kMainMenu),
                ElementsAre(pass, R"(MESS 9:"  CH1 INVERTED, CH2 NORMAL: 12\;V PASS")",
                            R"(MESS 8:"  CH1 NORMAL, CH2 INVERTED: 12\;V PASS")", testing::_));

    CheckoutRun faulty = RunCheckout(Scenario("", kStraightThrough), {"--sim-model", model, "--sim-fault", "cmrr"});
    EXPECT_EQ(faulty.status, 0) << faulty.errors;
    std::vector<std::string> result = faulty.WritesAfter("MINI?", 2, kMainMenu);
    // Stops the test before the indexing below if the result screen is incomplete.
    ASSERT_EQ(result.size(), 4u);
    EXPECT_THAT(result[0], testing::EndsWith(R"(\f\a\i\l";BELL)"));
    EXPECT_THAT(result[1], testing::EndsWith(R"(\;V \f\a\i\l")"));
    EXPECT_THAT(result[2], testing::EndsWith(R"(\;V \f\a\i\l")"));
  }
}

}  // namespace
