/*
 * Keeps an identifier of 0 or below away from the driver: the operator either ends the program or
 * goes on, and then the 1 returned makes callers such as WriteDevice and ReadDevice leave without
 * doing their work.
 */
#include "gpiblib/device_not_defined.h"

#include "console/help.h"
#include "console/sounds.h"
#include "gpiblib/one_key_prompt.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"

namespace gpiblib {

int16_t DeviceNotDefined(int16_t DEV) {
  if (HelpMode != 0) {
    console::PrintHelp("devicenotdefined");
    return 0;
  }
  // 0 counts as undefined too, since ConfigDevice leaves DEV at 0 when nothing was bound.
  if (DEV > 0) return 0;

  platform::PrintText("");
  console::Alarm();
  platform::PrintText(Say(" PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !",
                          " PROGRAM FEL - INSTRUMENT/ADRESS VARIABEL EJ DEFINIERAD !"));
  std::string key = OneKeyPrompt(Say(" PRESS <Y> TO CONTINUE - ANY OTHER KEY TO QUIT",
                                     " TRYCK PÅ <J> FÖR ATT FORTSÄTTA - ANNAN TANGENT FÖR ATT SLUTA"));
  const char* yes = Swedish == 1 ? "Jj" : "Yy";
  if (key.size() == 1 && (key[0] == yes[0] || key[0] == yes[1])) return 1;
  platform::EndProgram(1);
}

}  // namespace gpiblib
