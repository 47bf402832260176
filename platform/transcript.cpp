/*
 * Builds each output line in line_, where column_ marks the place of the next byte, and writes it
 * out trimmed of trailing blanks.
 */
#include "platform/transcript.h"

#include "platform/cp437.h"

namespace platform {

void Transcript::Feed(std::string_view cp437) {
  for (char c : cp437) {
    auto ch = static_cast<uint8_t>(c);
    if (ch == 10 || ch == 13) {
      EndLine();
    } else if (ch == 29) {
      if (column_ > 0) --column_;
    } else if (ch == 28) {
      ++column_;
    } else if (ch == 30 || ch == 31) {
      Break();
    } else {
      // Fills a gap with blanks: "AB", one 28, then "C" gives "AB C".
      if (column_ >= line_.size()) line_.resize(column_ + 1, ' ');
      line_[column_++] = c;
    }
  }
}

void Transcript::EndLine() {
  std::size_t end = line_.find_last_not_of(' ');
  line_.erase(end == std::string::npos ? 0 : end + 1);
  out_ << Cp437ToUtf8(line_) << '\n';
  out_.flush();
  line_.clear();
  column_ = 0;
}

void Transcript::Break() {
  if (!line_.empty()) EndLine();
  column_ = 0;
}

}  // namespace platform
