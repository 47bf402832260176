#include "gpiblib/check_syntax.h"

#include "console/help.h"
#include "console/sounds.h"
#include "gpiblib/check_error.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

constexpr int16_t kT100ms = 9;
constexpr uint8_t kCommandRejected = 97;
constexpr uint8_t kCommandRejectedWithService = 113;

}  // namespace

void CheckSyntax(int16_t& DEV, const std::string& WRT) {
  if (HelpMode != 0) {
    console::PrintHelp("checksyntax");
    return;
  }
  if (DeviceNotDefined(DEV) == 1) return;
  SyntaxErrorFlag = 0;

  // Short waits give the device time to flag a rejected command.
  platform::ibtmo(DEV, kT100ms);
  const int waits = Debug == 0 ? 4 : 2;
  for (int i = 0; i < waits; ++i) platform::ibwait(DEV, platform::TIMO | platform::RQS);

  uint8_t status_byte = 0;
  platform::ibrsp(DEV, status_byte);
  CheckError();
  if (status_byte == kCommandRejected || status_byte == kCommandRejectedWithService) {
    console::Alarm();
    SyntaxErrorFlag = 1;
    if (Debug != 0) platform::PrintText("");
    platform::PrintText(Say(" *** SYNTAX ERROR ***", " *** SYNTAX FEL ***"));
    // Only WriteDevice at Debug 2 and the terminal at Debug 0 run this
    // check, so this stop is never reached; it is kept for Debug 1 alone.
    if (Debug == 1) {
      platform::PrintText("-> " + WRT);
      platform::PrintText(Say("PROGRAM STOPPED", " PROGRAMMET STOPPAT"));
      platform::EndProgram(1);
    }
  }
  // Back to the library's default, whatever the device had before.
  platform::ibtmo(DEV, Timeout);
}

}  // namespace gpiblib
