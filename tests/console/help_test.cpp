/*
 * Checks the lookup and the printing of help pages on a simulated screen. HelpPage turns a key
 * into a pointer to the page's lines, or null, and PrintHelp writes the page from the cursor's
 * position on. A page's first entry is only the rest of a heading, so the routine's name has to
 * stand on the row before PrintHelp is called. Keys for a prompt inside a page are queued in the
 * fixture beforehand.
 */
#include "console/help.h"

#include <gtest/gtest.h>

#include "console/help_pages.h"
#include "console/help_pictures.h"
#include "screen_lines.h"
#include "sim_fixture.h"

using console::HelpPage;
using console::PrintHelp;

namespace {

TEST(Help, EveryRoutineOfTheBrowserHasAPage) {
  for (const char* key : {"alarm",      "alert",       "askdevice",    "changeaddress",
                          "checkerror", "checksyntax", "configdevice", "devicenotdefined",
                          "edit",       "findaddress", "findboard",    "finddevice",
                          "gpib",       "intro",       "lineinput",    "manual",
                          "readdevice", "revinfo",     "waitforsrq",   "waittimesrq",
                          "writedevice"}) {
    const auto* page = HelpPage(key);
    // The checks below index into the page, so a missing or short page has to stop the test here
    // instead of being read out of range.
    ASSERT_NE(page, nullptr) << key;
    // The first help line, an empty line, then the summary.
    ASSERT_GE(page->size(), 3u) << key;
    EXPECT_EQ((*page)[1], "") << key;
    // Only revinfo may have an empty third line; its whole screen is compared in a later test.
    EXPECT_FALSE((*page)[2].empty() && std::string(key) != "revinfo") << key;
  }
}

TEST(Help, PrintsEachLineOfThePage) {
  SimFixture f;
  // Without a line end the cursor stays behind the name, and the page's first entry completes row
  // 1.
  platform::PrintText(" ConfigDevice", false);
  // The prompt in the middle of the page echoes the x and ends at the Enter.
  f.Type("x\r");
  PrintHelp("configdevice");
  // The page prompt takes the typed line and its own row; the page goes on after it.
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               " ConfigDevice Device$, IDToDevice$, IDFromDevice$, DEV% - version 3.7",
                               "",
                               " This sub combines each previously found address with each expected device by",
                               "  sending a query and comparing the the response to an expected response.",
                               "",
                               " Device$ is the name of the device in the config file (gpib.com). If Device$ is",
                               "  empty, DefaultDevice$ is connected to the first found address, no query.",
                               " IDToDevice$ is the query to be sent to each address (e.g. ID?).",
                               " IDFromDevice$ is the expected response or a part of it, e.g. R5502 for the",
                               "  R5502 only or R55 for any R5500 instrument. A leading ! makes a failure",
                               "  silent, so that two calls can try !R4401 and then R5501.",
                               " DEV% is the returned device identifier, or zero if no device was configured.",
                               " Press <ENTER> for more ... >>> x",
                               " The first not configured address whose response contains IDFromDevice$ is",
                               "  connected to DEV%: that address is moved to the first free position k of",
                               "  Address%(1 to 14) and stored negative, Address%(k + 14) = DEV%, and the",
                               "  device gets the default timeout. Each query waits 1 second for a response.",
                               " If no response contains IDFromDevice$, the query, the expected response and",
                               "  all received responses are printed and the operator can quit with <ESC>",
                               "  or try again with any other key. The same is done when all found devices",
                               "  are already configured.",
                           }));
  // From row 1, a page of n entries has to leave the cursor on row n + 1, so a lost or doubled
  // line end shows here.
  EXPECT_EQ(platform::CursorRow(), static_cast<int>(HelpPage("configdevice")->size()) + 1);
  EXPECT_FALSE(f.bench.ActionsLeft());
}

TEST(Help, KeysAreCaseBlindAndAskDeviceHasTwoNames) {
  // These compare pointers: both spellings must give the same page object, not just equal text.
  // Two nulls would also be equal, but the first test shows that the lower-case keys have pages.
  EXPECT_EQ(HelpPage("AskDevice$"), HelpPage("askdevice"));
  EXPECT_EQ(HelpPage("LineInput"), HelpPage("lineinput"));
  EXPECT_EQ((*HelpPage("askdevice"))[0], " (DEV%, WRT$) - version 3.2");
}

TEST(Help, UnknownKeyPrintsNothing) {
  SimFixture f;
  EXPECT_EQ(HelpPage("xyz"), nullptr);
  PrintHelp("xyz");
  EXPECT_TRUE(ScreenLines().empty());
  // Not even a line end may be written for an unknown key.
  EXPECT_EQ(platform::CursorRow(), 1);
}

TEST(Help, RevisionNotesFollowAnEmptyHeading) {
  SimFixture f;
  platform::PrintText(" RevInfo", false);
  PrintHelp("revinfo");
  EXPECT_EQ(ScreenLines(), kRevInfoPage);
}

}  // namespace
