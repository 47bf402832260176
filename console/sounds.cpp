/*
 * Plays speaker signals as fixed tone sequences; Alarm puts the help-mode check in front of
 * AlarmSweep.
 */
#include "console/sounds.h"

#include "console/help.h"
#include "console/settings.h"
#include "platform/console.h"

namespace console {

void Alarm() {
  if (console::HelpMode != 0) {
    PrintHelp("alarm");
    return;
  }
  AlarmSweep();
}

void AlarmSweep() {
  // The duration grows with the pitch, from 0.025 at 250 Hz to 0.3 at 3000 Hz, so later tones last
  // longer.
  for (int hz = 250; hz <= 3000; hz += 250) platform::Sound(hz, hz / 10000.0);
}

void Alert() {
  if (console::HelpMode != 0) {
    PrintHelp("alert");
    return;
  }
  for (int twice = 0; twice < 2; ++twice) {
    for (int pair = 0; pair < 3; ++pair) {
      platform::Sound(1000, 0.75);
      platform::Sound(1500, 0.75);
    }
    // Above hearing: a pause between the two sequences.
    platform::Sound(32000, 5);
  }
}

}  // namespace console
