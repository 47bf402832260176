#pragma once
// The table of the library's help pages, keyed by routine name in lower case.
#include <string>
#include <vector>

namespace console {

// The lines of a routine's help page, starting with its first help line
// (the heading's continuation); nullptr when the library has no such
// routine. Keys are compared in lower case; "askdevice$" names "askdevice".
const std::vector<std::string>* HelpPage(const std::string& key);

}  // namespace console
