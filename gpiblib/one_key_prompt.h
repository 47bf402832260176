#pragma once
// The exchange that ends several of the library's reports: the prompt, " ... "
// and one key, read without showing it.
#include <string>

namespace gpiblib {

inline constexpr char kEscape = 27;

// Prints `prompt` (code page 437) and " ... " without a line end, reads one
// key with LineInput in mode "-" and returns it.
std::string OneKeyPrompt(const std::string& prompt);

}  // namespace gpiblib
