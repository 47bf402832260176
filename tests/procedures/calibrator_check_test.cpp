/*
 * Plays whole calibrator checks and compares the commands, the verdict and the calculated value.
 * The check takes one cursor reading from a standard amplitude of 200 and one from the calibrator,
 * scales the second by the first and passes a result from 396.0 to 404.0. Scenario adds the button
 * presses to the bench lines, which script the two readings in that order or leave them to the
 * simulated instrument.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAre;

const std::string kTitle = "MESS CLR,9:\"    *** CALIBRATOR SIGNAL CHECK ***\"";
const std::string kVerdictPass = "MESS 10:\"         \\c\\a\\l\\b\\r\\a\\t\\o\\r\\0\\s\\i\\g\\n\\a\\l  PASS\"";
const std::string kVerdictFail =
    "MESS 10:\"         \\c\\a\\l\\b\\r\\a\\t\\o\\r\\0\\s\\i\\g\\n\\a\\l  \\f\\a\\i\\l\";BELL";

// Page 3, CALI-BRATOR, the three presses of the check, back to page 1 and QUIT.
std::string Scenario(const std::string& bench) {
  // The bench text comes first and must be empty or end with a newline, so that it does not merge
  // with the first press.
  return bench + "press 4\npress 4\npress 3\npress 1\npress 1\npress 1\npress 5\npress 5\npress 5\n";
}

std::vector<std::string> CheckWrites(const CheckoutRun& run) { return run.WritesAfter(kTitle, 1, kMenuTitle); }

// Takes 0 to 4 marks. The count of blanks is 4 - marks, which keeps the bar at one width; a larger
// argument would make that count negative, which std::string cannot take.
std::string Bar(int marks) {
  std::string bar;
  for (int i = 0; i < marks; ++i) bar += "\\M";
  return "MESS 16:\"            PLEASE WAIT " + bar + std::string(4 - marks, ' ') + "\\M\"";
}

// The standard reads 0.1 for 200, so a calibrator reading of 0.2 is worth 0.2 / 0.1 * 200 = 400.0.
// Each reading has its own progress bar ahead of its query.
TEST(CalibratorCheck, MainPathScalesAgainstTheStandardAndPasses) {
  CheckoutRun run = RunCheckout(Scenario("reply CURS?DISP:VAL 0.1\nreply CURS?DISP:VAL 0.2\n"));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(
      CheckWrites(run),
      ElementsAre("MESS CLR,16:\"CONNECT AC 740, 200\\;V STANDARD AMPLITUDE\"", "MESS 15:\"TO CH1\"",
                  "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"", "VMO CH1;HOR ASEC:.1E-3;ATR LEV:0.1;CH1 POS:-1",
                  "MESS CLR;CURS FUN:V.T", "CURS TPOS:ONE:387,TPOS:TWO:637", "ACQ MOD:AVG,NUMAV:128", Bar(0), Bar(1),
                  Bar(2), Bar(3), Bar(4), "CURS?DISP:VAL", "VMO CH1:OFF;CURS FUN:OFF",
                  "MESS CLR,16:\"CONNECT THE CALIBRATOR SIGNAL TO CH1\"",
                  "MESS 15:\"VIA A X1 PROBE OR APPROPRIATE ADAPTER\"",
                  "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"", "VMO CH1;HOR ASEC:.5E-3;ATR LEV:0.2;CH1 POS:-2",
                  "MESS CLR;CURS FUN:V.T", "CURS TPOS:ONE:462,TPOS:TWO:562", Bar(0), Bar(1), Bar(2), Bar(3), Bar(4),
                  "CURS?DISP:VAL", "VMO CH1:OFF;CURS FUN:OFF;MESS CLR", kVerdictPass,
                  "MESS 8:\"         CALCULATED: 400.0\\;V\"", "MESS 6:\"         LIMIT: 396.0 - 404.0 \\;V\"",
                  "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\""));
}

struct Readings {
  std::string name;
  std::string bench;  // reply/silent lines for the two cursor readings
  bool fails;
  // Padded to five characters as the program shows it, so zero is "  0.0"; a longer value such as
  // "1000.5" stands in full.
  std::string value;  // the CALCULATED text
};
void PrintTo(const Readings& c, std::ostream* os) { *os << c.name; }

class CalibratorReadings : public ::testing::TestWithParam<Readings> {};

// The limits as single-precision values, the plain text of a value too wide
// for the format, and readings that hold no number, which fail with 0.
TEST_P(CalibratorReadings, JudgeTheScaledValue) {
  const Readings& c = GetParam();
  CheckoutRun run = RunCheckout(Scenario(c.bench));
  EXPECT_EQ(run.status, 0) << run.errors;
  // Takes the writes between the end of the second measurement and the limit line, which leaves
  // just the verdict and the calculated value.
  EXPECT_THAT(
      run.WritesAfter("VMO CH1:OFF;CURS FUN:OFF;MESS CLR", 1, "MESS 6:\"         LIMIT: 396.0 - 404.0 \\;V\""),
      ElementsAre(c.fails ? kVerdictFail : kVerdictPass, "MESS 8:\"         CALCULATED: " + c.value + "\\;V\""));
}

// With 0.2 for the standard, 0.396 scales to 396.0 and 0.404 to 404.0, and both limits pass;
// 0.3959 gives 395.9 and fails. A standard of 1E-40 is no use for scaling, since 200 / 1E-40 is
// beyond single precision. Where the standard gives no usable reading, the result stays 0 whatever
// the calibrator reads.
INSTANTIATE_TEST_SUITE_P(
    Cases, CalibratorReadings,
    ::testing::Values(
        Readings{"AtTheLowLimit", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 0.396\n", false, "396.0"},
        Readings{"AtTheHighLimit", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 0.404\n", false, "404.0"},
        Readings{"BelowTheLimit", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 0.3959\n", true, "395.9"},
        Readings{"AboveTheLimit", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 0.4041\n", true, "404.1"},
        Readings{"TooWideForTheFormat", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 1.0005\n", true, "1000.5"},
        Readings{"StandardReadsZero", "reply CURS?DISP:VAL 0.000E+00\n", true, "  0.0"},
        Readings{"StandardSilent", "silent CURS?DISP:VAL\n", true, "  0.0"},
        Readings{"StandardTooSmallToScale", "reply CURS?DISP:VAL 1E-40\nreply CURS?DISP:VAL 0\n", true, "  0.0"},
        Readings{"StandardNoNumber", "reply CURS?DISP:VAL OFF\n", true, "  0.0"},
        Readings{"CalibratorEmpty", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL\n", true, "  0.0"},
        Readings{"CalibratorBeyondSingleRange", "reply CURS?DISP:VAL 0.2\nreply CURS?DISP:VAL 1E+39\n", true, "  0.0"},
        Readings{"CalibratorSilent", "reply CURS?DISP:VAL 0.1\nsilent CURS?DISP:VAL\n", true, "  0.0"}),
    [](const auto& info) { return info.param.name; });

class CalibratorOnModel : public ::testing::TestWithParam<std::string> {};

TEST_P(CalibratorOnModel, HealthyPassesAndTheFaultFailsWithTheBell) {
  // With no scripted replies, both readings come from the simulated model, so this also checks
  // that the simulation and the limits agree.
  CheckoutRun healthy = RunCheckout(Scenario(""), {"--sim-model", GetParam()});
  EXPECT_EQ(healthy.status, 0) << healthy.errors;
  EXPECT_THAT(CheckWrites(healthy), ::testing::Contains(kVerdictPass));
  // The fault changes the verdict but not the exit status, which stays 0 for a check that ran to
  // its end.
  CheckoutRun faulty = RunCheckout(Scenario(""), {"--sim-model", GetParam(), "--sim-fault", "calibrator"});
  EXPECT_EQ(faulty.status, 0) << faulty.errors;
  EXPECT_THAT(CheckWrites(faulty), ::testing::Contains(kVerdictFail));
}

INSTANTIATE_TEST_SUITE_P(Models, CalibratorOnModel, ::testing::ValuesIn(kModels));

}  // namespace
