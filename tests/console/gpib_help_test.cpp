/*
 * Runs the help browser GPIB on a simulated PC and compares the rows it leaves on the screen with
 * literal text. A test queues its keystrokes in the fixture first, since GPIB reads them while it
 * runs; when none are left the run ends with status 3 and the last screen stays readable. An empty
 * source opens the menu and a name opens that sub's page. Prompts, line editing, the alarm for an
 * unknown name and the way out are covered as well.
 */
#include "console/gpib_help.h"

#include <gtest/gtest.h>

#include "console/help_pages.h"
#include "console/rev_info.h"
#include "gpiblib/settings.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

using console::GPIB;

namespace {

// Rows are compared whole, so the ▒ after the prompt is part of the expected text.
const std::string kMenuFooter = " select a sub (<ESC> to quit) >>> ▒";
const std::string kPageFooter = " End - select a sub (<ESC> to quit or <ENTER> for menu) >>> ▒";

struct Browser {
  SimFixture f;
  // Runs the browser from `source`: the status it ends with (3 when the
  // keys ran out, leaving the screen as it stood).
  int Run(const std::string& source) {
    // GPIB works on a named copy, so nothing it does to its argument reaches the caller's string.
    std::string Source = source;
    return EndStatus([&] { GPIB(Source); });
  }
  void Keys(std::initializer_list<const char*> names) {
    // Each name must be one that sim::KeyCode knows, because the result is dereferenced at once.
    for (const char* name : names) f.Key(*sim::KeyCode(name));
  }
};

}  // namespace

TEST(GPIB, TheMenu) {
  Browser b;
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
  // Screen rows count from 1 and the vector from 0, so the footer, entry 19, is expected on row
  // 20.
  for (std::size_t i = 0; i < menu.size(); ++i) EXPECT_EQ(b.f.Row(static_cast<int>(i) + 1), menu[i]) << i + 1;
  // Row 25 lies below the menu's last line, so this shows that the colours also cover rows without
  // text.
  const platform::Cell& cell = platform::CurrentScreen().At(25, 1);
  EXPECT_EQ(cell.fore, 15);
  EXPECT_EQ(cell.back, 1);
  // Column 35 of row 20 holds the footer's ▒; its foreground is 16 above the 15 seen elsewhere.
  EXPECT_EQ(platform::CurrentScreen().At(20, 35).fore, 31);
  // Still 1 because the keys ran out inside the browser; leaving with Esc sets it back to 0.
  EXPECT_EQ(gpiblib::HelpMode, 1);
}

TEST(GPIB, EveryPageHasTheBrowsersHeadingAndTheRoutinesFirstLine) {
  // The mixed spellings are deliberate input: case does not matter, and AskDevice is found with or
  // without its $.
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
    // A new fixture for each name keeps one page's tones from being counted against the next.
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
  // Twenty-three rows with the heading, then the prompt.
  EXPECT_EQ(b.f.Row(24), "  LineInput \"#2\", X$    a number of at most two digits.");
  EXPECT_EQ(b.f.Row(25), " Press <ENTER> for more >>>");

  Browser c;
  // The word typed before Enter is not looked up as a sub name; the page simply goes on. Its
  // second screen starts again at row 1, which puts the last line on row 17.
  c.f.Type("more\r");
  EXPECT_EQ(c.Run("lineinput"), 3);
  EXPECT_EQ(c.f.Row(17), " X$ is the target string.");
  EXPECT_EQ(c.f.Row(18), "");
  EXPECT_EQ(c.f.Row(19), kPageFooter);

  Browser d;
  EXPECT_EQ(d.Run("FindAddress"), 3);
  EXPECT_EQ(d.f.Row(13), " Press <ENTER> for more ... >>>");
  // Queued after the first run has ended, so this key is there for the second run on the same
  // fixture.
  d.f.Key("\r");
  EXPECT_EQ(d.Run("configdevice"), 3);
}

TEST(GPIB, TypedNamesEnterBackspaceAndEsc) {
  Browser b;
  // Arrows are skipped, Esc after text and Tab are ignored, Backspace takes back.
  b.f.Type("Intrx");
  b.Keys({"Left", "F1", "Esc", "Tab", "Backspace"});
  b.f.Type("o\r");
  EXPECT_EQ(b.Run(""), 3);
  EXPECT_EQ(b.f.Row(2), " Intro Time%, ProgramName$ - version 2.2");
  EXPECT_EQ(b.f.Row(10), " ProgramName$ is the message to be printed.");
  EXPECT_EQ(b.f.Row(12), kPageFooter);

  // Enter at an empty input goes to the menu; Esc there ends the program.
  Browser c;
  c.Keys({"Enter", "Esc"});
  EXPECT_EQ(c.Run("edit"), 0);
  EXPECT_EQ(gpiblib::HelpMode, 0);
  // Twenty-four line breaks separate 25 empty rows: the browser clears the screen on its way out.
  EXPECT_EQ(c.f.Screen(), std::string(24, '\n'));
  // Both keys were used, so Enter did not end the program before Esc was read.
  EXPECT_FALSE(c.f.bench.ActionsLeft());
}

TEST(GPIB, AnUnknownNameSoundsTheAlarm) {
  Browser b;
  b.f.Type("xyz\r");
  EXPECT_EQ(b.Run(""), 3);
  EXPECT_EQ(b.f.Row(2), " No help available for \"xyz\" !");
  EXPECT_EQ(b.f.Row(3), "");
  // The page footer, not the menu's, follows the message, so Enter leads back to the menu from
  // here too.
  EXPECT_EQ(b.f.Row(4), kPageFooter);
  // ASSERT stops the test here on a wrong count, as front() and back() need a list that is not
  // empty.
  ASSERT_EQ(b.f.console.Tones().size(), 12u);
  EXPECT_EQ(b.f.console.Tones().front().hz, 250);
  EXPECT_EQ(b.f.console.Tones().back().hz, 3000);
}

TEST(GPIB, RevInfoPrintsOnlyInHelpMode) {
  SimFixture f;
  console::RevInfo();
  // Called directly, outside the browser, RevInfo leaves all 25 rows empty.
  EXPECT_EQ(f.Screen(), std::string(24, '\n'));
  Browser b;
  EXPECT_EQ(b.Run("RevInfo"), 3);
  EXPECT_EQ(b.f.Row(2), " RevInfo");
  EXPECT_EQ(b.f.Row(4), " 3.40 -> 3.41:");
  EXPECT_EQ(b.f.Row(10), "   ConfigDevice 3.6 -> 3.7");
  EXPECT_EQ(b.f.Row(12), kPageFooter);
}
