/*
 * Cuts a text at its commas in one pass: "a,,b" gives "a" and "b", and an empty text gives an
 * empty list.
 */
#include "platform/comma_list.h"

namespace platform {

std::vector<std::string> SplitCommas(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    std::size_t comma = text.find(',', start);
    std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (!part.empty()) parts.push_back(part);
    if (comma == std::string::npos) return parts;
    start = comma + 1;
  }
}

}  // namespace platform
