/*
 * Plays the check that compares a signal at two vertical positions, which runs as either a
 * position effect or a charge transfer check depending on the model. Scenario combines the model,
 * the two cursor readings and a fixed set of presses; ProcedureWrites and ResultLines then cut the
 * whole procedure or just its result screen out of the recorded writes. The first reading belongs
 * to channel 1 and the second to channel 2. One test fixes the full command order, two vary the
 * model and the readings, and the last uses the simulator's own readings with and without the
 * fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;

// A std::string, so that the conditional that chooses between it and an empty literal yields a
// string that can be appended.
const std::string kBell = ";BELL";

// Page 1 button 2, the three presses of the check, then QUIT.
const std::string kPresses = "press 2\npress 1\npress 1\npress 1\npress 5\n";

// `model`: the model, or more head lines of the scenario after it.
// `replies`: the lines for the two readings ("reply CURS?DISP:VAL 2.3", "silent CURS?DISP:VAL").
std::string Scenario(const std::string& model, const std::vector<std::string>& replies = {}) {
  std::string text = "model " + model + "\n";
  // The newline is added here, so reply lines are passed without one, and an empty list leaves
  // both readings to the simulator.
  for (const std::string& line : replies) text += line + "\n";
  return text + kPresses;
}

// The procedure's writes, from its title to the main-menu prompt.
std::vector<std::string> ProcedureWrites(const CheckoutRun& run) {
  // The count is one more than the single menu press that starts the check. WritesAfter stops
  // before its end line, so the prompt is put back to let the expected lists end with it.
  std::vector<std::string> writes = run.WritesAfter("EVE?", 2, kMainMenu);
  writes.push_back(kMainMenu);
  return writes;
}

// The result screen: the overall line, the two channel lines, the limit.
std::vector<std::string> ResultLines(const CheckoutRun& run) {
  // This line names CH2 and is sent once, after the second reading; channel 1 ends with a similar
  // line that names CH1. What follows it is the result screen.
  std::vector<std::string> writes = run.WritesAfter("CURS FUN:OFF;VMO CH2:OFF;MESS CLR;ACQ REP:OFF", 1, kMainMenu);
  return writes;
}

// Ten cells that fill from the left while the last one stays marked. The sequence appears twice
// for a channel: once before the cursors are set on the reference, and once after the trace has
// moved down.
const std::vector<std::string> kBar = {
    "MESS 16:\"         PLEASE WAIT          \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M        \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M       \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M      \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M     \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M\\M    \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M\\M\\M   \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M\\M\\M\\M  \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M\\M\\M\\M\\M \\M\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M\\M\\M\\M\\M\\M\\M\\M\\M\"",
};

std::vector<std::string> Join(const std::vector<std::vector<std::string>>& parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// The readings show the rounding: 2.34 becomes 2.3, and -1.05 loses its sign and becomes 1.0,
// because the nearest single to 1.05 is slightly below it.
TEST(PositionEffectCheck, PositionEffectVariantSendsTheCommandsInOrder) {
  CheckoutRun run = RunCheckout(Scenario("K935B", {"reply CURS?DISP:VAL 2.34", "reply CURS?DISP:VAL -1.05"}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  // Both channels go through the same steps: average at position 2.5, set the cursors and take the
  // reference with CURS NEWR, move to -3.5, average again and read the percentage. The time base
  // and averaging setup is sent just once, before channel 1.
  const std::vector<std::string> expected = Join({
      {"MESS CLR,9:\"     *** POSITION EFFECT CHECK ***\"", "MESS CLR;CH1 VOL:.01,FIF,POS:2.5",
       "CH2 VOL:.01,FIF,POS:2.5;VMO CH1", "ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4",
       "MESS 16:\"CONNECT AC 740 FAST RISE, 1 MH\\&, TO CH1\"", "MESS 15:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"",
       kWhenReady, "HOR ASEC:5E-9;ACQ NUMAV:256", "MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC",
       "CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP"},
      kBar,
      {"CURS NEWR;HOR POS:615", "CURS TPOS:ONE:562", "CURS NEWR,TPOS:TWO:716", "ACQ REP:OFF",
       "MESS CLR;CH1 POS:-3.5;ACQ REP"},
      kBar,
      {"MESS CLR;CURS?DISP:VAL", "CURS FUN:OFF;VMO CH1:OFF;MESS CLR;ACQ REP:OFF",
       "MESS 9:\"           MOVE SIGNAL TO CH2\"", kWhenReady, "VMO CH2",
       "MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC", "CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP"},
      kBar,
      {"CURS NEWR;HOR POS:615", "CURS TPOS:ONE:562", "CURS NEWR,TPOS:TWO:716", "ACQ REP:OFF",
       "MESS CLR;CH2 POS:-3.5;ACQ REP"},
      kBar,
      {"MESS CLR;CURS?DISP:VAL", "CURS FUN:OFF;VMO CH2:OFF;MESS CLR;ACQ REP:OFF",
       "MESS CLR,11:\"      \\p\\o\\s\\i\\t\\i\\o\\n\\0\\e\\f\\f\\e\\c\\t  PASS\"",
       "MESS 9:\"            CH1:  2.3% PASS\"", "MESS 8:\"            CH2:  1.0% PASS\"",
       "MESS 6:\"          LIMIT:  8.0%\"", kMainMenu},
  });
  EXPECT_THAT(ProcedureWrites(run), ElementsAreArray(expected));
}

// ModelIndex below 3 (a model not in the table too) is the charge transfer check.
TEST(PositionEffectCheck, ModelChoosesTheVariant) {
  // Both variants send the same kinds of command, so a case lists only the texts that differ:
  // title, two cursor places, lower position, summary and limit.
  struct Case {
    std::string model;
    std::string title, first_cursor, second_cursor, position, summary, limit;
  };
  const std::string ccd_title = "MESS CLR,9:\"* CCD CHARGE TRANSFER EFFICIENCY CHECK *\"";
  const std::string pos_title = "MESS CLR,9:\"     *** POSITION EFFECT CHECK ***\"";
  const std::string ccd_summary =
      "MESS CLR,11:\"  \\c\\c\\d\\0\\c\\h\\a\\r\\g\\e\\0\\t\\r\\a\\n\\s\\f\\e\\r\\0\\e\\f\\f\\i\\c\\i\\e\\n\\c\\y  PASS\"";
  const std::string pos_summary = "MESS CLR,11:\"      \\p\\o\\s\\i\\t\\i\\o\\n\\0\\e\\f\\f\\e\\c\\t  PASS\"";
  // The K935B entry with an extra identity line shows that the identity reply decides, not the
  // model line: its unlisted name gives the charge transfer variant, while K935B on its own gives
  // the position effect one.
  const Case cases[] = {
      {"K931", ccd_title, "CURS TPOS:ONE:613", "CURS NEWR,TPOS:TWO:818", "MESS CLR;CH1 POS:-3.9;ACQ REP", ccd_summary,
       "MESS 6:\"          LIMIT:  4.0%\""},
      {"K931B", ccd_title, "CURS TPOS:ONE:613", "CURS NEWR,TPOS:TWO:818", "MESS CLR;CH1 POS:-3.9;ACQ REP", ccd_summary,
       "MESS 6:\"          LIMIT:  4.0%\""},
      {"K935B\nidentity DSO/K93X,CF:91.1CT,FV:v2.1", ccd_title, "CURS TPOS:ONE:613", "CURS NEWR,TPOS:TWO:818",
       "MESS CLR;CH1 POS:-3.9;ACQ REP", ccd_summary, "MESS 6:\"          LIMIT:  4.0%\""},
      {"K933S", pos_title, "CURS TPOS:ONE:562", "CURS NEWR,TPOS:TWO:716", "MESS CLR;CH1 POS:-3.5;ACQ REP", pos_summary,
       "MESS 6:\"          LIMIT:  8.0%\""},
      {"K962", pos_title, "CURS TPOS:ONE:562", "CURS NEWR,TPOS:TWO:716", "MESS CLR;CH1 POS:-3.5;ACQ REP", pos_summary,
       "MESS 6:\"          LIMIT:  8.0%\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    CheckoutRun run = RunCheckout(Scenario(c.model, {"reply CURS?DISP:VAL 1", "reply CURS?DISP:VAL 1"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> writes = ProcedureWrites(run);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.front(), c.title);
    // The cursor commands name no channel, so they are expected once for CH1 and once for CH2. The
    // position command does name CH1 and is only looked for.
    EXPECT_THAT(writes, ::testing::Contains(c.first_cursor).Times(2));
    EXPECT_THAT(writes, ::testing::Contains(c.second_cursor).Times(2));
    EXPECT_THAT(writes, ::testing::Contains(c.position));
    // The literals are wrapped in std::string because a braced list needs a single element type. A
    // reading of 1 passes under both limits, so these lines depend on the variant alone.
    EXPECT_THAT(ResultLines(run), ElementsAreArray({c.summary, std::string("MESS 9:\"            CH1:  1.0% PASS\""),
                                                    std::string("MESS 8:\"            CH2:  1.0% PASS\""), c.limit}));
  }
}

// The overall line judges the magnitude of the unrounded reading, the
// channel lines the magnitude of the rounded one; a reply without a number
// fails both and shows 0.0.
TEST(PositionEffectCheck, VerdictsOfTheReadings) {
  struct Case {
    std::string model, first, second;
    std::string overall_verdict, ch1, ch2;
  };
  // At a limit of 4, a reading of 4.04 fails overall although its channel line rounds to 4.0 and
  // passes, while 4.05 rounds to 4.1 and fails both. A magnitude equal to the limit passes, as 8
  // and -8.0 show. 1E+39 is beyond single range and counts as no number.
  const Case cases[] = {
      {"K931", "reply CURS?DISP:VAL 4.04", "reply CURS?DISP:VAL 1", "\\f\\a\\i\\l", "  4.0% PASS", "  1.0% PASS"},
      {"K931", "reply CURS?DISP:VAL 4.05", "reply CURS?DISP:VAL 1", "\\f\\a\\i\\l", "  4.1% \\f\\a\\i\\l",
       "  1.0% PASS"},
      {"K935B", "reply CURS?DISP:VAL -9.2", "reply CURS?DISP:VAL 1", "\\f\\a\\i\\l", "  9.2% \\f\\a\\i\\l",
       "  1.0% PASS"},
      {"K935B", "reply CURS?DISP:VAL 8", "reply CURS?DISP:VAL -8.0", "PASS", "  8.0% PASS", "  8.0% PASS"},
      {"K935B", "reply CURS?DISP:VAL 1", "reply CURS?DISP:VAL 123.44", "\\f\\a\\i\\l", "  1.0% PASS",
       "123.4% \\f\\a\\i\\l"},
      {"K935B", "reply CURS?DISP:VAL", "reply CURS?DISP:VAL 1", "\\f\\a\\i\\l", "  0.0% \\f\\a\\i\\l", "  1.0% PASS"},
      {"K935B", "reply CURS?DISP:VAL 1", "reply CURS?DISP:VAL PERC", "\\f\\a\\i\\l", "  1.0% PASS",
       "  0.0% \\f\\a\\i\\l"},
      {"K931", "reply CURS?DISP:VAL 1E+39", "reply CURS?DISP:VAL 1", "\\f\\a\\i\\l", "  0.0% \\f\\a\\i\\l",
       "  1.0% PASS"},
      {"K931", "reply CURS?DISP:VAL 1", "silent CURS?DISP:VAL", "\\f\\a\\i\\l", "  1.0% PASS", "  0.0% \\f\\a\\i\\l"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.first + " / " + c.second);
    CheckoutRun run = RunCheckout(Scenario(c.model, {c.first, c.second}));
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines = ResultLines(run);
    ASSERT_EQ(lines.size(), 4u);
    // The bell belongs to a failed overall verdict, so its presence is derived from the expected
    // text instead of being listed in the cases.
    const bool fails = c.overall_verdict != "PASS";
    EXPECT_TRUE(lines[0].ends_with("  " + c.overall_verdict + "\"" + (fails ? kBell : ""))) << lines[0];
    EXPECT_EQ(lines[1], "MESS 9:\"            CH1:" + c.ch1 + "\"");
    EXPECT_EQ(lines[2], "MESS 8:\"            CH2:" + c.ch2 + "\"");
  }
}

// Without scripted readings the simulator supplies them, so this checks that its values satisfy
// the limits of whichever variant a model gets.
TEST(PositionEffectCheck, HealthyModelPassesAndThePositionFaultFailsWithTheBell) {
  for (const std::string& model : kModels) {
    SCOPED_TRACE(model);
    CheckoutRun healthy = RunCheckout(kPresses, {"--sim-model", model});
    ASSERT_EQ(healthy.status, 0) << healthy.errors;
    EXPECT_FALSE(healthy.CommandRejected());
    std::vector<std::string> lines = ResultLines(healthy);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_TRUE(lines[0].ends_with("  PASS\"")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with("% PASS\"")) << lines[1];
    EXPECT_TRUE(lines[2].ends_with("% PASS\"")) << lines[2];

    // Same presses and model as the healthy run, so the fault option is the only difference
    // between the two results.
    CheckoutRun faulty = RunCheckout(kPresses, {"--sim-model", model, "--sim-fault", "position"});
    ASSERT_EQ(faulty.status, 0) << faulty.errors;
    lines = ResultLines(faulty);
    ASSERT_EQ(lines.size(), 4u);
    // Only the overall line is checked, so the test does not say which channel the fault has to
    // push over the limit.
    EXPECT_TRUE(lines[0].ends_with("  \\f\\a\\i\\l\";BELL")) << lines[0];
  }
}

}  // namespace
