#pragma once
// How deep a JSON text nests its arrays and objects, counted on the text
// before it is parsed: a parsed value that nests deeply is copied and
// destroyed by recursion, so a line of 100,000 "[" would end the program
// on its stack.
#include <cstddef>
#include <string_view>

namespace platform {

// The deepest nesting of "[" and "{" outside strings; a text that is no
// JSON gives some number, which its parser then refuses.
std::size_t JsonNesting(std::string_view text);

}  // namespace platform
