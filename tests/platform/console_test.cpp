/*
 * Drives the console functions against a simulated screen, keyboard and clock, then reads back
 * rows, tones or the time. The tests that need these build a SimFixture of their own, whose clock
 * starts at 0.
 */
#include "platform/console.h"

#include <gtest/gtest.h>

#include "sim_fixture.h"

using namespace platform;

TEST(Console, NumbersInTheConsolesNumberForm) {
  SimFixture f;
  PrintNumber(42, false);
  PrintNumber(-7, true);
  PrintUsing(5);
  PrintUsing(12);
  EXPECT_EQ(f.Row(1), " 42 -7");
  EXPECT_EQ(f.Row(2), "  5  12");
}

TEST(Console, PrintTextWithAndWithoutNewline) {
  SimFixture f;
  PrintText("a", false);
  PrintText("b");
  PrintText("c");
  EXPECT_EQ(f.Row(1), "ab");
  EXPECT_EQ(f.Row(2), "c");
  EXPECT_EQ(CursorRow(), 3);
  EXPECT_EQ(CursorColumn(), 1);
}

// The key due at 0.5 s cuts the first sleep short but not the second, which runs its full 2 s and
// ends at 2.5.
TEST(Console, SleepEndsEarlyOnAKey) {
  SimFixture f;
  f.Key("x", 0.5);
  Sleep(2);
  EXPECT_DOUBLE_EQ(f.Now(), 0.5);
  Sleep(2);
  EXPECT_DOUBLE_EQ(f.Now(), 2.5);
}

TEST(Console, SleepDoesNotTakeAKeyMeantForAPrompt) {
  SimFixture f;
  f.Type("y");
  Sleep(1);
  EXPECT_DOUBLE_EQ(f.Now(), 1);
  EXPECT_EQ(WaitKey(), "y");
}

TEST(Console, ReadKeyNeverWaits) {
  SimFixture f;
  f.Type("y");
  EXPECT_EQ(ReadKey(), "");
  EXPECT_DOUBLE_EQ(f.Now(), 0);
}

// The length is in ticks of 18.2 to the second, so 18.2 ticks last 1.0 s, and the call waits for
// the tone to end.
TEST(Console, SoundIsTimedInClockTicks) {
  SimFixture f;
  Sound(1000, 18.2);
  ASSERT_EQ(f.console.Tones().size(), 1u);
  EXPECT_EQ(f.console.Tones()[0].hz, 1000);
  EXPECT_DOUBLE_EQ(f.console.Tones()[0].seconds, 1.0);
  EXPECT_DOUBLE_EQ(f.Now(), 1.0);
}

TEST(Console, ReadLineEditsWithBackspace) {
  SimFixture f;
  f.Type("ab\bc\r");
  EXPECT_EQ(ReadLine("name? "), "ac");
  EXPECT_EQ(f.Row(1), "name? ac");
}

TEST(Console, CommandLineIsUpperCaseWithoutLeadingBlanks) {
  SetCommandLine("  /sw --x");
  EXPECT_EQ(CommandLine(), "/SW --X");
}

TEST(Console, WaitingForAKeyThatNeverComesEndsTheRun) {
  SimFixture f;
  EXPECT_EQ(EndStatus([] { WaitKey(); }), 3);
}
