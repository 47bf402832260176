#pragma once
// The library's revision notes.

namespace console {

// Prints the revision notes in help mode; otherwise does nothing.
void RevInfo();

}  // namespace console
