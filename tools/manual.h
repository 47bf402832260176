#pragma once
// The interactive terminal to one GPIB device.
#include <cstdint>

namespace tools {

// Turns the PC screen into a terminal to DEV: each typed message is sent and
// checked for a syntax error, and the reply to a query is shown, paged.
// Enter on an empty line edits the last message, Ctrl+L clears the screen,
// Esc leaves with the whole screen cleared.
void Manual(int16_t& DEV);

}  // namespace tools
