// In help mode every routine prints its help page and does nothing else.
#include <gtest/gtest.h>

#include <functional>

#include "console/edit.h"
#include "console/help_pages.h"
#include "gpiblib/change_address.h"
#include "gpiblib/check_error.h"
#include "gpiblib/check_syntax.h"
#include "gpiblib/config_device.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/srq_wait.h"
#include "library_fixture.h"
#include "tools/manual.h"

using namespace gpiblib;
using namespace gpiblib_test;

// Runs a table of library calls one by one, each against a fresh simulated bench with HelpMode on.
// Before a call it plants known values in the driver's status words and the address table.
// Afterwards it checks that the first line of the page is on screen and that the planted values,
// the bench and the arguments are unchanged.
TEST(HelpMode, EveryRoutinePrintsItsPageAndWorksNot) {
  // Arguments that would make each routine talk to the bus or prompt.
  int16_t dev = -1;
  std::string text = "!ID?";
  std::string reply = "unchanged";
  std::string name = "!NOPE";
  int16_t board = 99;
  int16_t address = 0;
  // The key both finds the expected page and labels failures. The lambdas capture by reference, so
  // the checks below see whatever a routine writes to its arguments.
  const std::pair<std::string, std::function<void()>> routines[] = {
      {"writedevice", [&] { WriteDevice(dev, text); }},
      {"readdevice", [&] { ReadDevice(dev, reply); }},
      {"askdevice", [&] { EXPECT_EQ(AskDevice(dev, text), ""); }},
      {"checkerror", [&] { CheckError(); }},
      {"checksyntax", [&] { CheckSyntax(dev, text); }},
      {"devicenotdefined", [&] { EXPECT_EQ(DeviceNotDefined(dev), 0); }},
      {"findboard", [&] { FindBoard("NOPE", board); }},
      {"finddevice", [&] { FindDevice(name, dev); }},
      {"findaddress", [&] { FindAddress(29); }},
      {"configdevice", [&] { ConfigDevice(name, text, text, dev); }},
      {"waitforsrq", [&] { WaitForSRQ(dev); }},
      {"waittimesrq", [&] { WaitTimeSRQ(dev, 11); }},
      {"changeaddress", [&] { ChangeAddress(dev, address); }},
      {"edit", [&] { console::Edit(text); }},
      {"manual", [&] { tools::Manual(dev); }},
  };
  for (const auto& [key, call] : routines) {
    SimFixture f;
    auto& device = f.Device(1, "DEV1");
    HelpMode = 1;
    Address(0) = 1;
    Address(1) = 1;
    // 0x8000 is 32768, one above the int16_t maximum, so the cast stores -32768; the check after
    // the call needs the same cast to match.
    platform::ibsta = static_cast<int16_t>(0x8000);
    platform::iberr = 2;
    platform::ibcnt = 77;
    // A page prompt in a help text reads a line; the routine itself reads nothing.
    f.Key("\r");

    call();

    const auto* page = console::HelpPage(key);
    // ASSERT, since the next line dereferences the page; a missing one ends the whole test, later
    // rows included.
    ASSERT_NE(page, nullptr) << key;
    EXPECT_EQ(f.Row(1), page->front()) << key;
    EXPECT_EQ(platform::ibsta, static_cast<int16_t>(0x8000)) << key << ": no driver call";
    EXPECT_EQ(platform::iberr, 2) << key;
    EXPECT_EQ(platform::ibcnt, 77) << key;
    EXPECT_TRUE(device.Received().empty()) << key;
    EXPECT_TRUE(f.console.Tones().empty()) << key;
    // These locals are not reset between passes: a routine that changes one also fails the rows
    // after it, so the first key reported is the culprit.
    EXPECT_EQ(dev, -1) << key;
    EXPECT_EQ(text, "!ID?") << key;
    EXPECT_EQ(reply, "unchanged") << key;
    EXPECT_EQ(name, "!NOPE") << key;
    EXPECT_EQ(board, 99) << key;
    EXPECT_EQ(address, 0) << key;
    EXPECT_EQ(Address(0), 1) << key;
    EXPECT_EQ(Address(1), 1) << key;
    EXPECT_EQ(ExpectCount, 0) << key;
  }
}
