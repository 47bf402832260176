/*
 * Works out where the PC's screen, the panel, their captions and the notes go, from the terminal's
 * size alone. Each of the three entry points starts with a layout in which nothing is shown,
 * returns it as it is when the terminal is too small, and otherwise fills in the places that fit.
 * The functions keep no state, so a resized terminal just needs a new call. Spare rows and columns
 * are halved with integer division, so an odd one ends up below or at the right.
 */
#include "platform/panel_layout.h"

namespace platform {

namespace {

Placement Place(int top, int left) { return Placement{true, top, left}; }

// The free sides of the PC's screen at `pc`, given what lies under and right of it.
Frame FrameOf(const Placement& pc, int rows, int columns, bool free_under, bool free_right) {
  // A side counts as free only with at least one row or column outside the PC's screen; the two
  // flags rule out the bottom or right where the caller has put something else.
  return Frame{pc.top > 0, free_under && pc.top + kRows<rows, pc.left> 0, free_right && pc.left + kColumns < columns};
}

// The row under the panel, when the terminal has it.
void WaitNoteUnder(PanelLayout& layout, int rows, PanelSize panel) {
  const int row = layout.panel.top + panel.rows;
  if (row < rows) layout.wait_note = Place(row, layout.panel.left);
}

}  // namespace

PanelLayout ArrangePc(int rows, int columns) {
  PanelLayout layout;
  if (rows < kRows || columns < kColumns) return layout;
  layout.arrangement = Arrangement::OneAtATime;
  layout.pc = Place((rows - kRows) / 2, (columns - kColumns) / 2);
  // The row exists whenever there is one to spare: at 26 rows top is 0 and the footer takes row
  // 25, the last.
  if (rows > kRows) layout.footer = Place(layout.pc.top + kRows, layout.pc.left);
  layout.pc_frame = FrameOf(layout.pc, rows, columns, true, true);
  return layout;
}

PanelLayout ArrangePanel(int rows, int columns, bool panel_chosen, PanelSize panel) {
  PanelLayout layout;
  if (rows < kRows || columns < kColumns) return layout;
  // Side by side is tried first, then stacked, so a terminal with room for both arrangements gets
  // the first.
  if (columns >= kColumns + panel.columns) {
    layout.arrangement = Arrangement::SideBySide;
    int left = (columns - kColumns - panel.columns) / 2;
    int top = (rows - kRows) / 2;
    layout.pc = Place(top, left);
    layout.panel = Place(top, left + kColumns);
    // Leaves a blank row between panel and caption, and only shows the caption if it stays level
    // with the PC's rows.
    if (kRows > panel.rows + 1) layout.panel_caption = Place(top + panel.rows + 1, left + kColumns);
    layout.pc_caption = rows > kRows ? Place(top + kRows, left) : Place(top + kRows - 1, left + kColumns);
    layout.pc_frame = FrameOf(layout.pc, rows, columns, true, false);
    WaitNoteUnder(layout, rows, panel);
    if (!layout.wait_note.shown) layout.wait_note = layout.pc_caption;
  } else if (rows >= kRows + panel.rows) {
    layout.arrangement = Arrangement::Stacked;
    int top = (rows - kRows - panel.rows) / 2;
    layout.pc = Place(top, (columns - kColumns) / 2);
    layout.panel = Place(top + kRows, (columns - panel.columns) / 2);
    layout.pc_frame = FrameOf(layout.pc, rows, columns, false, true);
    WaitNoteUnder(layout, rows, panel);
    // Happens when the panel ends on the terminal's last row: 40 rows with a panel of 15 give top
    // 0, the panel on rows 25 to 39, and the note on row 24.
    if (!layout.wait_note.shown) {
      layout.wait_note = Place(top + kRows - 1, layout.pc.left);
      layout.wait_note_over_pc = true;
    }
  } else {
    layout.arrangement = Arrangement::OneAtATime;
    if (panel_chosen) {
      layout.panel = Place((rows - panel.rows) / 2, (columns - panel.columns) / 2);
      WaitNoteUnder(layout, rows, panel);
    } else {
      bool room = rows > kRows;
      // The footer's row is taken off before centring, so that block and footer are centred
      // together.
      int top = (rows - kRows - (room ? 1 : 0)) / 2;
      layout.pc = Place(top, (columns - kColumns) / 2);
      // Without a row to spare the keys stand over the PC's last row: a
      // blank screen must still say how to get back to the panel.
      layout.footer = Place(room ? top + kRows : top + kRows - 1, layout.pc.left);
      layout.footer_over_pc = !room;
      layout.pc_frame = FrameOf(layout.pc, rows, columns, room, true);
    }
  }
  return layout;
}

PanelLayout ArrangePanelAlone(int rows, int columns, PanelSize panel) {
  PanelLayout layout;
  // Only the panel's own size matters here; a terminal smaller than the PC's screen will do.
  if (rows < panel.rows || columns < panel.columns) return layout;
  layout.arrangement = Arrangement::PanelAlone;
  bool room = rows > panel.rows;
  int top = (rows - panel.rows - (room ? 1 : 0)) / 2;
  layout.panel = Placement{true, top, (columns - panel.columns) / 2};
  if (room) layout.footer = Placement{true, top + panel.rows, layout.panel.left};
  return layout;
}

}  // namespace platform
