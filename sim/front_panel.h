#pragma once
// What the simulated oscilloscope's front panel shows a person at the bench:
// a picture of characters built from the instrument's state (the message
// lines over its screen, see screen_picture.h), which a terminal draws
// beside or below the PC's screen.
//
//  K935B · GPIB address 1               SIMULATED
// ┌────────────────────────────────────────┐ ♪BELL      <- lit after a ring
// │ message line 16                         │
// │ ...                                     │
// │ message line 2 (upper labels)           │ MENU
// │ message line 1 (lower labels)           │ OFF
// └──[F1]────[F2]────[F3]────[F4]────[F5]──┘ [F6]
// F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end
#include <array>
#include <string>
#include <vector>

namespace sim {

class Oscilloscope;

// The message area holds 16 lines of 40 characters of the instrument's font.
inline constexpr int kMessageLines = 16;
inline constexpr int kMessageColumns = 40;
inline constexpr int kPanelRows = 20;
inline constexpr int kPanelColumns = 48;

// A message text as the instrument's font shows it, one character per code:
// a backslash and a lower-case letter is that letter in the small font
// (shown as the lower-case letter), the unit codes are their unit letters
// (\; m, \< µ, \= n, \4 k, \& z, \J Ω, \> p), \M the progress bar's block,
// \_ and \^ arrows down and up, \? the slash of "volt/div", \$ the blank
// before a unit, \0 and "\ " the font's blank; any other
// code shows its character. Cut to the 40 characters of the area; a byte
// the font cannot have (a control or non-ASCII byte) shows as "?".
std::u32string DisplayText(const std::string& codes);

struct PanelView {
  // Message lines 1 to 16 (index 0 unused), as received.
  std::array<std::string, 17> lines{};
  std::string model;
  int address = 1;
  bool bell_lit = false;
  // The last line names the key that switches between the PC's screen and
  // the panel, for a terminal that has room for only one of them.
  bool switch_key = false;
  // The display area behind message lines 16 to 3 (see screen_picture.h);
  // empty: none drawn.
  std::vector<std::u32string> display;
};

// `half_blocks`: the screen in half blocks, for a terminal without braille.
PanelView ViewOf(const Oscilloscope& scope, int address, bool half_blocks = false);

// kPanelRows rows of kPanelColumns characters each.
using Picture = std::vector<std::u32string>;
Picture PanelPicture(const PanelView& view);

// The picture as UTF-8, one line per row, blanks at the ends of rows removed.
std::string PictureText(const Picture& picture);

}  // namespace sim
