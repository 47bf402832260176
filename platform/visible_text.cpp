/*
 * Makes text fit to print on a terminal by copying printable characters and escaping the other
 * bytes. VisibleText does the work one character at a time, with PrintableUtf8 judging bytes from
 * 0x80 up. VisibleLines and VisibleMessage split their input at line ends or blanks and pass it
 * the pieces.
 */
#include "platform/visible_text.h"

#include <cstdio>

namespace platform {

namespace {

// The length of the UTF-8 character at `at` that a terminal shows as a
// character; 0 for a byte that starts none (or a C1 control, U+0080 to U+009F).
std::size_t PrintableUtf8(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  unsigned char b = byte(at);
  std::size_t length = (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : (b & 0xF8) == 0xF0 ? 4 : 0;
  // A character cut off by the end of the text counts as none, which also keeps the loop below in
  // bounds.
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  if (b == 0xC0 || b == 0xC1 || b > 0xF4) return 0;
  if (b == 0xC2 && byte(at + 1) < 0xA0) return 0;
  return length;
}

}  // namespace

std::string VisibleText(std::string_view text, std::size_t limit) {
  std::string out;
  std::size_t at = 0;
  // The limit is tested before each character, so the last may overrun it: 79 letters and an ESC
  // byte give 83 bytes at limit 80.
  while (at < text.size() && out.size() < limit) {
    unsigned char b = static_cast<unsigned char>(text[at]);
    if (b >= 0x20 && b < 0x7F) {
      out += static_cast<char>(b);
      ++at;
    } else if (std::size_t length = b >= 0x80 ? PrintableUtf8(text, at) : 0) {
      out.append(text.substr(at, length));
      at += length;
    } else {
      if (b == '\n') {
        out += "\\n";
      } else if (b == '\r') {
        out += "\\r";
      } else if (b == '\t') {
        out += "\\t";
      } else {
        char escape[8];
        std::snprintf(escape, sizeof escape, "\\x%02X", b);
        out += escape;
      }
      // Only one byte is skipped, so the next is judged afresh.
      ++at;
    }
  }
  if (at < text.size()) out += "...(" + std::to_string(text.size()) + " bytes)";
  return out;
}

std::string VisibleLines(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    out += VisibleText(text.substr(at, end - at), std::string_view::npos);
    if (end < text.size()) out += '\n';
    // Steps past the line end; after a final one the loop stops without adding an empty line.
    at = end + 1;
  }
  return out;
}

std::string VisibleMessage(std::string_view message) {
  std::string out;
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find(' ', at);
    if (end == std::string_view::npos) end = message.size();
    out += VisibleText(message.substr(at, end - at));
    if (end < message.size()) out += ' ';
    at = end + 1;
  }
  // The words are already escaped, so this second pass only cuts, and its mark counts the escaped
  // bytes.
  return out.size() > kMessageLength ? VisibleText(out, kMessageLength) : out;
}

}  // namespace platform
