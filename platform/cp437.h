#pragma once
// Code page 437, the PC's character set, and its Unicode equivalents.
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

char32_t Cp437ToUnicode(uint8_t code);
std::string Cp437ToUtf8(std::string_view cp437);
// Characters that code page 437 lacks become "?".
std::string Utf8ToCp437(std::string_view utf8);
// One Unicode character as UTF-8.
std::string Utf8(char32_t c);

}  // namespace platform
