#pragma once
// Where the PC's screen and a panel beside it (such as the simulated
// oscilloscope's front panel) go on a terminal of a given size.
#include "platform/screen.h"
#include "platform/side_panel.h"

namespace platform {

enum class Arrangement {
  TooSmall,    // under 25 x 80: a message instead of a garbled screen
  SideBySide,  // room for both side by side: the panel right of the PC's screen
  Stacked,     // rows for both: the panel under the PC's screen
  OneAtATime,  // otherwise: the PC's screen or the panel, a key switches
  PanelAlone,  // the panel without a PC (k9xx-sim), at least its own size
};

struct Placement {
  bool shown = false;
  int top = 0;  // 0-based terminal row and column of the top left corner
  int left = 0;
};

// The sides of the PC's screen that have a free row or column beside them,
// where a frame goes: the PC's screen is black and its edges are not seen.
struct Frame {
  bool top = false;
  bool bottom = false;
  bool left = false;
  bool right = false;
};

struct PanelLayout {
  Arrangement arrangement = Arrangement::TooSmall;
  Placement pc;
  Placement panel;
  // A line under the PC's screen that names the keys, when the PC's screen
  // is shown alone (the panel's own last line names them otherwise): under
  // it when there is a row, else over its last row (`footer_over_pc`).
  Placement footer;
  bool footer_over_pc = false;
  Frame pc_frame;
  // Where a note of what the program waits for goes: under the panel, else
  // where the PC's caption is, else over the PC's last row
  // (`wait_note_over_pc`); in the footer when the PC's screen is alone.
  Placement wait_note;
  bool wait_note_over_pc = false;
  // Side by side, a caption for each: the panel's under it, the PC's under
  // the PC's screen, or beside its last row in the panel's column when the
  // terminal has no row to spare.
  Placement pc_caption;
  Placement panel_caption;
};

// `panel_chosen`: in OneAtATime, the panel is the one shown. Each block
// is centred in the room it has.
PanelLayout ArrangePanel(int rows, int columns, bool panel_chosen, PanelSize panel);

// The PC's screen without a panel, centred; the footer is the row under it.
PanelLayout ArrangePc(int rows, int columns);

// The panel alone, centred, for a bench whose program runs elsewhere; the
// footer is a line under it for a note when there is a row to spare.
PanelLayout ArrangePanelAlone(int rows, int columns, PanelSize panel);

}  // namespace platform
