#pragma once
// The help browser over the library's help pages.
#include <string>

namespace tools {

// Shows the page of the routine named Source ("" for the menu), then reads
// the names the user types (kept in Source) and shows their pages. Esc at an
// empty input clears the screen and ends the program; it never returns.
[[noreturn]] void GPIB(std::string& Source);

}  // namespace tools
