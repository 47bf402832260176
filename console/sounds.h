#pragma once
// The library's speaker signals.

namespace console {

// The error sound: twelve tones rising from 250 Hz to 3000 Hz.
void Alarm();
// The same sweep whatever HelpMode says: the help browser's signal for a
// name it has no page for.
void AlarmSweep();
// A longer signal: six tone pairs and two pauses.
void Alert();

}  // namespace console
