/*
 * Runs the trigger check once for the A and once for the B trigger and compares the writes with
 * one shared list, in which the trigger letter, the setup commands and the channel vary. The list
 * covers a level sweep up on one slope and down on the other, then the DC, AC, HF reject and LF
 * reject screens. The trace times are checked as well, because the order of the writes says
 * nothing of the pace of the sweep.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;

// Steps of .05 with the rounding of single-precision sums left in: three steps up from -.15 give
// -7.450581E-09, which is -2^-27, and not 0. The texts are compared literally, so tidier numbers
// would not match. kFalling holds the same values with the opposite sign.
const char* const kRising[] = {"-.15", "-.1", "-5.000001E-02", "-7.450581E-09", "4.999999E-02", "9.999999E-02", ".15"};
const char* const kFalling[] = {".15", ".1", "5.000001E-02", "7.450581E-09", "-4.999999E-02", "-9.999999E-02", "-.15"};

// What the program sends from its title to the main-menu prompt, for
// trigger letter T.
std::vector<std::string> Expected(const std::string& T, const std::vector<std::string>& setup,
                                  const std::string& channel) {
  // The parameter goes into the title and the command prefixes, ATR or BTR. The T in prompts such
  // as CHECK TRIG T is a literal letter and stays the same for both triggers.
  std::vector<std::string> w = {"MESS CLR,9:\"         *** " + T + "-TRIGGER CHECK ***\"",
                                "CH1 VOL:.05,FIF;CH2 VOL:.05,FIF"};
  w.insert(w.end(), setup.begin(), setup.end());
  w.insert(w.end(),
           {"MESS CLR,16:\"CONNECT LV 215, 50 \\4H\\&, TO CH" + channel + "\"", "MESS 15:\"ADJUST AMPLITUDE TO\"",
            "MESS 14:\"7 DIVISIONS P-P\"", "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"",
            "MESS CLR,1:\"CHECK TRIG T MOVING ONE DIV AT THE TIME\""});
  for (const char* level : kRising) w.push_back(T + "TR LEV:" + level);
  w.push_back(T + "TR SLO:MINUS");
  for (const char* level : kFalling) w.push_back(T + "TR LEV:" + level);
  w.insert(w.end(), {kContinue,
                     T + "TR LEV:0,SLO:PLUS",
                     "MESS CLR,16:\"CHECK TRIG T AT CENTER\"",
                     "MESS 15:\"HORIZONTAL LINE\"",
                     "MESS 13:\"*** DC ***\"",
                     kContinue,
                     T + "TR COU:AC",
                     "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
                     "MESS 15:\"AT CENTER HORIZONTAL LINE\"",
                     "MESS 13:\"*** AC ***\"",
                     kContinue,
                     T + "TR COU:HFR",
                     "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
                     "MESS 15:\"2 DIVS ABOVE CENTER\"",
                     "MESS 14:\"HORIZONTAL LINE\"",
                     "MESS 12:\"*** HF REJECT ***\"",
                     kContinue,
                     T + "TR COU:LFR",
                     "MESS CLR,16:\"CHECK TRIGGER T APPROXIMATELY\"",
                     "MESS 15:\" 3 DIVS BELOW CENTER\"",
                     "MESS 14:\"   HORIZONTAL LINE\"",
                     "MESS 12:\"     *** LF REJECT ***\"",
                     "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\""});
  return w;
}

TEST(TriggerCheck, SweepsTheLevelAndStepsThroughTheCouplingsOfTheChosenTrigger) {
  struct Case {
    int button;
    std::string T;
    std::vector<std::string> setup;
    std::string channel;
  };
  const Case cases[] = {
      {1, "A", {"VMO CH1;HOR ASEC:2E-6"}, "1"},
      {2,
       "B",
       {"VMO CH2;HOR ASEC:5E-6,BSEC:2E-6,MODE:BSW", "DLYT DLY1:10E-6;BTR MOD:TRI,SOU:CH2;ATR ABSE:B;MESS CLR"},
       "2"},
  };
  for (const Case& c : cases) {
    // Page 4; the six waits take any button, and no event is read; then
    // back to page 1 and QUIT.
    CheckoutRun run = RunCheckout("press 4\npress 4\npress 4\npress " + std::to_string(c.button) +
                                  "\npress 5\npress 4\npress 1\npress 3\npress 2\npress 5\npress 4\npress 5\n");
    EXPECT_EQ(run.status, 0) << c.T << run.errors;
    EXPECT_FALSE(run.CommandRejected());
    // Four menu presses lead to the check, so the slice begins after the fifth EVE?.
    EXPECT_THAT(run.WritesAfter("EVE?", 5, kMenuTitle), ElementsAreArray(Expected(c.T, c.setup, c.channel))) << c.T;

    // The levels go out one second apart.
    std::vector<double> times;
    // Picks the sweep's writes by their prefix. The later return to level 0 has the same prefix
    // but comes after a wait for the operator, so it is left out.
    for (const auto& line : run.trace)
      if (line["call"] == "ibwrt" && line["data"].get<std::string>().rfind(c.T + "TR LEV:", 0) == 0 &&
          line["data"] != c.T + "TR LEV:0,SLO:PLUS")
        times.push_back(line["t"].get<double>());
    // Seven rising and seven falling levels. Without this assertion an empty list would skip the
    // loop and pass. The slope change between the 7th and 8th level must not stretch their
    // one-second gap.
    ASSERT_EQ(times.size(), 14u);
    for (std::size_t i = 1; i < times.size(); ++i) EXPECT_DOUBLE_EQ(times[i] - times[i - 1], 1.0) << c.T << i;
  }
}

}  // namespace
