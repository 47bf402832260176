/*
 * Computes block positions from the terminal and panel sizes alone, keeping no state between
 * calls. With a PC screen, side by side is tried first, then stacked, then one block at a time; a
 * placement left unset stays hidden.
 */
#include "platform/panel_layout.h"

namespace platform {

PanelLayout ArrangePanel(int rows, int columns, bool panel_chosen, PanelSize panel) {
  PanelLayout layout;
  if (rows < kRows || columns < kColumns) return layout;
  auto place = [](int top, int left) { return Placement{true, top, left}; };
  if (columns >= kColumns + panel.columns) {
    layout.arrangement = Arrangement::SideBySide;
    // With 80 PC columns, a 40-column panel on 130 columns leaves 10, so left is 5.
    int left = (columns - kColumns - panel.columns) / 2;
    int top = (rows - kRows) / 2;
    layout.pc = place(top, left);
    layout.panel = place(top, left + kColumns);
    // The caption skips one row below the panel and must still fall within the PC screen's rows.
    if (kRows > panel.rows + 1) layout.panel_caption = place(top + panel.rows + 1, left + kColumns);
    layout.pc_caption = rows > kRows ? place(top + kRows, left) : place(top + kRows - 1, left + kColumns);
  } else if (rows >= kRows + panel.rows) {
    layout.arrangement = Arrangement::Stacked;
    int top = (rows - kRows - panel.rows) / 2;
    layout.pc = place(top, (columns - kColumns) / 2);
    layout.panel = place(top + kRows, (columns - panel.columns) / 2);
  } else {
    layout.arrangement = Arrangement::OneAtATime;
    if (panel_chosen) {
      layout.panel = place((rows - panel.rows) / 2, (columns - panel.columns) / 2);
    } else {
      bool room = rows > kRows;
      // The footer counts as part of the centred block: 28 rows give top 1 and footer row 26.
      int top = (rows - kRows - (room ? 1 : 0)) / 2;
      layout.pc = place(top, (columns - kColumns) / 2);
      if (room) layout.footer = place(top + kRows, layout.pc.left);
    }
  }
  return layout;
}

PanelLayout ArrangePanelAlone(int rows, int columns, PanelSize panel) {
  PanelLayout layout;
  if (rows < panel.rows || columns < panel.columns) return layout;
  layout.arrangement = Arrangement::PanelAlone;
  bool room = rows > panel.rows;
  // A 10-row panel on 12 rows gets top 0 and footer row 10.
  int top = (rows - panel.rows - (room ? 1 : 0)) / 2;
  layout.panel = Placement{true, top, (columns - panel.columns) / 2};
  if (room) layout.footer = Placement{true, top + panel.rows, layout.panel.left};
  return layout;
}

}  // namespace platform
