/*
 * Checks how arbitrary bytes are made printable for messages: control bytes and broken UTF-8
 * become escapes, valid UTF-8 passes unchanged, and text over a limit is cut with its full byte
 * count named.
 */
#include "platform/visible_text.h"

#include <gtest/gtest.h>

namespace {

TEST(VisibleText, ControlBytesBecomeEscapesAndLongTextsAreCut) {
  struct Case {
    std::string text;
    std::string shown;
  };
  // clang-format off
  const Case cases[] = {
      {"plain text", "plain text"},
      {"line\nnext\r\tend", "line\\nnext\\r\\tend"},
      {std::string("\x1b[2J\x07\x00\x7f", 7), "\\x1B[2J\\x07\\x00\\x7F"},
      {"Gr\xc3\xbc\xc3\x9f" "e \xe2\x94\x80", "Gr\xc3\xbc\xc3\x9f" "e \xe2\x94\x80"},
      // A C1 control (CSI) in UTF-8, a lone continuation byte, a cut sequence, an overlong form.
      {"\xc2\x9b" "2J \x80 \xe2\x94 \xc0\xaf", "\\xC2\\x9B2J \\x80 \\xE2\\x94 \\xC0\\xAF"},
      {std::string(200, 'x'), std::string(platform::kQuotedLength, 'x') + "...(200 bytes)"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(platform::VisibleText(c.text), c.shown);
}

TEST(VisibleText, AMessageCutsEachWordAndItsWhole) {
  // The run of T is 1 << 20 = 1048576 bytes; the count shown is one more because the line feed
  // belongs to the same word, which ends at the space.
  EXPECT_EQ(platform::VisibleMessage("unknown time-out " + std::string(1 << 20, 'T') + "\n (TNONE)"),
            "unknown time-out " + std::string(platform::kQuotedLength, 'T') + "...(1048577 bytes) (TNONE)");
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "word ";
  std::string shown = platform::VisibleMessage(many);
  // A thousand times five bytes makes the 5000.
  EXPECT_EQ(shown.size(), platform::kMessageLength + std::string("...(5000 bytes)").size());
}

}  // namespace
