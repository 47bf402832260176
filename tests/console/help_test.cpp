#include "console/help.h"

#include <gtest/gtest.h>

#include "console/help_pages.h"
#include "sim_fixture.h"

using console::HelpPage;
using console::PrintHelp;

namespace {

TEST(Help, EveryRoutineOfTheBrowserHasAPage) {
  for (const char* key :
       {"alarm", "alert", "askdevice", "changeaddress", "checkerror", "checksyntax", "configdevice",
        "devicenotdefined", "edit", "findaddress", "findboard", "finddevice", "gpib", "intro", "lineinput",
        "manual", "readdevice", "revinfo", "waitforsrq", "waittimesrq", "writedevice"}) {
    const auto* page = HelpPage(key);
    ASSERT_NE(page, nullptr) << key;
    // The first help line, an empty line, then the summary.
    ASSERT_GE(page->size(), 3u) << key;
    EXPECT_EQ((*page)[1], "") << key;
    EXPECT_FALSE((*page)[2].empty() && std::string(key) != "revinfo") << key;
  }
}

TEST(Help, PrintsEachLineOfThePage) {
  SimFixture f;
  platform::PrintText(" ConfigDevice", false);
  f.Type("x\r");
  PrintHelp("configdevice");
  EXPECT_EQ(f.Row(1), " ConfigDevice Device$, IDToDevice$, IDFromDevice$, DEV% - version 3.7");
  EXPECT_EQ(f.Row(2), "");
  EXPECT_EQ(f.Row(3), " This sub combines each previously found address with each expected device by");
  EXPECT_EQ(f.Row(4), "  sending a query and comparing the the response to an expected response.");
  // The page prompt takes the typed line and its own row; the page goes on after it.
  EXPECT_EQ(f.Row(13), " Press <ENTER> for more ... >>> x");
  EXPECT_EQ(f.Row(21), "  are already configured.");
  EXPECT_EQ(platform::CursorRow(), static_cast<int>(HelpPage("configdevice")->size()) + 1);
  EXPECT_FALSE(f.bench.ActionsLeft());
}

TEST(Help, KeysAreCaseBlindAndAskDeviceHasTwoNames) {
  EXPECT_EQ(HelpPage("AskDevice$"), HelpPage("askdevice"));
  EXPECT_EQ(HelpPage("LineInput"), HelpPage("lineinput"));
  EXPECT_EQ((*HelpPage("askdevice"))[0], " (DEV%, WRT$) - version 3.2");
}

TEST(Help, UnknownKeyPrintsNothing) {
  SimFixture f;
  EXPECT_EQ(HelpPage("xyz"), nullptr);
  PrintHelp("xyz");
  EXPECT_EQ(f.Screen(), std::string(24, '\n'));
  EXPECT_EQ(platform::CursorRow(), 1);
}

TEST(Help, RevisionNotesFollowAnEmptyHeading) {
  SimFixture f;
  platform::PrintText(" RevInfo", false);
  PrintHelp("revinfo");
  EXPECT_EQ(f.Row(1), " RevInfo");
  EXPECT_EQ(f.Row(3), " 3.40 -> 3.41:");
  EXPECT_EQ(f.Row(9), "   ConfigDevice 3.6 -> 3.7");
}

}  // namespace
