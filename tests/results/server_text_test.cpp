/*
 * Compares ServerText's result with the expected bytes for a table of inputs: well-formed UTF-8
 * must come back unchanged, and the bytes of malformed sequences are converted one by one.
 */
#include "results/server_text.h"

#include <gtest/gtest.h>

namespace {

// A stray byte becomes the two-byte UTF-8 form of the same code point, so 0xE2 gives C3 A2. NUL
// becomes U+FFFD; its input needs an explicit length.
TEST(ServerText, KeepsUtf8AndReadsOtherBytesAsLatin1) {
  const struct {
    std::string in, out;
  } cases[] = {
      {"B0'1; DROP TABLE runs; --", "B0'1; DROP TABLE runs; --"},
      {"\xC3\x85sa \xE2\x82\xAC \xF0\x9F\x94\xA7", "\xC3\x85sa \xE2\x82\xAC \xF0\x9F\x94\xA7"},  // Åsa € 🔧
      {"\xC5sa", "\xC3\x85sa"},                                                                  // Latin-1 Å
      {std::string("a\0b", 3),
       "a\xEF\xBF\xBD"
       "b"},                                                     // NUL
      {"\xC3", "\xC3\x83"},                                      // cut short at the end
      {"\xE2\x82", "\xC3\xA2\xC2\x82"},                          // cut short
      {"\xC0\xAF", "\xC3\x80\xC2\xAF"},                          // overlong "/"
      {"\xE0\x80\xAF", "\xC3\xA0\xC2\x80\xC2\xAF"},              // overlong, three bytes
      {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},              // a surrogate
      {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"},  // above U+10FFFF
      {"\xFF\xFE", "\xC3\xBF\xC3\xBE"},
  };
  for (const auto& c : cases) EXPECT_EQ(results::ServerText(c.in), c.out) << c.in;
}

}  // namespace
