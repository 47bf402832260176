#include "sim/screen_picture.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "sim/bench.h"
#include "sim/front_panel.h"
#include "sim/oscilloscope.h"
#include "sim/scenario.h"

namespace {

std::vector<std::string> Rows(const std::vector<std::u32string>& cells) {
  std::vector<std::string> rows;
  for (const std::u32string& row : cells) {
    std::string text;
    for (char32_t c : row) text += platform::Utf8(c);
    rows.push_back(text);
  }
  return rows;
}

// The display area after the commands, on a guided bench whose sources
// followed the prompts among them.
std::vector<std::string> Screen(const std::string& scenario, const std::vector<std::string>& commands) {
  sim::Bench bench;
  sim::Oscilloscope& scope = sim::Furnish(bench, sim::ParseScenario(scenario, "t.scn"));
  for (const std::string& command : commands) scope.Receive(command, 0);
  return Rows(sim::DisplayArea(scope));
}

void Print(const std::string& name, const std::vector<std::string>& rows) {
  std::string text = name + "\n";
  for (const std::string& row : rows) text += "|" + row + "|\n";
  std::FILE* f = std::fopen(("/tmp/pics/" + name).c_str(), "w");
  std::fputs(text.c_str(), f);
  std::fclose(f);
}

const std::vector<std::string> kAttenuator = {
    "VMO CH1;HOR ASEC:1E-4;ATR LEV:-0.05;CH1 POS:2",
    "MESS CLR,16:\"CONNECT AC 740, HI AMP, 1 \\4H\\&, TO CH1\"",
    "MESS 15:\"THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER\"",
    "MESS 14:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"",
    "MESS CLR,1:\"     PRESS ANY BEZEL BUTTON FOR CH2\"",
    "CH1 VOL:0.1",
};

const std::vector<std::string> kTiming = {
    "CH1 VOL:5E-1,POS:-1.36,FIF;ATR MOD:NORM",
    "VMO CH1:OFF;ATR LEV:-.5;BTR LEV:-.5",
    "HOR POS:512,MOD:ASW;BTR POS:16;DLYT DELT:OFF",
    "HOR ASEC:1E-3,BSEC:1E-3;MESS CLR",
    "MESS 16:\"CONNECT TIMEMARK GENERATOR TO CH1\"",
    "MESS 15:\"SET TIMEMARKERS TO 1 \\;S\"",
    "MESS CLR;VMO CH1;ATR LEV:.5",
};

const std::vector<std::string> kPosition = {
    "MESS CLR;CH1 VOL:.01,FIF,POS:2.5", "CH2 VOL:.01,FIF,POS:2.5;VMO CH1", "ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4",
    "MESS 16:\"CONNECT AC 740 FAST RISE, 1 MH\\&, TO CH1\"", "MESS 15:\"ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY\"",
    "HOR ASEC:5E-9;ACQ NUMAV:256", "MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC", "CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP",
    "CURS NEWR;HOR POS:615", "CURS TPOS:ONE:613", "CURS NEWR,TPOS:TWO:818", "ACQ REP:OFF", "MESS CLR;CH1 POS:-3.5;ACQ REP",
};

TEST(ScreenPicture, Dump) {
  Print("attenuator", Screen("", kAttenuator));
  Print("attenuator-compensation", Screen("fault compensation\n", kAttenuator));
  Print("timing", Screen("", kTiming));
  Print("timing-timing", Screen("fault timing\n", kTiming));
  Print("position", Screen("", kPosition));
  Print("position-position", Screen("fault position\n", kPosition));
}

}  // namespace
