#pragma once
// What reaches the PC's screen, keyboard and speaker. The screen itself is
// the model in screen.h; a backend draws it, delivers keys and plays tones.
#include <string>
#include <string_view>

#include "platform/screen.h"

namespace platform {

class ConsoleBackend {
 public:
  virtual ~ConsoleBackend() = default;
  // The screen may have changed: a terminal draws it now.
  virtual void Show(const Screen& screen) = 0;
  // The text just written, in code page 437, for a transcript of the run.
  virtual void Wrote(std::string_view /*cp437*/) {}
  // The cursor was placed rather than moved by writing.
  virtual void Moved() {}
  // A key typed already, "" when none: one character, or character 0 and the
  // scan code for an extended key. Never waits.
  virtual std::string PollKey() = 0;
  // Blocks until a key arrives or `limit` seconds pass (limit < 0: no limit);
  // "" when the time ran out.
  virtual std::string WaitKey(double limit) = 0;
  // A line about work in progress (the bus scan), shown beside the PC's
  // screen and never on it, as a terminal's line under it; "" when done.
  virtual void Progress(const std::string& /*cp437*/) {}
  // The program now waits at the instrument, away from the PC: a terminal
  // may say so beside or over the PC's empty screen (never in the model).
  virtual void AtInstrument() {}
  // What the program waits for at the instrument ("self calibration") and
  // about how many seconds it takes, from now on; "" when it is over. For a
  // terminal's note row only.
  virtual void WaitNote(const std::string& /*what*/, double /*seconds*/) {}
  // Plays one tone and returns when it has played.
  virtual void Tone(double hz, double seconds) = 0;
};

}  // namespace platform
