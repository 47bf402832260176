/*
 * Sets the status words ibsta and iberr by hand, calls CheckError and compares what it printed.
 * The error bit in ibsta brings the numbered report, with a text in the current language where the
 * code has one. The timeout bit without it brings a plain line, and the other states tried print
 * nothing. Each case builds its own SimFixture first and sets the language and status after it.
 */
#include "gpiblib/check_error.h"

#include <gtest/gtest.h>

#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;

namespace {

// The ERR bit of ibsta. 0x8000 is 32768, one past the largest int16_t, so the cast gives -32768,
// the value with only the top bit set.
constexpr int16_t kErr = static_cast<int16_t>(0x8000);

}  // namespace

TEST(CheckError, PrintsTheCodesTextInTheCurrentLanguage) {
  struct Case {
    int16_t code;
    std::string english;
    std::string swedish;
  };
  const Case cases[] = {
      {0, " DOS error.", " DOS fel."},
      {1, " function requires GPIB-PC to be CIC.", " funktionen kräver att GPIB-PC är CIC."},
      {2, " no listener on write function.", " ingen lyssnare vid sänd funktion."},
      {3, " GPIB-PC not addressed correctly.", " GPIB-PC ej korrekt adresserad."},
      {4, " invalid argument to function call.", " ogiltigt argument vid \"function call\"."},
      {5, " GPIB-PC not system controller as required.", " GPIB-PC ej system controller."},
      {6, " timeout.", " tidsgräns överskriden."},
      {7, " non-existent GPIB-PC board.", " icke existerande GPIB-PC kort."},
      {10, " I/O started before previous operation completed.", " I/O började innan tidigare operation avslutats."},
      {11, " no capability for operation.", " kapacitet saknas för denna operation."},
      {12, " file system error.", " fil system fel."},
      {14, " command error during device call.", " kommando fel vid \"device call\"."},
      {15, " serial poll status byte lost.", " tappad \"serial poll status byte\"."},
      {16, " SRQ stuck in on position.", " SRQ fast i aktivt läge."},
  };
  for (const Case& c : cases) {
    for (int16_t swedish : {0, 1}) {
      SimFixture f;
      Swedish = swedish;
      platform::ibsta = kErr;
      platform::iberr = c.code;
      CheckError();
      // A number prints with a space in the place of its sign and another after it, so code 6
      // begins " GPIB ERROR # 6 -".
      std::string number = " " + std::to_string(c.code) + " ";
      EXPECT_EQ(ScreenLines(),
                (std::vector<std::string>{" GPIB ERROR #" + number + "-" + (swedish ? c.swedish : c.english)}))
          << "code " << c.code;
      EXPECT_EQ(platform::CursorRow(), 2) << "the text ends its line";
    }
  }
}

TEST(CheckError, CodesWithoutTextLeaveTheLineOpen) {
  // 8, 9 and 13 have no text; neither have codes past the table, which must
  // not borrow the other language's texts.
  for (int16_t code : {8, 9, 13, 17, 20, 33, -1}) {
    // The last text belongs to 16, so 17 is the first code past the table and -1 lies before its
    // start.
    for (int16_t swedish : {0, 1}) {
      SimFixture f;
      Swedish = swedish;
      platform::ibsta = kErr;
      platform::iberr = code;
      CheckError();
      // Shows where the cursor was left: without a text the line is not ended, and the next output
      // follows the dash.
      platform::PrintText("next");
      // For -1 the minus takes the place of the space, and the line reads " GPIB ERROR #-1 -next".
      std::string number = (code < 0 ? "-" : " ") + std::to_string(std::abs(code)) + " ";
      EXPECT_EQ(ScreenLines(), (std::vector<std::string>{" GPIB ERROR #" + number + "-next"})) << "code " << code;
    }
  }
}

TEST(CheckError, TimeoutWithoutErrorAndCleanStatus) {
  struct Case {
    int16_t ibsta;
    std::vector<std::string> lines;
  };
  // 0x4000 is the timeout bit and 0x0100 marks a completed call, so 0x4100 is both. 0x0800, a
  // device's request for service, is no error.
  const Case cases[] = {
      {0x4000, {" timeout"}}, {0x4100, {" timeout"}}, {0x0100, {}}, {0, {}}, {0x0800, {}},
  };
  for (const Case& c : cases) {
    for (int16_t swedish : {0, 1}) {
      SimFixture f;
      Swedish = swedish;
      platform::ibsta = c.ibsta;
      // Code 6 has a text of its own, which must not appear while the error bit is clear.
      platform::iberr = 6;
      CheckError();
      EXPECT_EQ(ScreenLines(), c.lines) << "ibsta " << c.ibsta;
    }
  }
}
