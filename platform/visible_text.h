#pragma once
// A text from a file, quoted in a message on the terminal: its control
// bytes (and bytes that are no UTF-8) shown as escapes, so that the file
// cannot move the cursor, clear the screen or add a line to the message;
// and cut to a length a message can show, with a mark that says so.
#include <cstddef>
#include <string>
#include <string_view>

namespace platform {

// A quoted token is cut after this many bytes of its escaped form, a
// whole message after kMessageLength.
inline constexpr std::size_t kQuotedLength = 80;
inline constexpr std::size_t kMessageLength = 1024;

// "\n", "\r", "\t" and "\xNN" for the other control bytes, DEL, the C1
// controls and bytes that are no UTF-8; printable UTF-8 stays as it is.
// Past `limit` bytes the rest is left out and "...(N bytes)" tells the
// length of the whole text.
std::string VisibleText(std::string_view text, std::size_t limit = kQuotedLength);

// A message that quotes a file's words where they stand: each word (a run
// between blanks) as VisibleText gives it, the whole cut at kMessageLength.
std::string VisibleMessage(std::string_view message);

// A text of many lines for the terminal (a listing of what a file or a
// database holds): each line as VisibleText gives it, whole, its line end kept.
std::string VisibleLines(std::string_view text);

}  // namespace platform
