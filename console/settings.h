#pragma once
// What the console utilities read of the program's settings: the colours of
// the library's screens, its input cursor, and the help mode in which every
// routine prints its help text instead of working. The library keeps them
// among its own settings (gpiblib/settings.h names them too).
#include <cstdint>
#include <string>

namespace console {

// While not 0, every library routine prints its help text instead of working.
extern int16_t HelpMode;
// Colours of the library's screens, and its input cursor (character 177).
extern int16_t ForeColor;
extern int16_t BackColor;
extern std::string ShadeChar;

// Back to the values at program start.
void ResetConsoleSettings();

}  // namespace console
