#pragma once
// Helpers shared by the library's tests: the screen as a picture, and
// device descriptors opened as the program opens them (the board first, so
// that device identifiers are above 0).
#include <string>
#include <vector>

#include "screen_lines.h"
#include "sim_fixture.h"

namespace gpiblib_test {

inline constexpr char kEsc[] = "\x1b";

// A descriptor of "ZEBDEV1" above 0 (the board takes descriptor 0).
inline int16_t OpenDevice() {
  platform::ibfind("GPIB0");
  return platform::ibfind("ZEBDEV1");
}

// Virtual seconds spent on the bus, leaving out the tones the console played.
inline double BusSeconds(const SimFixture& f, double start) {
  double tones = 0;
  for (const platform::ToneRecord& tone : f.console.Tones()) tones += tone.seconds;
  return f.Now() - start - tones;
}

// The time-out code a descriptor holds now (ibtmo gives the previous code),
// restored afterwards.
inline int TimeoutCode(int16_t ud) {
  platform::ibtmo(ud, 12);
  int code = platform::iberr;
  platform::ibtmo(ud, static_cast<int16_t>(code));
  return code;
}

}  // namespace gpiblib_test
