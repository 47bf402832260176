/*
 * Runs the bandwidth check through RunCheckout with scripted button presses and compares what it
 * writes to the oscilloscope. Some tests script the MAX? and MINI? replies, so the amplitude,
 * limit, measured value and verdict of each channel are known in advance; others give a model and
 * rely on the simulated oscilloscope. The small builders turn readings into script text and into
 * the exact screen lines expected back. The press script has to match the number of waits in the
 * dialogue, and the replies have to stand in the order the check asks for them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

const std::string kTitle = "MESS CLR,9:\"         *** BANDWIDTH CHECK ***\"";
const std::string kReady = "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"";
const std::string kHeads = "MESS 10:\"            \\l\\i\\m\\i\\t\\    \\m\\e\\a\\s\\u\\r\\e\\d\"";
// Both verdicts start with "MESS CLR,12:", the prefix by which ResultLines finds the result block;
// a failure also ends in BELL.
const std::string kOverallPass = "MESS CLR,12:\"            \\b\\a\\n\\d\\w\\i\\d\\t\\h           PASS\"";
const std::string kOverallFail = "MESS CLR,12:\"            \\b\\a\\n\\d\\w\\i\\d\\t\\h           \\f\\a\\i\\l\";BELL";

// Page 3, BAND-WIDTH, the six presses of the check, back to page 1 and QUIT.
std::string Scenario(const std::string& bench) {
  // The bench lines come first, so model and replies are set before any press. The six presses of
  // the check answer five "when ready" prompts, three for channel 1 and two for channel 2, and the
  // final prompt for the main menu.
  return bench +
         "press 4\npress 4\npress 1\n"
         "press 1\npress 1\npress 1\npress 1\npress 1\npress 1\npress 5\npress 5\npress 5\n";
}

// Scripted replies to MAX? and MINI? in the order the check asks them:
// reference then test frequency, channel 1 then 2. "-" is a silent query.
std::string Replies(const std::vector<std::pair<std::string, std::string>>& max_min) {
  std::string text;
  for (const auto& [maximum, minimum] : max_min) {
    text += maximum == "-" ? "silent MAX?\n" : "reply MAX? " + maximum + "\n";
    // An empty string is not "-": it scripts a reply with nothing in it, while "-" scripts no
    // reply at all.
    text += minimum == "-" ? "silent MINI?\n" : "reply MINI? " + minimum + "\n";
  }
  return text;
}

std::vector<std::string> CheckWrites(const CheckoutRun& run) { return run.WritesAfter(kTitle, 1, kMenuTitle); }

// The verdict, the column heads and the two channel lines.
std::vector<std::string> ResultLines(const CheckoutRun& run) {
  std::vector<std::string> writes = CheckWrites(run);
  auto verdict =
      std::find_if(writes.begin(), writes.end(), [](const std::string& w) { return w.starts_with("MESS CLR,12:"); });
  // Without a verdict, or with fewer than four lines from it onwards, the result is empty, so a
  // broken run fails the comparison instead of reading past the end.
  if (verdict == writes.end() || writes.end() - verdict < 4) return {};
  return {verdict, verdict + 4};
}

// Channel 1 goes to row 8 and channel 2 to row 7, hence 9 - ch. The caller pads the values: limit
// to 4 characters, measured to 7, as in "  70" and "     69".
std::string ChannelLine(int ch, const std::string& limit, const std::string& measured, bool fails) {
  return "MESS " + std::to_string(9 - ch) + ":\"    CH" + std::to_string(ch) + ":   " + limit + " \\;V" + measured +
         " \\;V    " + (fails ? "\\f\\a\\i\\l" : "PASS") + "\"";
}

// Six frames of one progress bar, all of the same width on screen: with marks = 2 there are two
// marks, three spaces and the closing mark.
std::vector<std::string> Bar() {
  std::vector<std::string> lines;
  for (int marks = 0; marks < 6; ++marks) {
    std::string bar;
    for (int i = 0; i < marks; ++i) bar += "\\M";
    lines.push_back("MESS 16:\"         PLEASE WAIT " + bar + std::string(5 - marks, ' ') + "\\M\"");
  }
  return lines;
}

// An amplitude is four times MAX minus MINI: 13 - -12 = 25 gives 100, and 9 - -8.25 = 17.25 gives
// 69. The limit shown is 0.7 of the reference, so 70.
TEST(BandwidthCheck, MainPathMeasuresBothChannelsAndJudgesTheRatio) {
  // Channel 1: 100 at 50 kHz, 69 at the test frequency (fails); channel 2:
  // 100 and 70, a ratio of exactly 0.7 (passes).
  CheckoutRun run =
      RunCheckout(Scenario(Replies({{"13", "-12"}, {"9", "-8.25"}, {"12.5", "-12.5"}, {"8.75", "-8.75"}})));
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> expected = {
      "MESS CLR;VMO CH1;CH1 FIF;CH2 FIF",
      "HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1",
      "MESS CLR,16:\"CONNECT LV 260, 50 \\4H\\&, TO CH1\"",
      "MESS 15:\"ADJUST AMPLITUDE FOR 6 DIVISIONS P-P\"",
  };
  auto add = [&expected](const std::vector<std::string>& lines) {
    expected.insert(expected.end(), lines.begin(), lines.end());
  };
  // Each channel is read at the reference frequency first, then at the test frequency after the
  // prompt, the bar and RUN SAVE. Only channel 1 is followed by the steps that move the signal and
  // restore the 50 kHz set-up.
  for (const std::string ch : {"1", "2"}) {
    add({kReady, "DAT SOU:CH" + ch, "MAX?", "MINI?", "HOR ASEC:2E-9;ACQ REP:OFF",
         "MESS CLR,16:\"CHANGE THE FREQUENCY TO 300 MH\\&\"", kReady, "MESS CLR;ACQ REP:ON"});
    add(Bar());
    add({"RUN SAVE", "MAX?", "MINI?", "VMO CH" + ch + ":OFF", "RUN ACQ"});
    if (ch == "1")
      add({"VMO CH1:OFF;HOR ASEC:5E-6", "MESS CLR,9:\"           MOVE SIGNAL TO CH2\"", kReady, "VMO CH2;ATR SOU:CH2",
           "MESS CLR,16:\"CHANGE THE FREQUENCY TO 50 \\4H\\&\"", "MESS 15:\"ADJUST AMPLITUDE FOR 6 DIVS\""});
  }
  add({kOverallFail, kHeads, ChannelLine(1, "  70", "     69", true), ChannelLine(2, "  70", "     70", false),
       "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\""});
  EXPECT_THAT(CheckWrites(run), ElementsAreArray(expected));
}

struct Readings {
  std::string name;
  std::vector<std::pair<std::string, std::string>> max_min;
  bool fails;
  std::string line8, line7;
};
// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the bytes
// of the struct.
void PrintTo(const Readings& c, std::ostream* os) { *os << c.name; }

class BandwidthReadings : public ::testing::TestWithParam<Readings> {};

// Channel 2 always reads 100 and 72. A reply without a number fails its
// channel and shows 0 for its amplitude; a reference of 0 fails rather than
// dividing by it.
TEST_P(BandwidthReadings, JudgeEachChannel) {
  const Readings& c = GetParam();
  std::vector<std::pair<std::string, std::string>> max_min = c.max_min;
  // The parameter is const, so channel 2 is appended to a copy, after the two pairs of channel 1,
  // which is the order of the queries.
  max_min.insert(max_min.end(), {{"13", "-12"}, {"9", "-9"}});
  CheckoutRun run = RunCheckout(Scenario(Replies(max_min)));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(ResultLines(run), ElementsAre(c.fails ? kOverallFail : kOverallPass, kHeads, c.line8, c.line7));
}

const std::string kChannel2 = ChannelLine(2, "  70", "     72", false);

// The overall verdict and the channel line are judged separately and may differ. In RoundingEdge
// 70.01 / 100.04 is about 0.6998 and fails overall, while the line compares 70 with 100 and
// passes; ReferenceRoundsToZero is the reverse. Case names become part of the test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, BandwidthReadings,
    ::testing::Values(
        // Overall from the unrounded 70.01 / 100.04; the line from 70 / 100.
        Readings{"RoundingEdge",
                 {{"12.51", "-12.5"}, {"8.7525", "-8.75"}},
                 true,
                 ChannelLine(1, "  70", "     70", false),
                 kChannel2},
        Readings{"ReferenceMaxSilent",
                 {{"-", "-12"}, {"9", "-9"}},
                 true,
                 ChannelLine(1, "   0", "     72", true),
                 kChannel2},
        Readings{"ReferenceMinNoNumber",
                 {{"13", "LOW"}, {"9", "-9"}},
                 true,
                 ChannelLine(1, "   0", "     72", true),
                 kChannel2},
        Readings{"TestMaxBeyondSingleRange",
                 {{"13", "-12"}, {"1E+39", "-9"}},
                 true,
                 ChannelLine(1, "  70", "      0", true),
                 kChannel2},
        Readings{"TestMinEmpty", {{"13", "-12"}, {"9", ""}}, true, ChannelLine(1, "  70", "      0", true), kChannel2},
        Readings{"EqualReferenceReplies",
                 {{"5", "5"}, {"9", "-9"}},
                 true,
                 ChannelLine(1, "   0", "     72", true),
                 kChannel2},
        // Replies of about 3E38 overflow the amplitude: a ratio that is not
        // a finite number (infinite, or infinite over infinite) fails.
        Readings{"InfiniteTestAmplitude",
                 {{"13", "-12"}, {"3E38", "-3E38"}},
                 true,
                 ChannelLine(1, "  70", "    Inf", true),
                 kChannel2},
        Readings{"InfiniteBoth",
                 {{"3E38", "-3E38"}, {"3E38", "-3E38"}},
                 true,
                 ChannelLine(1, " Inf", "    Inf", true),
                 kChannel2},
        // 0.04 passes unrounded; rounded to 0.0 it leaves no ratio on the line.
        Readings{"ReferenceRoundsToZero",
                 {{"0.01", "0"}, {"9", "-9"}},
                 false,
                 ChannelLine(1, "   0", "     72", true),
                 kChannel2}),
    [](const auto& info) { return info.param.name; });

TEST(BandwidthCheck, ASilentChannel2ReplyFailsChannel2Only) {
  // The reference pair of channel 2 is complete, so its limit stays 70; one missing MAX? makes the
  // measured amplitude 0 even though MINI? answers.
  CheckoutRun run = RunCheckout(Scenario(Replies({{"13", "-12"}, {"9", "-9"}, {"13", "-12"}, {"-", "-9"}})));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(ResultLines(run), ElementsAre(kOverallFail, kHeads, ChannelLine(1, "  70", "     72", false),
                                            ChannelLine(2, "  70", "      0", true)));
}

// Expected choices for one model: frequency is in MHz, time_base is the number put before E-9, and
// bars counts per channel.
struct Model {
  std::string name;
  std::string generator, frequency, time_base;
  int bars;  // progress bars at the test frequency
};
void PrintTo(const Model& m, std::ostream* os) { *os << m.name; }

// A model that the program does not list: ModelIndex 0.
const std::string kUnlisted = "K93X";

std::string ModelScenario(const Model& m) {
  // The unlisted model is set through its identity text; the others are selected by name.
  return Scenario(m.name == kUnlisted ? "identity DSO/K93X,CF:91.1CT,FV:v2.1\n" : "model " + m.name + "\n");
}

class BandwidthOnModel : public ::testing::TestWithParam<Model> {};

TEST_P(BandwidthOnModel, ChoosesItsGeneratorHealthyPassesAndTheFaultFails) {
  const Model& m = GetParam();
  CheckoutRun healthy = RunCheckout(ModelScenario(m));
  EXPECT_EQ(healthy.status, 0) << healthy.errors;
  std::vector<std::string> writes = CheckWrites(healthy);
  EXPECT_THAT(writes, ::testing::Contains("MESS CLR,16:\"CONNECT " + m.generator + ", 50 \\4H\\&, TO CH1\""));
  EXPECT_EQ(
      std::count(writes.begin(), writes.end(), "MESS CLR,16:\"CHANGE THE FREQUENCY TO " + m.frequency + " MH\\&\""), 2);
  EXPECT_EQ(std::count(writes.begin(), writes.end(), "HOR ASEC:" + m.time_base + "E-9;ACQ REP:OFF"), 2);
  // The first frame occurs once in each bar, so counting it counts bars: K931 with two bars per
  // channel gives 4.
  EXPECT_EQ(std::count(writes.begin(), writes.end(), Bar()[0]), 2 * m.bars);
  std::vector<std::string> lines = ResultLines(healthy);
  // Stops the test here if the block is missing, since the lines below are indexed.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kOverallPass);
  EXPECT_THAT(lines[2], ::testing::EndsWith("PASS\""));
  EXPECT_THAT(lines[3], ::testing::EndsWith("PASS\""));

  CheckoutRun faulty = RunCheckout(ModelScenario(m), {"--sim-fault", "bandwidth"});
  EXPECT_EQ(faulty.status, 0) << faulty.errors;
  lines = ResultLines(faulty);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0], kOverallFail);
}

// The unlisted model is expected to get the same choices as K931B: LV 215, 150 MHz, 5E-9 and a
// single bar.
INSTANTIATE_TEST_SUITE_P(
    Models, BandwidthOnModel,
    ::testing::Values(Model{"K931", "LV 215", "150", "5", 2}, Model{"K931B", "LV 215", "150", "5", 1},
                      Model{"K933S", "LV 260", "300", "2", 1}, Model{"K935", "LV 260", "300", "2", 1},
                      Model{"K935B", "LV 260", "300", "2", 1}, Model{"K937S", "LV 260", "300", "2", 1},
                      Model{"K962", "LV 260", "300", "2", 1}, Model{kUnlisted, "LV 215", "150", "5", 1}),
    [](const auto& info) { return info.param.name; });

}  // namespace
