#include "gpiblib/check_error.h"

#include <array>

#include "console/help.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

// Looked up by 17 x Swedish + iberr: English 0 to 16, Swedish 17 to 33.
// Codes 8, 9 and 13 have no text.
constexpr std::array<const char*, 34> kErrorTexts = {
    " DOS error.",
    " function requires GPIB-PC to be CIC.",
    " no listener on write function.",
    " GPIB-PC not addressed correctly.",
    " invalid argument to function call.",
    " GPIB-PC not system controller as required.",
    " timeout.",
    " non-existent GPIB-PC board.",
    nullptr,
    nullptr,
    " I/O started before previous operation completed.",
    " no capability for operation.",
    " file system error.",
    nullptr,
    " command error during device call.",
    " serial poll status byte lost.",
    " SRQ stuck in on position.",
    " DOS fel.",
    " funktionen kräver att GPIB-PC är CIC.",
    " ingen lyssnare vid sänd funktion.",
    " GPIB-PC ej korrekt adresserad.",
    " ogiltigt argument vid \"function call\".",
    " GPIB-PC ej system controller.",
    " tidsgräns överskriden.",
    " icke existerande GPIB-PC kort.",
    nullptr,
    nullptr,
    " I/O började innan tidigare operation avslutats.",
    " kapacitet saknas för denna operation.",
    " fil system fel.",
    nullptr,
    " kommando fel vid \"device call\".",
    " tappad \"serial poll status byte\".",
    " SRQ fast i aktivt läge.",
};

constexpr int kCodesPerLanguage = 17;

}  // namespace

void CheckError() {
  if (HelpMode != 0) {
    console::PrintHelp("checkerror");
    return;
  }
  if (platform::ibsta > 0 && (platform::ibsta & platform::TIMO)) {
    platform::PrintText(" timeout");
    return;
  }
  if (platform::ibsta >= 0) return;

  platform::PrintText(" GPIB ERROR #", false);
  platform::PrintNumber(platform::iberr, false);
  platform::PrintText("-", false);
  // Codes outside 0 to 16 (newer drivers go up to 20) have no text: a plain
  // 17 x Swedish + iberr would give an English code 17 or more a Swedish text
  // and a Swedish one a place past the table. Like 8, 9 and 13 they leave the
  // line open.
  if (platform::iberr < 0 || platform::iberr >= kCodesPerLanguage) return;
  const int language = Swedish == 1 ? 1 : 0;
  const char* text = kErrorTexts[static_cast<std::size_t>(kCodesPerLanguage * language + platform::iberr)];
  if (text) platform::PrintText(platform::Utf8ToCp437(text));
}

}  // namespace gpiblib
