/*
 * Checks the two waits for a service request. Both first poll the device to clear old requests,
 * unless the identifier is passed negative, in which case they make it positive and wait at once.
 * WaitForSRQ uses the device's own limit, while WaitTimeSRQ can set another for the call.
 * Instruments get queued status bytes or a timed press, and the poll counts and the virtual clock
 * show what was done.
 */
#include "gpiblib/srq_wait.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;

TEST(WaitForSRQ, ClearsTheQueueWithAtMostTwentyPolls) {
  {
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    // The request never goes away, so without the cap of 20 the clearing would not end.
    device.StickStatus(64);
    int16_t dev = OpenDevice();
    WaitForSRQ(dev);
    EXPECT_EQ(device.Polls(), 20);
    EXPECT_TRUE(ScreenLines().empty());
  }
  {
    // Old requests are polled away; only the press ends the wait, and its
    // status byte is left for the caller.
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    for (uint8_t stb : {96, 97, 96}) device.QueueStatus(stb);
    f.Action(sim::ActionKind::Press, 3);
    int16_t dev = OpenDevice();
    WaitForSRQ(dev);
    // Three polls take the queued bytes, and a fourth finds no request and ends the clearing.
    EXPECT_EQ(device.Polls(), 4);
    EXPECT_EQ(device.LastEvent(), 452);
    uint8_t stb = 0;
    platform::ibrsp(dev, stb);
    EXPECT_EQ(stb, 96);
  }
}

TEST(WaitForSRQ, NegativeIdentifierSkipsTheClearing) {
  SimFixture f;
  auto& device = f.Device(1, "DEV1");
  device.QueueStatus(97);
  platform::ibfind("GPIB0");
  for (int i = 0; i < 5; ++i) platform::ibfind("ZEBDEV1");  // descriptors 1 to 5
  // Five opens give a real descriptor 5 for -5 to stand for.
  int16_t dev = -5;
  WaitForSRQ(dev);
  EXPECT_EQ(dev, 5);
  EXPECT_EQ(device.Polls(), 0);
  // The queued request was not polled away, so it is what ends the wait.
  EXPECT_TRUE(platform::ibsta & platform::RQS);
}

TEST(WaitForSRQ, UndefinedIdentifierWaitsForNothing) {
  SimFixture f;
  auto& device = f.Device(1, "DEV1");
  f.Key("y");
  int16_t dev = 0;
  WaitForSRQ(dev);
  EXPECT_EQ(device.Polls(), 0);
  EXPECT_EQ(ScreenLines()[1], " PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !");
}

TEST(WaitTimeSRQ, WaitsWithinTheTimeLimitAndReturnsToTheDefault) {
  struct Case {
    int16_t tmo;
    std::optional<double> press_after;
    double seconds;
    int code_after;  // the device had code 10 (300 ms) before the call
    bool rqs;        // in ibsta afterwards, only meaningful for TMO 0
  };
  // A nonzero TMO sets the limit for the wait and leaves the device at code 12, not its earlier
  // 10. With 0 the device's own 300 ms apply and code 10 stays. A press at 0.5 s ends a 1 s wait
  // early.
  const Case cases[] = {
      {11, std::nullopt, 1.0, 12, false}, {11, 0.5, 0.5, 12, false}, {13, std::nullopt, 10.0, 12, false},
      {0, std::nullopt, 0.3, 10, false},  {0, 0.1, 0.1, 10, true},
  };
  for (const Case& c : cases) {
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    if (c.press_after) f.Action(sim::ActionKind::Press, 1, c.press_after);
    int16_t dev = OpenDevice();
    platform::ibtmo(dev, 10);
    double start = f.Now();
    WaitTimeSRQ(dev, c.tmo);
    EXPECT_NEAR(f.Now() - start, c.seconds, 1e-9) << "TMO " << c.tmo;
    if (c.tmo == 0) {
      EXPECT_EQ((platform::ibsta & platform::RQS) != 0, c.rqs);
      EXPECT_EQ((platform::ibsta & platform::TIMO) != 0, !c.rqs);
    }
    // Comes after the ibsta checks because TimeoutCode makes driver calls, which set ibsta anew.
    EXPECT_EQ(TimeoutCode(dev), c.code_after) << "TMO " << c.tmo;
    EXPECT_EQ(device.Polls(), 1);
    EXPECT_TRUE(ScreenLines().empty());
  }
}

TEST(WaitTimeSRQ, NegativeIdentifierSkipsTheClearing) {
  SimFixture f;
  auto& device = f.Device(1, "DEV1");
  device.QueueStatus(96);
  int16_t dev = static_cast<int16_t>(-OpenDevice());
  WaitTimeSRQ(dev, 11);
  EXPECT_GT(dev, 0);
  EXPECT_EQ(device.Polls(), 0);
  // The clock has not moved, since the request was already pending when the wait began.
  EXPECT_EQ(f.Now(), 0.0);
}
