#pragma once
// The help pages of the library's routines. In help mode every routine
// prints its page through PrintHelp instead of doing its work.
#include <string>

namespace console {

// Prints the help text of the routine with this key (its name in lower
// case, for example "writedevice"), starting with its first help line.
void PrintHelp(const std::string& key);

}  // namespace console
