#pragma once
// Whether the terminfo database describes a terminal type.

namespace platform {

// `fd` is the terminal's output, as ncurses will use it.
bool KnownTerminalType(const char* type, int fd);

}  // namespace platform
