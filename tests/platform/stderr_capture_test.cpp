#include "platform/stderr_capture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>

#include "platform/driver_call.h"

namespace {

using ::testing::ElementsAre;

// The library's lines, as the real Linux GPIB library writes them: within
// one call, what failed first, the system's reason, then what that made
// fail; now and then a line on standard output.
TEST(StderrCapture, TakesBothOutputsAndTellsTheFirstLineOfTheLastCallThatSaidAnything) {
  std::vector<std::string> lines;
  std::string cause, cause_before;
  {
    platform::StderrCapture capture;
    EXPECT_EQ(capture.CauseLine(), "");
    {
      platform::DriverCall call("ibfind");
      std::fputs("init-string deprecated\n", stdout);
    }
    cause_before = capture.CauseLine();
    {
      platform::DriverCall call("ibfind");
      std::fputs("libgpib: ibBoardOpen failed to open device file /dev/gpib0\n", stderr);
      std::fputs("libgpib: No such file or directory\n", stderr);
      std::fputs("libgpib: ibfind failed to get descriptor\n", stderr);
    }
    { platform::DriverCall quiet("ibwrt"); }
    cause = capture.CauseLine();
    lines = capture.Lines();
  }
  EXPECT_EQ(cause_before, "init-string deprecated");
  EXPECT_EQ(cause, "libgpib: ibBoardOpen failed to open device file /dev/gpib0: No such file or directory");
  EXPECT_THAT(lines, ElementsAre("init-string deprecated", "libgpib: ibBoardOpen failed to open device file /dev/gpib0",
                                 "libgpib: No such file or directory", "libgpib: ibfind failed to get descriptor"));
}

TEST(StderrCapture, ASystemReasonAloneIsTheCause) {
  platform::StderrCapture capture;
  {
    platform::DriverCall call("ibfind");
    std::fputs("libgpib: Permission denied\nlibgpib: ibfind failed to get descriptor\n", stderr);
  }
  EXPECT_EQ(capture.CauseLine(), "libgpib: Permission denied");
}

}  // namespace
