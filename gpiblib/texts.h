#pragma once
// Helpers for the library's messages: every message has an English and a
// Swedish text, written here in UTF-8 and printed in code page 437.
#include <string>

namespace gpiblib {

// The text for the current language, in code page 437.
std::string Say(const char* english, const char* swedish);
// A name or message between two double-quote characters.
std::string Quoted(const std::string& text);

}  // namespace gpiblib
