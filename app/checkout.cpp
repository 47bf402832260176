/*
 * Sets up the GPIB library, finds the oscilloscope and its model, then serves a menu of four pages
 * on the oscilloscope's own screen until the operator quits. Each pass of the loop draws the
 * labels, waits for a bezel press, reads its event and folds page and button into one selection
 * number, which runs a procedure or turns the page. ScopeDev, ModelName and ModelIndex are shared
 * state that start-up fills, so it has to come before the first menu. The loop has no exit of its
 * own: QUIT ends the program from inside it.
 */
#include "app/checkout.h"

#include <algorithm>
#include <cctype>
#include <cmath>

#include "app/recording.h"
#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "console/banner.h"
#include "gpiblib/check_error.h"
#include "gpiblib/config_device.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "platform/end_program.h"
#include "platform/gpib.h"
#include "procedures/procedures.h"

namespace app {

using checkout::BlankLine;
using checkout::Message;
using checkout::ModelIndex;
using checkout::ModelName;
using checkout::ModelTable;
using checkout::ReadEvent;
using checkout::Result;
using checkout::ScopeDev;
using checkout::Send;
using checkout::Version;
using checkout::VersionDate;
using checkout::WaitBezel;

namespace {

void StartUp() {
  gpiblib::DefaultDevice = "ZEBDEV1";
  gpiblib::Address.Clear();
  gpiblib::Timeout = 12;
  gpiblib::ShadeChar = "\xb1";
  std::string line = platform::CommandLine();
  // The lambda takes unsigned char because std::tolower is undefined for negative char values.
  // Lowering the whole line lets /SW count as well as /sw.
  std::transform(line.begin(), line.end(), line.begin(), [](unsigned char c) { return std::tolower(c); });
  if (line.find("/sw") != std::string::npos) gpiblib::Swedish = 1;
  gpiblib::ForeColor = 7;
  gpiblib::BackColor = 0;

  AskForTheUnitWhereWanted();
  console::Intro(2, "*** K9XX DSO CHECKOUT - " + Version + " - " + VersionDate + "/QZ ***");
  int16_t Board = 0;
  gpiblib::FindBoard("GPIB0", Board);
  // The interface clear needs the board handle that FindBoard has just filled in, and it has to
  // come before any device on the bus is addressed.
  platform::ibsic(Board);
  gpiblib::CheckError();
  gpiblib::FindAddress(0);
  std::string device = gpiblib::DefaultDevice;
  std::string query = "ID?";
  std::string expected = "!K96";
  ScopeDev = 0;
  gpiblib::ConfigDevice(device, query, expected, ScopeDev);
  // A ScopeDev still at 0 means that nothing answered ID? with the first text, so the same device
  // is tried once more for the other model family.
  if (ScopeDev == 0) {
    device = gpiblib::DefaultDevice;
    expected = "K93";
    gpiblib::ConfigDevice(device, query, expected, ScopeDev);
  }
  platform::ClearScreen();

  Send("INIT GPI;PATH OFF;USE;BELL");
  int16_t ignored = 0;
  // The event read here is thrown away, so it cannot pass for a menu press later.
  ReadEvent(ignored);
  Send("ID?");
  std::string identity;
  gpiblib::ReadDevice(ScopeDev, identity);
  // The model is the part before the first comma from its fifth character
  // on; a reply without a comma is all model part.
  std::string model_part = identity.substr(0, identity.find(','));
  // substr(4) throws on a string shorter than four characters, so a short reply gives an empty
  // name instead.
  ModelName = model_part.size() > 4 ? model_part.substr(4) : "";
  std::size_t position = ModelTable.find(ModelName);
  // The index comes from where the name stands in the table, five characters to an entry: position
  // 4 gives 5 / 5.0 = 1 and position 9 gives 2. An empty name is found at position 0, where 0.2
  // rounds to 0, the same index as for a name that is not in the table.
  ModelIndex = position == std::string::npos ? 0 : static_cast<int16_t>(std::lround((position + 1) / 5.0));
  results::RecordUnit(identity, ModelName);
}

void TitleScreen() {
  Send("INIT PANEL;VMO CH1:OFF;ATR MOD:AUTO");
  Send("MESS CLR,15:" + BlankLine);
  Message("MESS 13:", "       *** K9XX DSO CHECKOUT ***");
  Message("MESS 12:", "    *** " + Version + " - " + VersionDate + " ***");
  Message("MESS 11:", "*** BY ELOF MARTANGE - ZEB AB/SWEDEN ***");
  Send("MESS 9:" + BlankLine);
  Message("MESS 6:", "   PRESS MENU OFF TO EXIT TEMPORARILY");
  Message("MESS 5:", "     THEN MENU OFF AGAIN TO RETURN");
}

void Labels(int16_t MenuPage) {
  struct Pair {
    const char* upper;
    const char* lower;
  };
  static const Pair ccd = {"  ATTEN   CCD     SAMPL   PAGE    QUIT", "  COMP    CTE     SKEW    TWO"};
  static const Pair pages[] = {
      {"  ATTEN   POS     SAMPL   PAGE    QUIT", "  COMP   EFFECT   SKEW    TWO"},
      {"  CCD     VERT    CMRR    PAGE    PAGE", "  LIN     ACC             THREE   ONE"},
      {" BAND-   TIMING   CALI-   PAGE    PAGE", " WIDTH            BRATOR  FOUR    TWO  "},
      {"   A       B      EXT     PAGE    PAGE", "  TRIG    TRIG   TRIGS    ONE     THREE"},
  };
  // Index 0, a model that was not recognised, gets the CCD labels too.
  const Pair& pair = MenuPage == 1 && ModelIndex < 3 ? ccd : pages[MenuPage - 1];
  Message("MESS 2:", pair.upper);
  Message("MESS 1:", pair.lower);
}

// Grounds both channels, CH1 at +.5 and CH2 at -.5, before the program ends. The attribute holds
// only as long as EndProgram never returns.
[[noreturn]] void Quit() {
  Send("INIT BOTH;VMO CH2;CH1 COU:GND,POS:+.5");
  Send("CH2 COU:GND,POS:-.5");
  platform::EndProgram(0);
}

// Runs the procedure behind a menu selection, or turns the menu's page.
void RunSelection(int16_t Selection, int16_t Button, int16_t& MenuPage) {
  // Selection is 5 * page + button - 5, so page 1 has 1 to 5 and page 4 has 16 to 20; buttons 4
  // and 5 turn pages, except for QUIT on page 1.
  switch (Selection) {
    case 1:
      procedures::AttenuatorCheck();
      break;
    case 2:
      procedures::PositionEffectCheck();
      break;
    case 3:
      procedures::SampleSkewCheck();
      break;
    case 4:
      MenuPage = 2;
      break;
    case 5:
      Quit();
    case 6:
      procedures::CcdLinearityCheck();
      break;
    case 7:
      procedures::VerticalAccuracyCheck();
      break;
    case 8:
      procedures::CommonModeCheck();
      break;
    case 9:
      MenuPage = 3;
      break;
    case 10:
      MenuPage = 1;
      break;
    case 11:
      procedures::BandwidthCheck();
      break;
    case 12:
      procedures::TimingCheck();
      break;
    case 13:
      procedures::CalibratorCheck();
      break;
    case 14:
      MenuPage = 4;
      break;
    case 15:
      MenuPage = 2;
      break;
    case 16:
    case 17:
      // One procedure serves both triggers; Button, 1 or 2 here, tells it which.
      procedures::TriggerCheck(Button);
      break;
    case 18:
      procedures::ExternalTrigsCheck();
      break;
    case 19:
      MenuPage = 1;
      break;
    case 20:
      MenuPage = 3;
      break;
    default:
      // The operator left with MENU OFF; the next press brings the menu back.
      if (Selection > 200) WaitBezel();
      break;
  }
}

}  // namespace

void Checkout() {
  StartUp();
  int16_t MenuPage = 1;
  int16_t Button = 1;
  int16_t Selection = 1;
  for (;;) {
    // Buttons 4 and 5 only change the labels, so the title is redrawn just after a procedure or a
    // return from MENU OFF. Button and Selection start at 1 to have it drawn on the first pass.
    if (Button > 200 || (Button < 4 && Selection != 0)) TitleScreen();
    Result.Clear();
    Labels(MenuPage);
    WaitBezel();
    ReadEvent(Button);
    // Held within 16 bits: a large event value still reads as above 200.
    Selection = static_cast<int16_t>(std::clamp(5 * MenuPage + Button - 5, -32768, 32767));
    BeginRecordedProcedure(Selection);
    RunSelection(Selection, Button, MenuPage);
    // Closes what BeginRecordedProcedure opened, on page turns as well; QUIT never gets here.
    results::EndProcedure();
  }
}

}  // namespace app
