/*
 * Plays whole checkout sessions from scripted button presses and checks what the attenuator check
 * writes to the oscilloscope, in which order and at what times. RunCheckout returns the exit
 * status, the writes and a trace; Channel1Settings picks the channel 1 sensitivity settings out of
 * that trace and Values drops their times. Each scenario has to carry the session through both
 * channels and on to QUIT, since the tests also expect exit status 0.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAre;

const std::string kTitle = "MESS CLR,9:\"    *** ATTENUATOR CHECK/ADJUST ***\"";
const std::string kReady = "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"";
const std::string kAdjust = "MESS 9:\"    CHECK/ADJUST ATTENUATOR COMP FOR\"";
const std::string kCorner = "MESS 8:\"        EQUAL UPPER FRONT CORNER\"";
// Written once channel 1 is finished, and so also the mark at which Channel1Settings stops reading
// the trace.
const std::string kMoveToCh2 = "VMO CH1:OFF,CH2;CH2 POS:2";

// With one setting a second, 2.5 s lets 0.05, 0.1 and 0.05 out on channel 1 before the press is
// seen, while 2 s on channel 2 gives 0.05 and 0.1 only.
TEST(AttenuatorCheck, MainPathAlternatesEachChannelUntilAPress) {
  // The alternation polls for presses, so only timed presses reach it: the
  // one for channel 1 falls after a 0.05 half, the one for channel 2 after
  // a 0.1 half.
  CheckoutRun run = RunCheckout(
      "press 1\n"  // page 1: ATTEN COMP
      "press 1\n"  // ready: the AC 740 is on channel 1
      "press 2 after 2.5\n"
      "press 1\n"  // ready: the signal is on channel 2
      "press 3 after 2\n"
      "press 5\n");  // QUIT
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.WritesAfter(kTitle, 1, kMenuTitle),
              ElementsAre("VMO CH1;HOR ASEC:1E-4;ATR LEV:-0.05;CH1 POS:2",
                          "MESS CLR,16:\"CONNECT AC 740, HI AMP, 1 \\4H\\&, TO CH1\"",
                          "MESS 15:\"THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER\"",
                          "MESS 14:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"", kReady,
                          "MESS CLR,1:\"     PRESS ANY BEZEL BUTTON FOR CH2\"", "EVE?", kAdjust, kCorner,
                          "CH1 VOL:0.05", "EVE?", "CH1 VOL:0.1", "EVE?", "CH1 VOL:0.05", "EVE?", kMoveToCh2,
                          "MESS CLR,9:\"           MOVE SIGNAL TO CH2\"", kReady,
                          "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"", "EVE?", kAdjust, kCorner, "CH2 VOL:0.05",
                          "EVE?", "CH2 VOL:0.1", "EVE?"));
}

// The channel 1 settings sent, with their times.
std::vector<std::pair<double, std::string>> Channel1Settings(const CheckoutRun& run) {
  std::vector<std::pair<double, std::string>> settings;
  for (const auto& line : run.trace) {
    if (line["call"] != "ibwrt") continue;
    std::string data = line["data"];
    if (data == kMoveToCh2) break;
    // The prefix "CH1 VOL:" is 8 characters long, so "CH1 VOL:0.05" is kept as "0.05".
    if (data.starts_with("CH1 VOL:")) settings.emplace_back(line["t"].get<double>(), data.substr(8));
  }
  return settings;
}

std::vector<std::string> Values(const std::vector<std::pair<double, std::string>>& settings) {
  std::vector<std::string> values;
  for (const auto& s : settings) values.push_back(s.second);
  return values;
}

std::string Scenario(const std::string& channel1) {
  // Two presses lead into the channel 1 alternation, which the argument must end. The rest
  // confirms the move to channel 2, ends that channel after 1.5 s and quits. Each line of the
  // argument needs its own newline.
  return "press 1\npress 1\n" + channel1 + "press 1\npress 1 after 1.5\npress 5\n";
}

struct Case {
  // Becomes part of the test's name, so it may hold only letters, digits and underscores.
  std::string name;
  std::string channel1;  // the actions during channel 1's alternation
  std::vector<std::string> values;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AttenuatorPresses : public ::testing::TestWithParam<Case> {};

TEST_P(AttenuatorPresses, EndTheChannelWhereTheyAreSeen) {
  CheckoutRun run = RunCheckout(Scenario(GetParam().channel1));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_EQ(Values(Channel1Settings(run)), GetParam().values);
}

// In the second case the event arrives at 0.5 s, within the first half, so 0.05 is the only
// setting sent.
INSTANTIATE_TEST_SUITE_P(Cases, AttenuatorPresses,
                         ::testing::Values(  // Event value 0 is no press, yet it skips the 0.1 half.
                             Case{"EventValueZero", "event 449 after 0.5\npress 4 after 1\n", {"0.05", "0.05"}},
                             Case{"OtherEventsArePresses", "event 700 after 0.5\n", {"0.05"}}),
                         [](const auto& info) { return info.param.name; });

TEST(AttenuatorCheck, WithoutAPressTheSettingsAlternateOnceASecond) {
  CheckoutRun run = RunCheckout(Scenario("press 2 after 100\n"));
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::pair<double, std::string>> settings = Channel1Settings(run);
  // The press at 100 s allows settings at 0, 1 and so on up to 99 s, which makes 100. The
  // assertion also guards the access to settings[0] below.
  ASSERT_EQ(settings.size(), 100u);
  for (std::size_t i = 0; i < settings.size(); ++i) {
    EXPECT_EQ(settings[i].second, i % 2 == 0 ? "0.05" : "0.1") << i;
    // Times are measured from the first setting and may differ only by floating-point rounding, so
    // a delay that adds up from step to step fails here.
    EXPECT_DOUBLE_EQ(settings[i].first, settings[0].first + static_cast<double>(i)) << i;
  }
}

}  // namespace
