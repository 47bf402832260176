/*
 * Checks how text goes to a device and comes back: the trimming of replies, the repeated reads,
 * the error lines and the debug modes. A test sets up an instrument at address 1, or leaves the
 * bus empty to make a write fail, and then opens the descriptor with OpenDevice. WriteDevice
 * sends, ReadDevice fetches, and AskDevice does both and names the query when the reply is empty.
 * Time is virtual, so waits are compared as exact seconds.
 */
#include "gpiblib/message_exchange.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;
using platform::ibcnt;
using platform::ibsta;

TEST(ReadDevice, TrimsOneLineEndAndCutsAt255) {
  struct Case {
    std::string sent;
    std::string reply;
  };
  // Just one line end goes: CR LF as a pair, or a single CR or LF. "ab\n\r" is not such a pair, so
  // only the CR is cut and the LF stays, and "ab\r\n\n" loses only its last LF. A reply of 300
  // characters is cut to 255.
  const Case cases[] = {
      {"abc\r\n", "abc"},     {"abc\n", "abc"}, {"abc\r", "abc"}, {"ab\n\r", "ab\n"},
      {"ab\r\n\n", "ab\r\n"}, {"\r\n", ""},     {"x", "x"},       {std::string(300, 'z'), std::string(255, 'z')},
  };
  for (const Case& c : cases) {
    SimFixture f;
    f.Device(1, "DEV1").Answer("Q?", c.sent);
    int16_t dev = OpenDevice();
    WriteDevice(dev, "Q?");
    std::string rd = "old";
    ReadDevice(dev, rd);
    EXPECT_EQ(rd, c.reply) << testing::PrintToString(c.sent);
    // The count is that of the trimmed reply, so "abc\r\n" gives 3 and not the 5 bytes sent.
    EXPECT_EQ(ibcnt, static_cast<int16_t>(c.reply.size())) << testing::PrintToString(c.sent);
    EXPECT_TRUE(ScreenLines().empty()) << testing::PrintToString(c.sent);
  }
}

// Short limits get five attempts and long ones a single attempt. Code 10 waits 5 * 0.3 s = 1.5 s
// and code 9 waits 5 * 0.1 s = 0.5 s, while codes 11 and 12 give up after one wait of 1 s or 3 s.
TEST(ReadDevice, AttemptsDependOnTheDevicesTimeLimit) {
  struct Case {
    int16_t code;
    int16_t swedish;
    int attempts;
    double seconds;
    std::string error;
    std::string failed;
  };
  const Case cases[] = {
      {12, 0, 1, 3.0, " GPIB ERROR # 6 - timeout.", " READ CYCLE FAILED - OPERATION ABORTED"},
      {11, 0, 1, 1.0, " GPIB ERROR # 6 - timeout.", " READ CYCLE FAILED - OPERATION ABORTED"},
      {10, 0, 5, 1.5, " GPIB ERROR # 6 - timeout.", " READ CYCLE FAILED - OPERATION ABORTED"},
      {9, 0, 5, 0.5, " GPIB ERROR # 6 - timeout.", " READ CYCLE FAILED - OPERATION ABORTED"},
      {9, 1, 5, 0.5, " GPIB ERROR # 6 - tidsgräns överskriden.", " LÄS RUTIN MISSLYCKADES - RUTINEN AVBRUTEN"},
  };
  for (const Case& c : cases) {
    SimFixture f;
    f.Device(1, "DEV1");
    Swedish = c.swedish;
    int16_t dev = OpenDevice();
    platform::ibtmo(dev, c.code);
    std::string rd = "old";
    double start = f.Now();
    ReadDevice(dev, rd);

    // Each attempt prints its own error line, and the closing line comes once after the last.
    std::vector<std::string> expected(static_cast<std::size_t>(c.attempts), c.error);
    expected.push_back(c.failed);
    EXPECT_EQ(ScreenLines(), expected) << "code " << c.code;
    // A failed read empties the reply, unlike an undefined identifier, which leaves the old text
    // in place.
    EXPECT_EQ(rd, "");
    // A limit of 1 s or more makes one failure final, and the library says so in ibsta.
    if (c.code > 10) {
      EXPECT_EQ(ibsta, -1);
    }
    // The alarm tones also take virtual time, so BusSeconds subtracts them to leave the waiting
    // alone.
    EXPECT_NEAR(BusSeconds(f, start), c.seconds, 1e-9) << "code " << c.code;
    // The device keeps its own limit.
    EXPECT_EQ(TimeoutCode(dev), c.code);
    EXPECT_EQ(f.console.Tones().size(), 12u) << "one alarm";
  }
}

TEST(ReadDevice, UndefinedIdentifierLeavesTheReply) {
  SimFixture f;
  f.Key("y");
  // ReadDevice takes a negative identifier as undefined and prompts. It does not flip the sign as
  // the SRQ waits do.
  int16_t dev = -4;
  std::string rd = "previous";
  ReadDevice(dev, rd);
  EXPECT_EQ(rd, "previous");
  EXPECT_EQ(dev, -4);
}

TEST(AskDevice, ReturnsTheTrimmedReply) {
  SimFixture f;
  f.Device(1, "DSO/K935B,CF:91.1CT,FV:v2.1");
  int16_t dev = OpenDevice();
  EXPECT_EQ(AskDevice(dev, "ID?"), "DSO/K935B,CF:91.1CT,FV:v2.1");
  EXPECT_TRUE(ScreenLines().empty());
}

TEST(AskDevice, NamesTheQueryThatWentUnanswered) {
  {
    SimFixture f;
    // A bare line end is trimmed to nothing. The read itself succeeded, so the query line stands
    // alone without an error above it.
    f.Device(1, "DEV1").Answer("CH1?VAR", "\r\n");
    int16_t dev = OpenDevice();
    EXPECT_EQ(AskDevice(dev, "CH1?VAR"), "");
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{" QUERY: \"CH1?VAR\""}));
  }
  {
    SimFixture f;
    f.Device(1, "DEV1");
    Swedish = 1;
    int16_t dev = OpenDevice();
    EXPECT_EQ(AskDevice(dev, "MAX?"), "");
    // A single error line, because the descriptor still has its configured limit, which is long
    // enough to allow only one attempt.
    EXPECT_EQ(ScreenLines(),
              (std::vector<std::string>{" GPIB ERROR # 6 - tidsgräns överskriden.",
                                        " LÄS RUTIN MISSLYCKADES - RUTINEN AVBRUTEN", " FRÅGA: \"MAX?\""}));
  }
}

TEST(AskDevice, UndefinedIdentifierPromptsForTheWriteAndTheRead) {
  SimFixture f;
  auto& device = f.Device(1, "DEV1");
  // One key for each prompt, in both cases of the letter. The check that no actions are left
  // proves that both prompts read a key.
  f.Type("yY");
  int16_t dev = 0;
  EXPECT_EQ(AskDevice(dev, "ID?"), "");
  const std::vector<std::string> prompt = {"", " PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !",
                                           " PRESS <Y> TO CONTINUE - ANY OTHER KEY TO QUIT ..."};
  std::vector<std::string> expected = prompt;
  expected.insert(expected.end(), prompt.begin(), prompt.end());
  expected.push_back(" QUERY: \"ID?\"");
  EXPECT_EQ(ScreenLines(), expected);
  EXPECT_TRUE(device.Received().empty());
  EXPECT_FALSE(f.bench.ActionsLeft());
}

TEST(WriteDevice, FailedWriteAsksToQuitOrContinue) {
  {
    SimFixture f;
    // No instrument is placed on the bus, so the open succeeds and the write finds no listener.
    int16_t dev = OpenDevice();
    f.Key("x");
    WriteDevice(dev, "MESS CLR");
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{" GPIB ERROR # 2 - no listener on write function.", "",
                                                       " PRESS <ESC> TO QUIT OR ANY OTHER KEY TO CONTINUE ..."}));
    EXPECT_EQ(f.console.Tones().size(), 12u);
  }
  {
    SimFixture f;
    Swedish = 1;
    int16_t dev = OpenDevice();
    f.Key(kEsc);
    EXPECT_EQ(EndStatus([&] { WriteDevice(dev, "MESS CLR"); }), 1);
    EXPECT_EQ(ScreenLines(),
              (std::vector<std::string>{" GPIB ERROR # 2 - ingen lyssnare vid sänd funktion.", "",
                                        " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FORTSÄTTA ..."}));
  }
}

TEST(WriteDevice, DebugOneEchoesAfterTheErrorLine) {
  {
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    Debug = 1;
    int16_t dev = OpenDevice();
    WriteDevice(dev, "CH1 VOL:1");
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"CH1 VOL:1"}));
    EXPECT_EQ(device.Received(), (std::deque<std::string>{"CH1 VOL:1"}));
  }
  {
    SimFixture f;
    Debug = 1;
    int16_t dev = OpenDevice();
    f.Key("x");
    WriteDevice(dev, "CH1 VOL:1");
    // The echo stands between the error line and the prompt, so the user sees which text failed
    // before choosing.
    EXPECT_EQ(ScreenLines(), (std::vector<std::string>{" GPIB ERROR # 2 - no listener on write function.", "CH1 VOL:1",
                                                       "", " PRESS <ESC> TO QUIT OR ANY OTHER KEY TO CONTINUE ..."}));
  }
}

TEST(WriteDevice, DebugTwoChecksTheSyntaxOfCompletedWrites) {
  SimFixture f;
  auto& device = f.Device(1, "DEV1");
  // The queued status byte makes the check after the write report a syntax error. One poll is
  // enough, and unlike Debug 1 the text itself is not echoed.
  device.QueueStatus(97);
  Debug = 2;
  int16_t dev = OpenDevice();
  WriteDevice(dev, "BOGUS");
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"", " *** SYNTAX ERROR ***"}));
  EXPECT_EQ(SyntaxErrorFlag, 1);
  EXPECT_EQ(device.Polls(), 1);
}
