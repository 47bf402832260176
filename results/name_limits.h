#pragma once
// The limits on the names a record is found by: the unit's serial, the
// operator and the station. They go into index rows, list lines and report
// headings, so each is at most kNameLength characters of printable UTF-8.
#include <optional>
#include <string>
#include <string_view>

namespace results {

inline constexpr std::size_t kNameLength = 64;

// Why `text` cannot be such a name ("is longer than 64 characters", "holds
// a control character", "is not UTF-8"), or nothing when it can.
std::optional<std::string> NameProblem(std::string_view text);
// The same for a longer text (an annotation's reason): at most `length`
// characters, printable UTF-8.
std::optional<std::string> TextProblem(std::string_view text, std::size_t length);

}  // namespace results
