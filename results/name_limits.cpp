#include "results/name_limits.h"

namespace results {

std::optional<std::string> NameProblem(std::string_view text) { return TextProblem(text, kNameLength); }

std::optional<std::string> TextProblem(std::string_view text, std::size_t most) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++characters) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80         ? 1
                               : (lead >> 5) == 6  ? 2
                               : (lead >> 4) == 14 ? 3
                               : (lead >> 3) == 30 ? 4
                                                   : 0;
    if (length == 0 || i + length > text.size()) return "is not UTF-8";
    unsigned code = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return "is not UTF-8";
      code = (code << 6) | (next & 0x3F);
    }
    // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
    const unsigned least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return "is not UTF-8";
    if (code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F)) return "holds a control character";
    i += length;
  }
  if (characters > most) return "is longer than " + std::to_string(most) + " characters";
  return std::nullopt;
}

}  // namespace results
