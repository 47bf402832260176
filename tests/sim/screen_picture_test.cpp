/*
 * Draws the simulated oscilloscope's display as text and compares it with pictures written out
 * here, for a healthy instrument and with a fault switched in. The shared helper builds a fresh
 * bench from a scenario, applies its source changes, sends the commands in order and gives the
 * display area row by row. On a guided bench the prompts among the commands stand in for the
 * operator's connections, so the command lists set up the signal as well as the text. On a manual
 * bench the scenario must connect and set the sources itself. The tests share only constant
 * command lists, so their order does not matter.
 */
#include "sim/screen_picture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "sim/bench.h"
#include "sim/front_panel.h"
#include "sim/oscilloscope.h"
#include "sim/scenario.h"

namespace {

using ::testing::ElementsAreArray;

// One UTF-8 string for each row of cells, so that the pictures can be written as plain literals
// and a failure prints readably. A braille cell takes three bytes, so the size of a result is not
// its number of columns; code that counts columns has to work on the UTF-32 rows.
std::vector<std::string> Rows(const std::vector<std::u32string>& cells) {
  std::vector<std::string> rows;
  for (const std::u32string& row : cells) {
    std::string text;
    for (char32_t c : row) text += platform::Utf8(c);
    rows.push_back(text);
  }
  return rows;
}

// The display area after the commands (a check's, its prompts among them)
// on the scenario's bench: guided unless `manual`.
std::vector<std::string> Screen(const std::string& scenario, const std::vector<std::string>& commands,
                                bool manual = false, sim::Cells cells = sim::Cells::Braille) {
  sim::Bench bench;
  sim::Scenario parsed = sim::ParseScenario(scenario, "t.scn");
  // Set before the bench is furnished, because that call takes the parsed scenario; the argument
  // overrides whatever the scenario text gave.
  parsed.manual_bench = manual;
  // The scope is held by reference beside the local bench. Only the copied strings leave this
  // function, so nothing refers to either after the return.
  sim::Oscilloscope& scope = sim::Furnish(bench, parsed);
  // The source changes are applied at once and ahead of the first command, whatever order or time
  // the scenario gives them. The change is dereferenced unchecked: a scenario passed here must
  // hold only actions that carry one, such as the set and connect lines below.
  for (const sim::Action& action : parsed.actions) bench.Sources().Apply(*action.change);
  for (const std::string& command : commands) scope.Receive(command, 0);
  return Rows(sim::DisplayArea(scope, cells));
}

// The attenuator check: the AC 740's HI AMP square through the x5
// attenuator, at the 0.1 V/div step.
const std::vector<std::string> kAttenuator = {
    "VMO CH1;HOR ASEC:1E-4;ATR LEV:-0.05;CH1 POS:2",
    "MESS CLR,16:\"CONNECT AC 740, HI AMP, 1 \\4H\\&, TO CH1\"",
    "MESS 15:\"THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER\"",
    "MESS 14:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"",
    "MESS CLR,1:\"     PRESS ANY BEZEL BUTTON FOR CH2\"",
    "CH1 VOL:0.1",
};

// The timing check's first A sweep: 1 ms marks at 1 ms/div.
const std::vector<std::string> kTiming = {
    "CH1 VOL:5E-1,POS:-1.36,FIF;ATR MOD:NORM",
    "VMO CH1:OFF;ATR LEV:-.5;BTR LEV:-.5",
    "HOR POS:512,MOD:ASW;BTR POS:16;DLYT DELT:OFF",
    "HOR ASEC:1E-3,BSEC:1E-3;MESS CLR",
    "MESS 16:\"CONNECT TIMEMARK GENERATOR TO CH1\"",
    "MESS 15:\"SET TIMEMARKERS TO 1 \\;S\"",
    "MESS CLR;VMO CH1;ATR LEV:.5",
};

// The position effect check on channel 1: the fast rise's top after the
// trace moved from 2.5 to -3.5 divisions, the time cursors on it.
const std::vector<std::string> kPosition = {
    "MESS CLR;CH1 VOL:.01,FIF,POS:2.5",
    "CH2 VOL:.01,FIF,POS:2.5;VMO CH1",
    "ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4",
    "MESS 16:\"CONNECT AC 740 FAST RISE, 1 MH\\&, TO CH1\"",
    "MESS 15:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"",
    "HOR ASEC:5E-9;ACQ NUMAV:256",
    "MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC",
    "CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP",
    "CURS NEWR;HOR POS:615",
    "CURS TPOS:ONE:613",
    "CURS NEWR,TPOS:TWO:818",
    "ACQ REP:OFF",
    "MESS CLR;CH1 POS:-3.5;ACQ REP",
};

// clang-format off
TEST(ScreenPicture, AttenuatorCornersHealthyAndOvershootingWithTheCompensationFault) {
  // A braille cell is 2 dots wide and 4 high, so 40 columns by 14 rows make 80 by 56 dots: 8 dots
  // a division across, 7 down. POS:2 puts the square's top 14 dots above the centre, at dot 14
  // (row 3, third dot). Its bottom is at dot 49 (row 12, second dot). The 35 dots between them are
  // the 5 divisions that the prompt asks for.
  EXPECT_THAT(Screen("", kAttenuator), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠁   ⠁   ⠁   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
      "                    ⠅                   ",
      "⠄  ⢠⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠥⠤⠤⢤⠄   ⠄   ⠄   ⠄  ⠠",
      "   ⢸T               ⠅  ⢸                ",
      "⠂  ⢸⠂   ⠂   ⠂   ⠂   ⠇  ⢸⠂   ⠂   ⠂   ⠂  ⠐",
      "   ⢸                ⠅  ⢸                ",
      "⠁⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠉",
      "⡀  ⢸⡀   ⡀   ⡀   ⡀   ⡅  ⢸⡀   ⡀   ⡀   ⡀  ⢀",
      "   ⢸                ⠅  ⢸                ",
      "⠄  ⢸⠄   ⠄   ⠄   ⠄   ⠅  ⢸⠄   ⠄   ⠄   ⠄  ⠠",
      "   ⢸                ⠅  ⢸                ",
      "⠒⠒⠒⠚⠂   ⠂   ⠂   ⠂   ⠇  ⠘⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
  }));
  // The flat parts stay at dots 14 and 49, and only the corners change. The rising edge shoots up
  // to dot 9 in row 2 and the falling one down to dot 55 in row 13, and both decay back to the
  // healthy level within a few columns.
  EXPECT_THAT(Screen("fault compensation\n", kAttenuator), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠁   ⠁   ⠁   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
      "   ⢰⢦⡀              ⠅                   ",
      "⠄  ⢸⠄⠉⠓⠲⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠥⠤⠤⢤⠄   ⠄   ⠄   ⠄  ⠠",
      "   ⢸T               ⠅  ⢸                ",
      "⠂  ⢸⠂   ⠂   ⠂   ⠂   ⠇  ⢸⠂   ⠂   ⠂   ⠂  ⠐",
      "   ⢸                ⠅  ⢸                ",
      "⠁⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠉",
      "⡀  ⢸⡀   ⡀   ⡀   ⡀   ⡅  ⢸⡀   ⡀   ⡀   ⡀  ⢀",
      "   ⢸                ⠅  ⢸                ",
      "⠄  ⢸⠄   ⠄   ⠄   ⠄   ⠅  ⢸⠄   ⠄   ⠄   ⠄  ⠠",
      "   ⢸                ⠅  ⢸                ",
      "⠒⠒⠒⠚⠂   ⠂   ⠂   ⠂   ⠇  ⢸⠂⣀⡤⠴⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅  ⠸⡞⠁  ⡀   ⡀   ⡀  ⢀",
  }));
}

TEST(ScreenPicture, TimeMarksOnTheLinesAndOffThemWithTheTimingFault) {
  EXPECT_THAT(Screen("", kTiming), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠁   ⠁   ⠁   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
      "                    ⠅                   ",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠄   ⠄   ⠄   ⠄  ⠠",
      "                    ⠅                   ",
      "⠂   ⠂   ⠂   ⠂   ⠂   ⠇   ⠂   ⠂   ⠂   ⠂  ⠐",
      "⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ",
      "⡇⠁⠁⠁T⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠁⡇⠁⠁⠉",
      "⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇   ⡇  ⢀",
      "⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠤",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠄   ⠄   ⠄   ⠄  ⠠",
      "                    ⠅                   ",
      "⠂   ⠂   ⠂   ⠂   ⠂   ⠇   ⠂   ⠂   ⠂   ⠂  ⠐",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
  }));
  // The marks now come a little under 8 dots apart, so the error adds up along the sweep: the
  // first three still look right, the fourth is at dot 23 instead of 24, and the eleventh, which
  // belongs at dot 80 just outside the picture, comes into view at dot 77. Heights and trigger row
  // are unchanged.
  EXPECT_THAT(Screen("fault timing\n", kTiming), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠁   ⠁   ⠁   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
      "                    ⠅                   ",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠄   ⠄   ⠄   ⠄  ⠠",
      "                    ⠅                   ",
      "⠂   ⠂   ⠂   ⠂   ⠂   ⠇   ⠂   ⠂   ⠂   ⠂  ⠐",
      "⡇   ⡇   ⡇  ⢸   ⢸   ⡇⠅  ⡇   ⡇  ⢸   ⢸   ⢸ ",
      "⡇⠁⠁⠁T⠁⠁⠁⡇⠁⠁⢹⠁⠁⠁⢹⠁⠁⠁⡇⠅⠁⠁⡇⠁⠁⠁⡇⠁⠁⢹⠁⠁⠁⢹⠁⠁⠁⢹⠉",
      "⡇   ⡇   ⡇  ⢸⡀  ⢸⡀  ⡇⡅  ⡇⡀  ⡇⡀ ⢸ ⡀ ⢸ ⡀ ⢸⢀",
      "⠧⠤⠤⠤⠧⠤⠤⠤⠧⠤⠤⠼⠤⠤⠤⠼⠤⠤⠤⠧⠥⠤⠤⠧⠤⠤⠤⠧⠤⠤⠼⠤⠤⠤⠼⠤⠤⠤⠼⠤",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠄   ⠄   ⠄   ⠄  ⠠",
      "                    ⠅                   ",
      "⠂   ⠂   ⠂   ⠂   ⠂   ⠇   ⠂   ⠂   ⠂   ⠂  ⠐",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡀   ⡀   ⡀   ⡀  ⢀",
  }));
}

TEST(ScreenPicture, FastRiseTopHoldsAndSinksWithThePositionFault) {
  // POS:-3.5 puts the lower level 24.5 dots below the centre, at dot 53 in row 13; the top is 5
  // divisions higher, at dot 18 in row 4. The two dotted columns right of the centre line, at
  // columns 24 and 32, are the time cursors.
  EXPECT_THAT(Screen("", kPosition), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠅   ⠁   ⠅   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
      "                    ⠅   ⠅       ⠅       ",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠅   ⠄   ⠅   ⠄  ⠠",
      "   ⢠⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠤⠥⠤⠤⠤⠥⠤⠤⠤⠤⠤⠤⠤⠥⠤⠤⠤⠤⠤⠤⠤",
      "⠂  ⢸⠂   ⠂   ⠂   ⠂   ⠇   ⠇   ⠂   ⠇   ⠂  ⠐",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠁⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⠁⠅⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⠁⠁⠁⠁⠉",
      "⡀  ⢸⡀   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠄  ⢸⠄   ⠄   ⠄   ⠄   ⠅   ⠅   ⠄   ⠅   ⠄  ⠠",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠂  ⢸⠂   ⠂   ⠂   ⠂   ⠇   ⠇   ⠂   ⠇   ⠂  ⠐",
      "⡒⠒⠒⠚T   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
  }));
  // Only the top moves: it sinks from dot 18 to dot 21, about 0.4 of a division, while the lower
  // level and the cursors stay where they were.
  EXPECT_THAT(Screen("fault position\n", kPosition), ElementsAreArray<std::string>({
      "⠁   ⠁   ⠁   ⠁   ⠁   ⠅   ⠅   ⠁   ⠅   ⠁  ⠈",
      "⡀   ⡀   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
      "                    ⠅   ⠅       ⠅       ",
      "⠄   ⠄   ⠄   ⠄   ⠄   ⠅   ⠅   ⠄   ⠅   ⠄  ⠠",
      "                    ⠅   ⠅       ⠅       ",
      "⠂  ⢰⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠒⠗⠒⠒⠒⠗⠒⠒⠒⠒⠒⠒⠒⠗⠒⠒⠒⠒⠒⠒⠒",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠁⠁⠁⢹⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⠁⠅⠁⠁⠁⠁⠁⠁⠁⠅⠁⠁⠁⠁⠁⠁⠉",
      "⡀  ⢸⡀   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠄  ⢸⠄   ⠄   ⠄   ⠄   ⠅   ⠅   ⠄   ⠅   ⠄  ⠠",
      "   ⢸                ⠅   ⠅       ⠅       ",
      "⠂  ⢸⠂   ⠂   ⠂   ⠂   ⠇   ⠇   ⠂   ⠇   ⠂  ⠐",
      "⡒⠒⠒⠚T   ⡀   ⡀   ⡀   ⡅   ⡅   ⡀   ⡅   ⡀  ⢀",
  }));
}
// clang-format on

// The row of the trigger point T: one division (7 dots) a step of the
// level sweep, and the couplings' places that the check expects.
TEST(ScreenPicture, TriggerPointFollowsTheLevelAndTheCoupling) {
  const std::vector<std::string> setup = {"CH1 VOL:.05,FIF;CH2 VOL:.05,FIF",
                                          "VMO CH1;HOR ASEC:2E-6",
                                          "MESS CLR,16:\"CONNECT LV 215, 50 \\4H\\&, TO CH1\"",
                                          "MESS 15:\"ADJUST AMPLITUDE TO\"",
                                          "MESS 14:\"7 DIVISIONS P-P\"",
                                          "MESS CLR"};
  // Runs the setup and then the one command on a new bench each time, so no level or coupling
  // carries over from the call before. Gives the first row from the top that holds a T.
  auto row_of_t = [&](const std::string& command) {
    std::vector<std::string> commands = setup;
    commands.push_back(command);
    std::vector<std::string> rows = Screen("", commands);
    for (std::size_t r = 0; r < rows.size(); ++r) {
      // A byte search is enough in UTF-8 text: the bytes of a braille character are all above 127
      // and cannot match an ASCII letter.
      if (rows[r].find('T') != std::string::npos) return static_cast<int>(r);
    }
    // No T on the screen: -1 equals no expected row, so the comparison fails and shows it.
    return -1;
  };
  // 56 dots of 8 divisions; the centre line is dot 28, in row 7.
  EXPECT_EQ(row_of_t("ATR LEV:0,SLO:PLUS"), 7);
  // .1 V at .05 V/div is 2 divisions or 14 dots: 28 - 14 = 14, and 14 / 4 gives row 3. The
  // negative level mirrors it: 28 + 14 = 42, row 10.
  EXPECT_EQ(row_of_t("ATR LEV:.1"), 3);    // dot 14
  EXPECT_EQ(row_of_t("ATR LEV:-.1"), 10);  // dot 42
  // The level stays 0 in both coupling cases, so the coupling alone moves the T: up to row 3, or 3
  // divisions down, 28 + 21 = 49, row 12.
  EXPECT_EQ(row_of_t("ATR LEV:0,COU:HFR"), 3);
  EXPECT_EQ(row_of_t("ATR LEV:0,COU:LFR"), 12);  // dot 49
}

TEST(ScreenPicture, MessagesCoverTheScreenWithOneBlankAfterThem) {
  sim::Bench bench;
  sim::Oscilloscope& scope = sim::Furnish(bench, sim::Scenario{});
  // The timing check leaves marks in the very row that the message will cover, so the comparison
  // below has some trace to lose if the message blanked too much.
  for (const std::string& command : kTiming) scope.Receive(command, 0);
  scope.Receive("MESS 10:\"AB\"", 0);
  std::string row = sim::PictureText(sim::PanelPicture(sim::ViewOf(scope, 1)));
  std::vector<std::string> lines;
  // Only text that ends in a line feed becomes a line; a remainder after the last one is dropped.
  for (std::size_t at = 0, end; (end = row.find('\n', at)) != std::string::npos; at = end + 1) {
    lines.push_back(row.substr(at, end - at));
  }
  // Line 10 is the panel's row 8 and the display's row 6.
  std::u32string under = sim::DisplayArea(scope)[6];
  std::string rest;
  // A and B take columns 0 and 1 and the blank column 2, so the trace must show again from column
  // 3. The mark in column 0 is hidden, the one in column 4 is not. The index counts cells because
  // the row is still UTF-32 here.
  for (std::size_t i = 3; i < under.size(); ++i) rest += platform::Utf8(under[i]);
  EXPECT_EQ(lines[8], "│AB " + rest + "│");
  // A bench-less instrument shows the message lines alone.
  sim::Oscilloscope bare("K935B");
  EXPECT_TRUE(sim::DisplayArea(bare).empty());
}

// The checks the operator judges by eye, on a manual bench: the sources set
// as the prompts say show what the guided bench shows; one set wrong shows
// something else; a forgotten cable leaves no trace, or a free-running one.
TEST(ScreenPicture, ChecksJudgedByEyeShowWhatTheTraineeConnected) {
  // 7 divisions at .05 V/div are the 350 mV that the right scenario sets. The level of .1 V comes
  // after the prompts and moves the T off the centre line.
  const std::vector<std::string> trigger = {"CH1 VOL:.05,FIF;CH2 VOL:.05,FIF",
                                            "VMO CH1;HOR ASEC:2E-6",
                                            "MESS CLR,16:\"CONNECT LV 215, 50 \\4H\\&, TO CH1\"",
                                            "MESS 15:\"ADJUST AMPLITUDE TO\"",
                                            "MESS 14:\"7 DIVISIONS P-P\"",
                                            "MESS CLR;ATR LEV:.1"};
  // 7 divisions at .2 V/div make 1.4 V. The sweep triggers from EXT1 while the screen shows CH1,
  // so a lead in EXT2, or none, leaves the signal on the screen but takes away its trigger.
  const std::vector<std::string> external = {"MESS CLR;CH1 VOL:.2,FIF",
                                             "HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1",
                                             "MESS CLR,16:\"CONNECT LV 215, 50 \\4H\\&, TO CH1 AND EXT1\"",
                                             "MESS 15:\"ADJUST AMPLITUDE TO\"",
                                             "MESS 14:\"7 DIVISIONS P-P\"",
                                             "MESS CLR;ATR LEV:.4"};
  // No command sets the volts per division here: the check rests on the scale the scope starts
  // with, where 300 mV fill the prompt's 3 divisions. The wrong scenario's 600 mV double that.
  const std::vector<std::string> skew = {
      "VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5", "MESS CLR,16:\"CONNECT LV 215, 50 \\4H\\&, TO CH1 AND CH2\"",
      "MESS 15:\"ADJUST AMPLITUDE FOR 3 DIVISIONS P-P\"", "VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;MESS CLR"};
  struct Case {
    const char* check;
    // A reference to one of the lists above, not a copy: the lists must outlive the cases.
    const std::vector<std::string>& commands;
    const char* right;
    const char* wrong;
    // Not always an empty bench: the external case lacks only the trigger lead, and the skew case
    // lacks the second channel and the amplitude.
    const char* forgotten;
    bool free_running;  // AUTO trigger: without its signal the trace still runs
  };
  // clang-format off
  const Case cases[] = {
      {"attenuator", kAttenuator, "set AC740 waveform hiamp\nset AC740 amplitude 2.5V\nconnect AC740 CH1 via x5\n",
       "set AC740 waveform hiamp\nset AC740 amplitude 2.5V\nconnect AC740 CH1\n", "", true},
      {"timing", kTiming, "connect TIMEMARK CH1\nset TIMEMARK period 1ms\n",
       "connect TIMEMARK CH1\nset TIMEMARK period 500us\n", "", false},
      {"trigger", trigger, "set LV215 amplitude 350mV\nconnect LV215 CH1\n",
       "set LV215 amplitude 350mV\nset LV215 frequency 100kHz\nconnect LV215 CH1\n", "", true},
      {"external", external, "set LV215 amplitude 1.4V\nconnect LV215 CH1\nconnect LV215 EXT1\n",
       "set LV215 amplitude 1.4V\nconnect LV215 CH1\nconnect LV215 EXT2\n",
       "set LV215 amplitude 1.4V\nconnect LV215 CH1\n", true},
      {"sample skew", skew, "set LV215 amplitude 300mV\nconnect LV215 CH1\nconnect LV215 CH2\n",
       "set LV215 amplitude 600mV\nconnect LV215 CH1\nconnect LV215 CH2\n", "connect LV215 CH1\n", true},
  };
  // clang-format on
  for (const Case& c : cases) {
    // The reference picture: an empty scenario on a guided bench, where the commands alone bring
    // the signal. The three manual runs below send the same commands, so any difference comes from
    // the sources.
    const std::vector<std::string> guided = Screen("", c.commands);
    // The whole picture has to match, trigger point and graticule included, not just the trace.
    EXPECT_EQ(Screen(c.right, c.commands, true), guided) << c.check;
    EXPECT_NE(Screen(c.wrong, c.commands, true), guided) << c.check;
    const std::vector<std::string> forgotten = Screen(c.forgotten, c.commands, true);
    EXPECT_NE(forgotten, guided) << c.check;
    // NORMAL trigger without a signal: the graticule alone, no T.
    bool has_t = false;
    for (const std::string& row : forgotten) has_t = has_t || row.find('T') != std::string::npos;
    // Checks both ways: the T must be there when the sweep runs free, and must be missing in the
    // timing case, whose commands set ATR MOD:NORM.
    EXPECT_EQ(has_t, c.free_running) << c.check;
  }
}

// Half blocks for a terminal without braille: one dot a column, two a row.
TEST(ScreenPicture, HalfBlocksWhereTheTerminalHasNoBraille) {
  // clang-format off
  EXPECT_THAT(Screen("fault compensation\n", kAttenuator, false, sim::Cells::HalfBlocks),
              ElementsAreArray<std::string>({
      "·   ·   ·   ·   ·   ·   ·   ·   ·   ·  ·",
      "·   ·   ·   ·   ·   ·   ·   ·   ·   ·  ·",
      "   ██▄              ·                   ",
      "·  █·▀▀█▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄▄·   ·   ·   ·  ·",
      "   █T               ·  █                ",
      "·  █·   ·   ·   ·   ·  █·   ·   ·   ·  ·",
      "   █                ·  █                ",
      "···█···················█················",
      "·  █·   ·   ·   ·   ·  █·   ·   ·   ·  ·",
      "   █                ·  █                ",
      "·  █·   ·   ·   ·   ·  █·   ·   ·   ·  ·",
      "   █                ·  █                ",
      "▀▀▀▀·   ·   ·   ·   ·  █·▄▄█▀▀▀▀▀▀▀▀▀▀▀▀",
      "·   ·   ·   ·   ·   ·  ██▀  ·   ·   ·  ·",
  }));
  // clang-format on
}

}  // namespace
