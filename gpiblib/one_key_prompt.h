#pragma once
// The exchange that ends several of the library's reports: the prompt, " ... "
// and one key, read without showing it.
#include <string>

#include "platform/key_codes.h"

namespace gpiblib {

using platform::kEscape;

// Prints `prompt` (code page 437) and " ... " without a line end, reads one
// key with LineInput in mode "-" and returns it.
std::string OneKeyPrompt(const std::string& prompt);

}  // namespace gpiblib
