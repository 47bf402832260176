#pragma once
// The start banner: a one-line message in a double-lined box.
#include <cstdint>
#include <string>

namespace console {

// Clears the screen, shows ProgramName boxed in the middle for Time seconds
// (a key ends the wait early) and clears the screen again. Time 0 only sets
// the library colours and clears the screen.
void Intro(int16_t Time, const std::string& ProgramName);

}  // namespace console
