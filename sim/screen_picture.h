#pragma once
// The oscilloscope's display area as a person at the bench sees it behind
// the message lines: the graticule of 10 x 8 divisions, the acquired
// waveforms of the displayed channels (from what the bench's cables bring,
// through the instrument's settings and faults), the time cursors and the
// trigger point T. Drawn in Unicode braille cells, 2 x 4 dots a cell, over
// the rows of message lines 16 to 3 (the bezel labels of lines 2 and 1 lie
// below the graticule). A cell without a dot is a blank.
//
// Visible faults: compensation (the upper front corner overshoots on the
// 0.1 V/div attenuator step), timing (the sweep runs 5 % slow: the time
// marks fall off the division lines), position (the fast-rise top sinks as
// the trace moves from its reference position).
#include <string>
#include <vector>

namespace sim {

class Oscilloscope;

inline constexpr int kDisplayRows = 14;  // message lines 16 to 3
inline constexpr int kDisplayColumns = 40;

// Braille cells of 2 x 4 dots, or half blocks (1 x 2) for a terminal whose
// font has no braille, such as the Linux console's.
enum class Cells { Braille, HalfBlocks };

// kDisplayRows rows of kDisplayColumns cells, the top row first; empty when
// the instrument stands on no bench.
std::vector<std::u32string> DisplayArea(const Oscilloscope& scope, Cells cells = Cells::Braille);

}  // namespace sim
