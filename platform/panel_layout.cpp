#include "platform/panel_layout.h"

namespace platform {

PanelLayout ArrangePanel(int rows, int columns, bool panel_chosen) {
  PanelLayout layout;
  if (rows < kRows || columns < kColumns) return layout;
  auto place = [](int top, int left) { return Placement{true, top, left}; };
  if (columns >= kColumns + sim::kPanelColumns) {
    layout.arrangement = Arrangement::SideBySide;
    int left = (columns - kColumns - sim::kPanelColumns) / 2;
    int top = (rows - kRows) / 2;
    layout.pc = place(top, left);
    layout.panel = place(top, left + kColumns);
  } else if (rows >= kRows + sim::kPanelRows) {
    layout.arrangement = Arrangement::Stacked;
    int top = (rows - kRows - sim::kPanelRows) / 2;
    layout.pc = place(top, (columns - kColumns) / 2);
    layout.panel = place(top + kRows, (columns - sim::kPanelColumns) / 2);
  } else {
    layout.arrangement = Arrangement::OneAtATime;
    if (panel_chosen) {
      layout.panel = place((rows - sim::kPanelRows) / 2, (columns - sim::kPanelColumns) / 2);
    } else {
      bool room = rows > kRows;
      int top = (rows - kRows - (room ? 1 : 0)) / 2;
      layout.pc = place(top, (columns - kColumns) / 2);
      if (room) layout.footer = place(top + kRows, layout.pc.left);
    }
  }
  return layout;
}

PanelLayout ArrangePanelAlone(int rows, int columns) {
  PanelLayout layout;
  if (rows < sim::kPanelRows || columns < sim::kPanelColumns) return layout;
  layout.arrangement = Arrangement::PanelAlone;
  bool room = rows > sim::kPanelRows;
  int top = (rows - sim::kPanelRows - (room ? 1 : 0)) / 2;
  layout.panel = Placement{true, top, (columns - sim::kPanelColumns) / 2};
  if (room) layout.footer = Placement{true, top + sim::kPanelRows, layout.panel.left};
  return layout;
}

}  // namespace platform
