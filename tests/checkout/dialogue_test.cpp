/*
 * Holds the dialogue with the oscilloscope to exact texts, numbers, poll counts and times. The
 * formatting and parsing functions are called on plain values. The others talk to a simulated
 * instrument at address 1: a test queues replies or status bytes, calls the function, then looks
 * at the messages received, the polls made and the seconds passed on the simulated clock. They
 * reach the instrument through the global checkout::ScopeDev, which must be opened after the
 * device exists.
 */
#include "checkout/dialogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cfloat>
#include <deque>

#include "checkout/checkout_state.h"
#include "sim_fixture.h"

namespace {

using ::testing::ElementsAre;

// The SimFixture base is built first, then `scope` adds the device, and then the constructor's
// body opens it. Each test so replaces the ScopeDev handle that the one before left.
struct DialogueTest : ::testing::Test, SimFixture {
  sim::SimpleInstrument& scope = Device(1, "DSO/K935B,CF:91.1CT");
  DialogueTest() { checkout::ScopeDev = platform::ibfind("ZEBDEV1"); }
};

// A format of 3.2 means 3 places before the point and 2 decimals, six characters in all, so
// -3.14159 gives " -3.14". A negative format cuts instead of rounding: 2.99 gives "2.9". Longer
// numbers widen the text, and -3.06 in 1.1, where the sign does not fit, keeps its own digits.
TEST(FormatReading, WidthDecimalsAndTheCallersVariables) {
  struct Case {
    float value, format;
    const char* text;
    float value_after;
  } cases[] = {
      {400.26f, 3.1f, "400.3", 400.3f},   {399.96f, 3.1f, "400.0", 400}, {-3.14159f, 3.2f, " -3.14", 3.14f},
      {0.5f, 2.1f, " 0.5", 0.5f},         {-0.5f, 2.1f, "-0.5", 0.5f},   {0.04f, 1.1f, "0.0", 0},
      {1234.5f, 3.1f, "1234.5", 1234.5f}, {7, 4.0f, "   7", 7},          {2.99f, -1.1f, "2.9", 2.9f},
      {-3.06f, 2.1f, "-3.1", 3.1f},       {-3.06f, 1.1f, "-3.06", 3.1f}, {0, 2.2f, " 0.00", 0},
  };
  for (const Case& c : cases) {
    float value = c.value, format = c.format;
    EXPECT_EQ(checkout::FormatReading(value, format), c.text) << c.value << " " << c.format;
    // The caller's value is left rounded and without its sign, and its format without its sign as
    // well.
    EXPECT_EQ(value, c.value_after) << c.value << " " << c.format;
    EXPECT_EQ(format, std::fabs(c.format));
  }
}

TEST(PassFail, OnlyAFlagAboveZeroFails) {
  EXPECT_EQ(checkout::PassFail(0), "PASS");
  EXPECT_EQ(checkout::PassFail(-1), "PASS");
  EXPECT_EQ(checkout::PassFail(0.5f), "\\f\\a\\i\\l");
  EXPECT_EQ(checkout::PassFail(1), "\\f\\a\\i\\l");
}

TEST(SmallLetters, EveryCharacterBecomesACodeBlanksAndSlashesTheirOwn) {
  EXPECT_EQ(checkout::SmallLetters("ccd linearity"), "\\c\\c\\d\\0\\l\\i\\n\\e\\a\\r\\i\\t\\y");
  EXPECT_EQ(checkout::SmallLetters(" chA"), "\\0\\c\\h\\A");
  EXPECT_EQ(checkout::SmallLetters("volt/div"), "\\v\\o\\l\\t\\?\\d\\i\\v");
  EXPECT_EQ(checkout::SmallLetters(""), "");
}

// 1E39 is beyond the range of a float and so is no reading, although the result is a double.
TEST(ReadingOf, ARepliesWithoutANumberAreNoReading) {
  EXPECT_EQ(checkout::ReadingOf(" 1.5E-3 V"), 1.5e-3);
  EXPECT_EQ(checkout::ReadingOf("-7"), -7.0);
  EXPECT_EQ(checkout::ReadingOf("94.1"), 94.1);
  EXPECT_EQ(checkout::ReadingOf("0"), 0.0);
  EXPECT_EQ(checkout::ReadingOf(""), std::nullopt);
  EXPECT_EQ(checkout::ReadingOf("VOLTS"), std::nullopt);
  EXPECT_EQ(checkout::ReadingOf("1E39"), std::nullopt);
  EXPECT_EQ(checkout::ReadingOf("-1E39"), std::nullopt);
}

// Halves go to the even number: 449.5 gives 0 and 450.5 gives 2. Replies without a number count as
// 0, hence -449, and large ones stop at the limits of int16_t.
TEST_F(DialogueTest, ReadEventGivesTheCodeLess449) {
  struct Case {
    const char* reply;
    int16_t value;
  } cases[] = {{"450", 1},   {"454", 5},   {"0", -449},  {"", -449},     {"NONE", -449},
               {"449.5", 0}, {"450.5", 2}, {"700", 251}, {"1E9", 32767}, {"-1E9", -32768}};
  for (const Case& c : cases) {
    scope.Answer("EVE?", std::string(c.reply) + "\n");
    int16_t value = 99;
    checkout::ReadEvent(value);
    EXPECT_EQ(value, c.value) << c.reply;
  }
}

// Five seconds make five places and five messages. The last place holds \M from the start as the
// bar's end, and each further message turns one blank into \M.
TEST_F(DialogueTest, ShowProgressBarKeepsTheLineLengthAndTakesItsSeconds) {
  double start = Now();
  checkout::ShowProgressBar(5, 12, 16, "PLEASE WAIT ");
  EXPECT_DOUBLE_EQ(Now() - start, 5);
  const std::string pad(12, ' ');
  EXPECT_THAT(
      scope.Received(),
      ElementsAre("MESS 16:\"" + pad + "PLEASE WAIT     \\M\"", "MESS 16:\"" + pad + "PLEASE WAIT \\M   \\M\"",
                  "MESS 16:\"" + pad + "PLEASE WAIT \\M\\M  \\M\"", "MESS 16:\"" + pad + "PLEASE WAIT \\M\\M\\M \\M\"",
                  "MESS 16:\"" + pad + "PLEASE WAIT \\M\\M\\M\\M\\M\""));
}

TEST_F(DialogueTest, ShowProgressBarOfOneSecondAndOfNone) {
  checkout::ShowProgressBar(1, 0, 9, "PLEASE WAIT ");
  checkout::ShowProgressBar(0, 0, 9, "NEVER ");
  checkout::ShowProgressBar(-3, 0, 9, "NEVER ");
  EXPECT_THAT(scope.Received(), ElementsAre("MESS 9:\"PLEASE WAIT \\M\""));
  EXPECT_DOUBLE_EQ(Now(), 1);
}

TEST_F(DialogueTest, WaitBezelDrainsOldStatusBytesUntilSixteen) {
  // 64 and 64 are drained, 16 ends the draining; the service request queue
  // is then cleared of the next 64 before the wait for the press.
  for (uint8_t stb : {64, 64, 16, 64}) scope.QueueStatus(stb);
  Action(sim::ActionKind::Press, 2);
  checkout::WaitBezel();
  // Three polls drain 64, 64 and 16; two more clear the queue, the 64 and one that finds nothing
  // left.
  EXPECT_EQ(scope.Polls(), 5);
}

TEST(WaitBezel, PacesAStatusByteThatDoesNotClear) {
  // A byte of 97 that stays for `stuck` polls: the first polls come at once,
  // from the eleventh on one each 50 ms of the clock, until a byte clears.
  const std::pair<int, double> cases[] = {{3, 0}, {9, 0}, {10, 0.05}, {30, 1.05}, {2000, 99.55}};
  // Draining takes stuck + 1 polls, ten of them free: for 30 that is 31 - 10 = 21 waits of 50 ms,
  // or 1.05 s.
  for (const auto& [stuck, paced] : cases) {
    SimFixture f;
    sim::SimpleInstrument& scope = f.Device(1, "DSO/K935B,CF:91.1CT");
    checkout::ScopeDev = platform::ibfind("ZEBDEV1");
    for (int i = 0; i < stuck; ++i) scope.QueueStatus(97);
    f.Action(sim::ActionKind::Press, 1);
    checkout::WaitBezel();
    // The drained bytes, the 0 that ends the draining, WaitForSRQ's own clearing poll.
    EXPECT_EQ(scope.Polls(), stuck + 2) << stuck;
    EXPECT_NEAR(f.Now(), paced, 1e-6) << stuck;
  }
}

}  // namespace
