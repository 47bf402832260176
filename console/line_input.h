#pragma once
// Keyboard line input for every operator prompt of the library.
#include <string>

namespace console {

// Reads keys at the cursor as the option string Mode0 says (";" no final
// newline, "-" one key unshown, "^" arrow keys, "#" numbers only, "|" one key
// shown, a length, key characters); X receives the input.
void LineInput(const std::string& Mode0, std::string& X);

}  // namespace console
