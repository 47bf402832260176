#pragma once
// The library's speaker signals.

namespace console {

// The error sound: twelve tones rising from 250 Hz to 3000 Hz.
void Alarm();
// A longer signal: six tone pairs and two pauses.
void Alert();

}  // namespace console
