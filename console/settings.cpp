/*
 * Holds the shared console settings; the reset repeats the initial values, so change both
 * together.
 */
#include "console/settings.h"

namespace console {

int16_t HelpMode = 0;
int16_t ForeColor = 7;
int16_t BackColor = 0;
std::string ShadeChar = "\xB1";

void ResetConsoleSettings() {
  HelpMode = 0;
  ForeColor = 7;
  BackColor = 0;
  ShadeChar = "\xB1";
}

}  // namespace console
