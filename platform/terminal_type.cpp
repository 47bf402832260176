#include "platform/terminal_type.h"

// term.h defines every capability name as a macro ("bell", "lines"...): it
// stays in this file alone.
#define NCURSES_NOMACROS
#include <curses.h>
#include <term.h>

namespace platform {

bool KnownTerminalType(const char* type, int fd) {
  int found = 0;
  if (setupterm(type, fd, &found) != OK) return false;
  del_curterm(cur_term);
  return true;
}

}  // namespace platform
