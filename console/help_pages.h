#pragma once
// The table of the library's help pages, keyed by routine name in lower case.
#include <string>
#include <vector>

namespace console {

// Two kinds of page lines are instructions rather than text (no help text
// holds a control character): a line that starts with kPagePrompt is a page
// prompt, whose rest is printed without a line end before a line is read and
// thrown away; a line equal to kClearPage clears the screen.
inline constexpr char kPagePrompt = '\x01';
inline const std::string kClearPage = "\x0c";

// The lines of a routine's help page, starting with its first help line
// (the heading's continuation); nullptr when the library has no such
// routine. Keys are compared in lower case; "askdevice$" names "askdevice".
const std::vector<std::string>* HelpPage(const std::string& key);
// A routine's name as the table keys it: lower case, "askdevice$" as "askdevice".
std::string HelpKey(const std::string& name);

}  // namespace console
