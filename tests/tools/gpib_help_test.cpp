/*
 * Runs the help browser on the simulated bench and compares the screen it leaves with the expected
 * text. Keys are queued first, then the browser runs until Esc ends it or the keys run out, and
 * only then are the screen, the tones and the help mode looked at. Screen, console and library
 * settings are global, so each new fixture takes them over from the one before: finish with one
 * browser before making the next.
 */
#include "tools/gpib_help.h"

#include <gtest/gtest.h>

#include "console/help_pages.h"
#include "console/help_pictures.h"
#include "console/rev_info.h"
#include "gpiblib/settings.h"
#include "screen_lines.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

using tools::GPIB;
using Picture = std::vector<std::string>;

namespace {

// The prompt on the last line tells where the browser waits: this one at the menu, the next at the
// end of a page, where Enter leads back to the menu.
const std::string kMenuFooter = " select a sub (<ESC> to quit) >>> ▒";
const std::string kPageFooter = " End - select a sub (<ESC> to quit or <ENTER> for menu) >>> ▒";

// A page as the browser shows it: below an empty row, with the end's prompt after an empty row.
Picture Framed(const Picture& page) {
  Picture screen = {""};
  screen.insert(screen.end(), page.begin(), page.end());
  screen.insert(screen.end(), {"", kPageFooter});
  return screen;
}

// A help browser on a bench of its own. Making one resets the screen and the library, so nothing
// an earlier run left behind, such as help mode, reaches the next test.
struct Browser {
  SimFixture f;
  // Runs the browser from `source`: the status it ends with (3 when the
  // keys ran out, leaving the screen as it stood).
  int Run(const std::string& source) {
    // GPIB gets a string of its own that is not const; it outlives the call, as the lambda only
    // refers to it.
    std::string Source = source;
    // A normal return would give -1, so expecting 3 or 0 also checks that the browser ended the
    // program.
    return EndStatus([&] { GPIB(Source); });
  }
  // Queues keys by name, for those that are no plain character; each name must be one that
  // sim::KeyCode knows, as its result is used unchecked.
  void Keys(std::initializer_list<const char*> names) {
    for (const char* name : names) f.Key(*sim::KeyCode(name));
  }
};

}  // namespace

TEST(GPIB, TheMenu) {
  Browser b;
  // An empty name opens the menu, and with no key queued the run ends at its first prompt.
  EXPECT_EQ(b.Run(""), 3);
  const std::vector<std::string> menu = {
      "",
      " GPIB library - version 3.42 / QZ - 1994, rev Jan 1997",
      "",
      " These are the special GPIB commands, in addition to the GPIB-PC commands",
      " (IBxx .. from National Instruments.)",
      "",
      "     + Alarm              * DeviceNotDefined   + LineInput",
      "     + Alert              + Edit                 Manual",
      "       AskDevice            FindAddress          ReadDevice",
      "       ChangeAddress        FindBoard            RevInfo",
      "     * CheckError         * FindDevice           WaitForSRQ",
      "     * CheckSyntax        - GPIB                 WaitTimeSRQ",
      "       ConfigDevice       + Intro                WriteDevice",
      "",
      " * This procedure is mainly called internally by other procedure(s).",
      " + This procedure is not a specific GPIB routine.",
      " - This procedure is called by hand, from the command line: gpibtool help.",
      "",
      " On the command line, gpibtool help \"SubName\" gives explanation and syntax, or",
      kMenuFooter,
  };
  EXPECT_EQ(ScreenLines(), menu);
  // Row 25 lies below the menu's twenty rows, so this checks that the colours fill the empty part
  // of the screen too. Row 20, column 35 is the ▒ after the prompt, whose 31 is the 15 of the text
  // plus 16.
  const platform::Cell& cell = platform::CurrentScreen().At(25, 1);
  EXPECT_EQ(cell.fore, 15);
  EXPECT_EQ(cell.back, 1);
  EXPECT_EQ(platform::CurrentScreen().At(20, 35).fore, 31);
  EXPECT_EQ(gpiblib::HelpMode, 1);
}

// The names come in mixed case, and askdevice with and without its $, to show that neither changes
// the page found.
TEST(GPIB, EveryPageHasTheBrowsersHeadingAndTheRoutinesFirstLine) {
  const std::pair<const char*, const char*> headings[] = {
      {"Alarm", " Alarm - version 3.3"},
      {"ALERT", " Alert - version 3.3"},
      {"askdevice", " AskDevice$ (DEV%, WRT$) - version 3.2"},
      {"askdevice$", " AskDevice$ (DEV%, WRT$) - version 3.2"},
      {"changeaddress", " ChangeAddress DEV%, NewAddress% - version 3.1"},
      {"checkerror", " CheckError - version 3.1 - USED BY OTHER SUBS ONLY"},
      {"checksyntax", " CheckSyntax DEV%, WRT$ - version 3.1 - USED BY OTHER SUBS ONLY"},
      {"configdevice", " ConfigDevice Device$, IDToDevice$, IDFromDevice$, DEV% - version 3.7"},
      {"devicenotdefined", " DeviceNotDefined (DEV%) - version 3.3 - USED MAINLY BY OTHER SUBS"},
      {"edit", " Edit X$ - version 3.4"},
      {"findaddress", " FindAddress Expect% - version 3.5"},
      {"findboard", " FindBoard BdName$, Board% - version 3.3"},
      {"finddevice", " FindDevice Device$, DEV% - version 3.3 - USED MAINLY BY OTHER SUBS"},
      {"gpib", " GPIB Source$ - version 1.0"},
      {"Intro", " Intro Time%, ProgramName$ - version 2.2"},
      {"LineInput", " LineInput Mode0$, X$ - version 4.2"},
      {"manual", " Manual DEV% - version 3.5"},
      {"readdevice", " ReadDevice DEV%, RD$ - version 3.4"},
      {"revinfo", " RevInfo"},
      {"waitforsrq", " WaitForSRQ DEV% - version 3.3"},
      {"waittimesrq", " WaitTimeSRQ DEV%, TMO% - version 3.3"},
      {"writedevice", " WriteDevice DEV%, WRT$ - version 3.4"},
  };
  for (const auto& [name, heading] : headings) {
    Browser b;
    EXPECT_EQ(b.Run(name), 3) << name;
    EXPECT_EQ(b.f.Row(1), "") << name;
    EXPECT_EQ(b.f.Row(2), heading) << name;
    // Called in help mode: nothing on the bus, no tone, no box.
    EXPECT_TRUE(b.f.console.Tones().empty()) << name;
    for (int row = 3; row <= platform::kRows; ++row) {
      EXPECT_EQ(b.f.Row(row).find("╔"), std::string::npos) << name;
    }
  }
}

TEST(GPIB, APageWithItsPromptForMore) {
  Browser b;
  EXPECT_EQ(b.Run("lineinput"), 3);
  // The heading and twenty-two rows of the page, then the prompt on the last row.
  const std::vector<std::string>& page = *console::HelpPage("lineinput");
  // The page's first entry holds only what follows the routine's name in the heading. With the
  // empty row, the heading, entries 1 to 22 and the prompt, the screen has 2 + 22 + 1 = 25 rows.
  Picture first = {"", " LineInput" + page[0]};
  first.insert(first.end(), page.begin() + 1, page.begin() + 23);
  first.push_back(" Press <ENTER> for more >>>");
  EXPECT_EQ(ScreenLines(), first);
  // The expected screen is built from the page itself, so one line written out here pins where it
  // breaks: index 23 is entry 22 of the page, the last before the prompt.
  EXPECT_EQ(first[23], "  LineInput \"#2\", X$    a number of at most two digits.");

  // Letters typed at the prompt for more are dropped and Enter goes on; none of them turns up in
  // the input at the end of the page.
  Browser c;
  c.f.Type("more\r");
  EXPECT_EQ(c.Run("lineinput"), 3);
  // The rest of the page from the top of the screen, then the end's prompt.
  Picture rest = kLineInputSecondScreen;
  rest.insert(rest.end(), {"", kPageFooter});
  EXPECT_EQ(ScreenLines(), rest);

  // This page stops at row 13, long before the screen is full, and its prompt is worded
  // differently from that of a full screen.
  Browser d;
  EXPECT_EQ(d.Run("FindAddress"), 3);
  EXPECT_EQ(ScreenLines(), (Picture{
                               "",
                               " FindAddress Expect% - version 3.5",
                               "",
                               " This sub finds the number of devices on the bus by sending one space to each",
                               "  address from 1 to 30. An address that accepts the space holds a device.",
                               "  Devices that are already configured are checked to be still on the bus.",
                               "  If the number of found devices is not the expected number, a message is",
                               "  printed and the operator can quit with <ESC> or try again.",
                               "  The result is the address array Address%(-14 to 14) where positions -1 to -14",
                               "  hold the addresses as found, positions 1 to 14 the current addresses",
                               "  (negative when configured) and position 0 the number of found devices.",
                               "",
                               " Press <ENTER> for more ... >>>",
                           }));
  // The same browser runs again on a key added after its keys had run out; only the status is
  // checked.
  d.f.Key("\r");
  EXPECT_EQ(d.Run("configdevice"), 3);
}

TEST(GPIB, TypedNamesEnterBackspaceAndEsc) {
  Browser b;
  // Arrows are skipped, Esc after text and Tab are ignored, Backspace takes back.
  b.f.Type("Intrx");
  // Esc would quit at an empty input, but here "Intrx" stands. Backspace leaves "Intr", and the
  // "o" that follows makes "Intro".
  b.Keys({"Left", "F1", "Esc", "Tab", "Backspace"});
  b.f.Type("o\r");
  EXPECT_EQ(b.Run(""), 3);
  EXPECT_EQ(ScreenLines(), Framed(kIntroPage));

  // Enter at an empty input goes to the menu; Esc there ends the program.
  Browser c;
  c.Keys({"Enter", "Esc"});
  // Quitting with Esc gives 0, not the 3 of a run out of keys, and it also switches help mode off
  // and clears the screen. No action left means that both keys were taken.
  EXPECT_EQ(c.Run("edit"), 0);
  EXPECT_EQ(gpiblib::HelpMode, 0);
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_FALSE(c.f.bench.ActionsLeft());
}

TEST(GPIB, AnUnknownNameSoundsTheAlarm) {
  Browser b;
  b.f.Type("xyz\r");
  EXPECT_EQ(b.Run(""), 3);
  EXPECT_EQ(ScreenLines(), (Picture{"", " No help available for \"xyz\" !", "", kPageFooter}));
  // The count is asserted first because front() and back() need a list that is not empty.
  ASSERT_EQ(b.f.console.Tones().size(), 12u);
  EXPECT_EQ(b.f.console.Tones().front().hz, 250);
  EXPECT_EQ(b.f.console.Tones().back().hz, 3000);
}

TEST(GPIB, RevInfoPrintsOnlyInHelpMode) {
  // A fresh fixture without the browser leaves help mode off, so the direct call prints nothing.
  // The browser made below then takes over the global screen and console.
  SimFixture f;
  console::RevInfo();
  EXPECT_TRUE(ScreenLines().empty());
  Browser b;
  EXPECT_EQ(b.Run("RevInfo"), 3);
  EXPECT_EQ(ScreenLines(), Framed(kRevInfoPage));
}
