#pragma once
// The one error style below the programs' entry points: a problem the user
// can mend (a file that cannot be read, a database that is not ours, a
// terminal that cannot be opened) is thrown with its message, which names
// the place and says what is wrong. Each program's entry point catches it
// once and turns it into "PROGRAM: message" and its exit status. The
// library's routines never throw: they report on the PC's screen.
#include <stdexcept>

namespace platform {

class Problem : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace platform
