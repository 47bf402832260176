/*
 * Queues a status byte on a simulated device, calls CheckSyntax and checks the time spent waiting,
 * the flag, the screen and the timeout left behind. CheckSyntax waits briefly for a service
 * request, polls the device and takes the status byte as the verdict on the command sent before.
 * Debug changes how long it waits and whether a rejected command ends the program.
 */
#include "gpiblib/check_syntax.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;

TEST(CheckSyntax, PollsAfterShortWaitsAndReportsRejectedCommands) {
  struct Case {
    int16_t debug;
    int16_t swedish;
    uint8_t status_byte;  // 0: nothing queued
    double seconds;       // each wait without a request takes 100 ms
    int16_t flag;
    std::vector<std::string> lines;
  };
  // With nothing queued, Debug 0 waits four times (0.4 s) and Debug 2 twice (0.2 s). Byte 96
  // passes; 97, which is 96 + 1, and 113, which is 97 + 16, are reported as rejected.
  const Case cases[] = {
      {0, 0, 0, 0.4, 0, {}},
      {2, 0, 0, 0.2, 0, {}},
      {0, 0, 96, 0.0, 0, {}},
      {0, 0, 97, 0.0, 1, {" *** SYNTAX ERROR ***"}},
      {0, 1, 113, 0.0, 1, {" *** SYNTAX FEL ***"}},
      {2, 0, 113, 0.0, 1, {"", " *** SYNTAX ERROR ***"}},
  };
  for (const Case& c : cases) {
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    if (c.status_byte) device.QueueStatus(c.status_byte);
    Debug = c.debug;
    Swedish = c.swedish;
    // Starts at the opposite of the expected value, so the check passes only if the call writes
    // the flag, to 0 as well as to 1.
    SyntaxErrorFlag = 1 - c.flag;
    int16_t dev = OpenDevice();
    // Gives the device a timeout other than the library's, so that the check for 12 below proves
    // it was set back.
    platform::ibtmo(dev, 13);
    double start = f.Now();
    CheckSyntax(dev, "BOGUS");
    EXPECT_NEAR(BusSeconds(f, start), c.seconds, 1e-9) << "debug " << c.debug << " stb " << int(c.status_byte);
    EXPECT_EQ(SyntaxErrorFlag, c.flag);
    EXPECT_EQ(ScreenLines(), c.lines);
    // One serial poll is made even when no request came.
    EXPECT_EQ(device.Polls(), 1);
    EXPECT_EQ(f.console.Tones().size(), c.flag ? 12u : 0u);
    // Back at the library's default, not at the device's own 10 s.
    EXPECT_EQ(TimeoutCode(dev), 12);
  }
}

TEST(CheckSyntax, DebugOneStopsOnARejectedCommand) {
  for (int16_t swedish : {0, 1}) {
    SimFixture f;
    f.Device(1, "DEV1").QueueStatus(97);
    Debug = 1;
    Swedish = swedish;
    int16_t dev = OpenDevice();
    EXPECT_EQ(EndStatus([&] { CheckSyntax(dev, "CH1 VLO:2"); }), 1);
    EXPECT_EQ(ScreenLines(),
              (std::vector<std::string>{"", swedish ? " *** SYNTAX FEL ***" : " *** SYNTAX ERROR ***", "-> CH1 VLO:2",
                                        swedish ? " PROGRAMMET STOPPAT" : "PROGRAM STOPPED"}));
  }
}

TEST(CheckSyntax, UndefinedIdentifierLeavesTheFlag) {
  SimFixture f;
  SyntaxErrorFlag = 1;
  f.Key("y");
  int16_t dev = -2;
  CheckSyntax(dev, "X");
  EXPECT_EQ(SyntaxErrorFlag, 1);
  // These are the lines of the undefined-identifier question, which y answers; no syntax report
  // follows.
  EXPECT_EQ(ScreenLines().size(), 3u);
}
