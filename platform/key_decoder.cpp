#include "platform/key_decoder.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/cp437.h"

namespace platform {

namespace {

std::string Extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// Function keys: ncurses numbers the shifted, control and alt forms of F1-F12
// after the plain ones in groups of twelve (as xterm's terminfo does).
std::string FunctionKey(int n) {
  int group = (n - 1) / 12;
  int index = (n - 1) % 12;
  // PC scan codes of F1 for plain, Shift, Ctrl, (Ctrl+Shift has none), Alt.
  constexpr int kF1[] = {59, 84, 94, 0, 104};
  constexpr int kF11[] = {133, 135, 137, 0, 139};
  if (group > 4 || kF1[group] == 0) return "";
  return Extended(index < 10 ? kF1[group] + index : kF11[group] + index - 10);
}

std::string Character(uint32_t code) {
  switch (code) {
    case 10:  // a terminal that still turns Return into a line feed
    case 13:
      return "\r";
    case 8:
    case 127:  // most terminals send DEL for Backspace
      return "\b";
    case 0:  // Ctrl+@ (Ctrl+Space): the PC gives it as an extended key
      return Extended(3);
    default:
      break;
  }
  if (code < 128) return std::string(1, static_cast<char>(code));
  // A letter outside code page 437 arrives as "?", as in any other text.
  return Utf8ToCp437(Utf8(static_cast<char32_t>(code)));
}

}  // namespace

std::string DecodeKey(bool function_key, uint32_t code) {
  if (!function_key) return Character(code);
  int key = static_cast<int>(code);
  if (key >= KEY_F(1) && key <= KEY_F(60)) return FunctionKey(key - KEY_F0);
  switch (key) {
    case KEY_BACKSPACE:
      return "\b";
    case KEY_ENTER:
      return "\r";
    case KEY_HOME:
    case KEY_A1:
      return Extended(71);
    case KEY_UP:
      return Extended(72);
    case KEY_PPAGE:
    case KEY_A3:
      return Extended(73);
    case KEY_LEFT:
      return Extended(75);
    case KEY_B2:
      return Extended(76);
    case KEY_RIGHT:
      return Extended(77);
    case KEY_END:
    case KEY_C1:
      return Extended(79);
    case KEY_DOWN:
      return Extended(80);
    case KEY_NPAGE:
    case KEY_C3:
      return Extended(81);
    case KEY_IC:
      return Extended(82);
    case KEY_DC:
      return Extended(83);
    case KEY_BTAB:
      return Extended(15);
    default:
      return "";
  }
}

}  // namespace platform
