#include "tools/manual.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "console/edit.h"
#include "console/help.h"
#include "console/line_input.h"
#include "gpiblib/check_syntax.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/key_codes.h"

namespace tools {

using console::Edit;
using console::LineInput;
using console::PrintHelp;

namespace {

using gpiblib::Say;

using platform::kCtrlL;
using platform::kEscape;
constexpr int kRowWidth = 78;
// 18 rows of 78 characters, then the operator is asked before more.
constexpr std::size_t kPage = 1404;

// The address in the header: that of DEV's table position; for an
// identifier that is defined but not bound, the address the identifier
// itself talks to.
int16_t HeaderAddress(int16_t DEV) {
  if (int k = gpiblib::BoundPosition(DEV); k != 0) return static_cast<int16_t>(std::abs(gpiblib::Address(k)));
  return static_cast<int16_t>(platform::DevicePrimaryAddress(DEV).value_or(0));
}

void Header(int16_t DEV) {
  platform::ClearScreen();
  platform::SetColor(0, 7);
  platform::PrintText(Say(" QUIT: <ESC>, <ENTER>: EDIT, CLEAR SCREEN: <CTRL>+<L>.",
                          " AVSLUTA: <ESC>, ÄNDRA: <ENTER>, SUDDA SKÄRMEN: <CTRL>+<L>."),
                      false);
  platform::PrintText(Say("        GPIB ADDRESS =", "    GPIB ADRESS ="), false);
  platform::PrintUsing(HeaderAddress(DEV));
  platform::PrintText("", true);
  platform::SetColor(gpiblib::ForeColor, gpiblib::BackColor);
  platform::SetTextViewport(3, 24);
}

// Writes the reply in pieces that fill the rows: the first row after the
// label, then rows of 78 characters indented by one blank; a reply that the
// device sends in several reads goes on where the last read left off.
void ShowReply(int16_t& DEV) {
  platform::PrintText(Say(" REPLY: ", " SVAR: "), false);
  std::size_t W = gpiblib::Swedish == 1 ? 72 : 71;
  std::size_t C = kRowWidth - W;
  std::string P;
  do {
    std::string R;
    gpiblib::ReadDevice(DEV, R);
    while (!R.empty()) {
      P = R.substr(0, W);
      R.erase(0, P.size());
      if (C + P.size() > kPage) {
        platform::PrintText("", true);
        platform::PrintText("", true);
        platform::PrintText(Say(" >>> PRESS ANY KEY FOR MORE", " >>> TRYCK PÅ NÅGON TANGENT FÖR MER") + " ... ", false);
        std::string key;
        LineInput("-", key);
        C = 0;
        // The next rows are written over the prompt's.
        if (key != std::string(1, kCtrlL)) platform::Locate(platform::CursorRow() - 2, 1);
      }
      if (W == kRowWidth) {
        platform::PrintText("", true);
        platform::PrintText(" ", false);
      }
      C += P.size();
      platform::PrintText(P, false);
      W = W < kRowWidth ? kRowWidth : kRowWidth - P.size();
    }
  } while (platform::ibsta >= 0 && !(platform::ibsta & platform::END));
  if (!P.empty()) platform::PrintText("", true);
}

}  // namespace

void Manual(int16_t& DEV) {
  if (gpiblib::HelpMode != 0) {
    PrintHelp("manual");
    return;
  }
  gpiblib::Debug = 0;
  if (gpiblib::DeviceNotDefined(DEV) == 1) return;
  std::string& LastMessage = gpiblib::LastMessage;
  if (LastMessage.empty()) LastMessage = "ID?";
  Header(DEV);

  for (;;) {
    platform::PrintText(Say(" MESSAGE", " MEDDELANDE") + " >>> ", false);
    std::string M;
    LineInput(std::string{kEscape, kCtrlL}, M);
    if (M.empty()) {
      if (!LastMessage.empty()) {
        const std::string kept = LastMessage;
        platform::Locate(platform::CursorRow() - 1, 1);
        platform::PrintText(Say(" EDIT >>> ", " ÄNDRA >>> "), false);
        Edit(LastMessage);
        if (LastMessage == std::string(1, kEscape)) {
          LastMessage = kept;
          continue;
        }
      }
    } else if (M == std::string(1, kCtrlL)) {
      platform::ClearScreen();
      continue;
    } else if (M == std::string(1, kEscape)) {
      break;
    } else {
      LastMessage = M;
    }

    // A "??" marks a query whose text holds no "?": the pair is not sent.
    std::string text = LastMessage;
    if (std::size_t pair = text.find("??"); pair != std::string::npos) text.erase(pair, 2);
    gpiblib::WriteDevice(DEV, text);
    gpiblib::CheckSyntax(DEV, text);
    if (gpiblib::SyntaxErrorFlag == 0 && LastMessage.find('?') != std::string::npos) ShowReply(DEV);
    platform::PrintText("", true);
  }

  platform::SetTextViewport();
  platform::ClearScreen();
}

}  // namespace tools
