/*
 * Runs a full-screen browser for the library's help pages. It shows the page for a name, reads the
 * next name at a prompt and starts over, until Escape on an empty line ends the program. The pages
 * come from the library routines themselves: while gpiblib::HelpMode is set, calling one prints
 * its page, so a table maps each name to a call with dummy arguments. GPIB must therefore set
 * HelpMode before ShowPage uses the table.
 */
#include "tools/gpib_help.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <map>

#include "console/banner.h"
#include "console/edit.h"
#include "console/help.h"
#include "console/help_pages.h"
#include "console/line_input.h"
#include "console/rev_info.h"
#include "console/sounds.h"
#include "gpiblib/change_address.h"
#include "gpiblib/check_error.h"
#include "gpiblib/check_syntax.h"
#include "gpiblib/config_device.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "gpiblib/srq_wait.h"
#include "platform/console.h"
#include "platform/end_program.h"
#include "platform/key_codes.h"
#include "tools/manual.h"

namespace tools {

using console::Alarm;
using console::AlarmSweep;
using console::Alert;
using console::Edit;
using console::HelpKey;
using console::Intro;
using console::LineInput;
using console::PrintHelp;
using console::RevInfo;

namespace {

// White is 15, and adding 16 to a text colour makes it blink, hence 31 for the cursor.
constexpr int kWhite = 15;
constexpr int kBlue = 1;
constexpr int kBlinkingWhite = 31;
constexpr char kCursor = static_cast<char>(177);
using platform::kBackspace;
using platform::kCursorLeft;
using platform::kEnter;
using platform::kEscape;

// The heading is written without a line end, so the routine's own output continues on the same
// line.
struct Entry {
  const char* heading;
  // Calls the routine in help mode, with empty texts and zero numbers.
  std::function<void()> call;
};

// The keys must be spelled as HelpKey returns them, since ShowPage looks them up by its result.
// The table is built once, on the first call. "gpib" prints its page directly, because calling
// GPIB would start a second browser inside the first.
const std::map<std::string, Entry>& Entries() {
  using namespace gpiblib;
  static const std::map<std::string, Entry> entries = {
      {"alarm", {" Alarm", [] { Alarm(); }}},
      {"alert", {" Alert", [] { Alert(); }}},
      {"askdevice",
       {" AskDevice$",
        [] {
          int16_t DEV = 0;
          AskDevice(DEV, "");
        }}},
      {"changeaddress",
       {" ChangeAddress",
        [] {
          // ChangeAddress can alter the address it is given, as ToolMain relies on, so it gets a
          // variable and not a literal. ReadDevice and FindBoard likewise hand back results
          // through their arguments.
          int16_t DEV = 0, NewAddress = 0;
          ChangeAddress(DEV, NewAddress);
        }}},
      {"checkerror", {" CheckError", [] { CheckError(); }}},
      {"checksyntax",
       {" CheckSyntax",
        [] {
          int16_t DEV = 0;
          CheckSyntax(DEV, "");
        }}},
      {"configdevice",
       {" ConfigDevice",
        [] {
          std::string a, b, c;
          int16_t DEV = 0;
          ConfigDevice(a, b, c, DEV);
        }}},
      {"devicenotdefined", {" DeviceNotDefined", [] { DeviceNotDefined(0); }}},
      {"edit",
       {" Edit",
        [] {
          std::string X;
          Edit(X);
        }}},
      {"findaddress", {" FindAddress", [] { FindAddress(0); }}},
      {"findboard",
       {" FindBoard",
        [] {
          int16_t Board = 0;
          FindBoard("", Board);
        }}},
      {"finddevice",
       {" FindDevice",
        [] {
          std::string Device;
          int16_t DEV = 0;
          FindDevice(Device, DEV);
        }}},
      // The browser's own page has no heading of the browser's.
      {"gpib", {"", [] { PrintHelp("gpib"); }}},
      {"intro", {" Intro", [] { Intro(0, ""); }}},
      {"lineinput",
       {" LineInput",
        [] {
          std::string X;
          LineInput("", X);
        }}},
      {"manual",
       {" Manual",
        [] {
          int16_t DEV = 0;
          Manual(DEV);
        }}},
      {"readdevice",
       {" ReadDevice",
        [] {
          int16_t DEV = 0;
          std::string RD;
          ReadDevice(DEV, RD);
        }}},
      {"revinfo", {" RevInfo", [] { RevInfo(); }}},
      {"waitforsrq",
       {" WaitForSRQ",
        [] {
          int16_t DEV = 0;
          WaitForSRQ(DEV);
        }}},
      {"waittimesrq",
       {" WaitTimeSRQ",
        [] {
          int16_t DEV = 0;
          WaitTimeSRQ(DEV, 0);
        }}},
      {"writedevice",
       {" WriteDevice",
        [] {
          int16_t DEV = 0;
          WriteDevice(DEV, "");
        }}},
  };
  return entries;
}

// Print ends the line; Write leaves the cursor where the text stops, which the prompt and the
// typed characters need.
void Print(const std::string& text) { platform::PrintText(text, true); }
void Write(const std::string& text) { platform::PrintText(text, false); }

// The names are fixed text, not taken from Entries, so a routine added to the table needs its
// place here as well. They run alphabetically down the columns.
void Menu() {
  Print(" GPIB library - version 3.42 / QZ - 1994, rev Jan 1997");
  Print("");
  Print(" These are the special GPIB commands, in addition to the GPIB-PC commands");
  Print(" (IBxx .. from National Instruments.)");
  Print("");
  Print("     + Alarm              * DeviceNotDefined   + LineInput");
  Print("     + Alert              + Edit                 Manual");
  Print("       AskDevice            FindAddress          ReadDevice");
  Print("       ChangeAddress        FindBoard            RevInfo");
  Print("     * CheckError         * FindDevice           WaitForSRQ");
  Print("     * CheckSyntax        - GPIB                 WaitTimeSRQ");
  Print("       ConfigDevice       + Intro                WriteDevice");
  Print("");
  Print(" * This procedure is mainly called internally by other procedure(s).");
  Print(" + This procedure is not a specific GPIB routine.");
  Print(" - This procedure is called by hand, from the command line: gpibtool help.");
  Print("");
  // The sentence ends in "or" because the prompt that ShowPage writes next completes it with
  // "select a sub".
  Print(" On the command line, gpibtool help \"SubName\" gives explanation and syntax, or");
}

void ShowPage(const std::string& Source) {
  platform::ClearScreen();
  Print("");
  // The key only chooses what to show; the message for an unknown name quotes Source as it was
  // typed.
  const std::string N = HelpKey(Source);
  if (N.empty()) {
    Menu();
  } else if (Entries().count(N) != 0) {
    const Entry& entry = Entries().at(N);
    Write(entry.heading);
    entry.call();
  } else {
    Print(" No help available for \"" + Source + "\" !");
    // Alarm itself only prints its page in help mode.
    AlarmSweep();
  }
  // After the menu the prompt reads " select a sub (<ESC> to quit) >>> "; after a named page it
  // reads " End - select a sub (<ESC> to quit or <ENTER> for menu) >>> ".
  if (!Source.empty()) {
    Print("");
    Write(" End -");
  }
  Write(" select a sub (<ESC> to quit");
  if (!Source.empty()) Write(" or <ENTER> for menu");
  Write(") >>> ");
}

// The screen cursor stands just right of the character to remove: step back, overwrite it with a
// space, step back again.
const std::string kEraseCursor = std::string{kCursorLeft, ' ', kCursorLeft};

}  // namespace

// Source is both input and working buffer. On entry it names the first page, empty for the menu;
// after that it collects the typed name. The outer loop has no exit of its own, so the way out is
// EndProgram.
void GPIB(std::string& Source) {
  gpiblib::HelpMode = 1;
  platform::SetColor(kWhite, kBlue);
  for (;;) {
    ShowPage(Source);
    // Emptied once the page is drawn, so Enter pressed straight away brings up the menu.
    Source = "";
    for (;;) {
      platform::SetColor(kBlinkingWhite);
      Write(std::string(1, kCursor));
      // Back to steady white, or the typed characters would blink like the cursor.
      platform::SetColor(kWhite);
      // Starts empty so that at least one key is awaited. Keys reported as anything but a single
      // character are passed over.
      std::string key;
      while (key.size() != 1) key = platform::WaitKey();
      const char c = key[0];
      // Escape quits only while nothing is typed. After "AB" it falls through: its code, 27, is
      // below 32 and is not Backspace, so the cursor is merely redrawn and "AB" stays.
      if (c == kEscape && Source.empty()) {
        Source = key;
        platform::ClearScreen();
        // Help mode is switched off before the program ends, so that routines called from then on
        // do their work instead of printing pages.
        gpiblib::HelpMode = 0;
        platform::EndProgram(0);
      }
      // The block cursor can stay on the screen here, because ShowPage clears it before drawing.
      if (c == kEnter) break;
      Write(kEraseCursor);
      // The cast matters where char is signed: byte 196 would be -60 there and be dropped as a
      // control character.
      if (static_cast<uint8_t>(c) >= 32) {
        Write(key);
        Source += key;
      } else if (c == kBackspace && !Source.empty()) {
        // The cursor block is already erased, so this second erase removes the last letter: "AB"
        // and the block become "AB", then "A". On an empty line it is skipped, which protects the
        // prompt.
        Write(kEraseCursor);
        Source.pop_back();
      }
    }
  }
}

}  // namespace tools
