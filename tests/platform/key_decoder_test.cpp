/*
 * Runs a table of curses key events through DecodeKey and compares the bytes with the PC's key
 * codes: one character for a plain key, NUL and a scan code for an extended one, nothing for an
 * event that is no key.
 */
#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#define NCURSES_NOMACROS
// Both macros work only if they are defined before curses.h is read.
#define NCURSES_WIDECHAR 1
#include <curses.h>

using platform::DecodeKey;

namespace {

// The flag is needed beside the code because curses key codes overlap with characters: KEY_UP is
// 259, which is also a Unicode letter.
struct Case {
  const char* what;
  bool function_key;
  uint32_t code;
  std::string key;
};

// Built from a list of two characters, since a C string would end at the leading NUL and give an
// empty text.
std::string Ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

}  // namespace

// Shifted function keys count on in twelves: Shift+F1 is KEY_F(13), Ctrl+Shift+F1 is 36 + 1 and
// Alt+F12 is 48 + 12.
TEST(KeyDecoder, TerminalKeysBecomeThePcsKeyCodes) {
  const Case cases[] = {
      {"letter", false, 'a', "a"},
      {"Enter", false, 13, "\r"},
      {"line feed as Enter", false, 10, "\r"},
      {"keypad Enter", true, KEY_ENTER, "\r"},
      {"DEL as Backspace", false, 127, "\b"},
      {"Ctrl+H as Backspace", false, 8, "\b"},
      {"KEY_BACKSPACE", true, KEY_BACKSPACE, "\b"},
      {"Tab", false, 9, "\t"},
      {"Ctrl+L", false, 12, "\x0c"},
      {"Esc", false, 27, "\x1b"},
      {"Ctrl+@ is extended, never a lone NUL", false, 0, Ext(3)},
      {"a with diaeresis", false, 0xE4, "\x84"},
      {"A with ring", false, 0xC5, "\x8f"},
      {"O with diaeresis", false, 0xD6, "\x99"},
      {"outside code page 437", false, 0x20AC, "?"},
      {"Home", true, KEY_HOME, Ext(71)},
      {"Up", true, KEY_UP, Ext(72)},
      {"PgUp", true, KEY_PPAGE, Ext(73)},
      {"Left", true, KEY_LEFT, std::string("\0K", 2)},
      {"Right", true, KEY_RIGHT, Ext(77)},
      {"End", true, KEY_END, Ext(79)},
      {"keypad End", true, KEY_C1, Ext(79)},
      {"Down", true, KEY_DOWN, Ext(80)},
      {"PgDn", true, KEY_NPAGE, Ext(81)},
      {"Insert", true, KEY_IC, Ext(82)},
      {"Delete", true, KEY_DC, std::string("\0S", 2)},
      {"F1", true, static_cast<uint32_t>(KEY_F(1)), std::string("\0;", 2)},
      {"F10", true, static_cast<uint32_t>(KEY_F(10)), Ext(68)},
      {"F11", true, static_cast<uint32_t>(KEY_F(11)), Ext(133)},
      {"Shift+F1", true, static_cast<uint32_t>(KEY_F(13)), Ext(84)},
      {"Alt+F12", true, static_cast<uint32_t>(KEY_F(60)), Ext(140)},
      {"Ctrl+Shift+F1 has no PC code", true, static_cast<uint32_t>(KEY_F(37)), ""},
      {"resize is no key", true, KEY_RESIZE, ""},
      {"mouse is no key", true, KEY_MOUSE, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(DecodeKey(c.function_key, c.code), c.key) << c.what;
}
