#include "platform/panel_layout.h"

#include <gtest/gtest.h>

#include "sim/front_panel.h"

using platform::Arrangement;

namespace {
// The numbers in the tables hold for a panel of 20 x 48: 80 + 48 gives the 128 columns for side by
// side, 25 + 20 the 45 rows for stacked.
constexpr platform::PanelSize kPanel{sim::kPanelRows, sim::kPanelColumns};
}  // namespace

TEST(PanelLayout, TheTerminalsSizeChoosesTheArrangement) {
  struct Case {
    int rows, columns;
    bool panel_chosen;
    Arrangement arrangement;
    bool pc, panel, footer;
    int pc_top, pc_left, panel_top, panel_left;
  };
  const Case cases[] = {
      {24, 200, false, Arrangement::TooSmall, false, false, false, 0, 0, 0, 0},
      {60, 79, false, Arrangement::TooSmall, false, false, false, 0, 0, 0, 0},
      // Side by side from 128 columns, even with rows for both stacked.
      {25, 128, false, Arrangement::SideBySide, true, true, false, 0, 0, 0, 80},
      {50, 140, true, Arrangement::SideBySide, true, true, false, 12, 6, 12, 86},
      // One above the other from 45 rows.
      {45, 127, false, Arrangement::Stacked, true, true, false, 0, 23, 25, 39},
      {47, 80, true, Arrangement::Stacked, true, true, false, 1, 0, 26, 16},
      // Otherwise one of them; the PC's view keeps a row for the keys when
      // it can, else names them over its last row.
      {25, 80, false, Arrangement::OneAtATime, true, false, true, 0, 0, 0, 0},
      {30, 100, false, Arrangement::OneAtATime, true, false, true, 2, 10, 0, 0},
      {44, 127, true, Arrangement::OneAtATime, false, true, false, 0, 0, 12, 39},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    platform::PanelLayout layout = platform::ArrangePanel(c.rows, c.columns, c.panel_chosen, kPanel);
    EXPECT_EQ(layout.arrangement, c.arrangement);
    EXPECT_EQ(layout.pc.shown, c.pc);
    EXPECT_EQ(layout.panel.shown, c.panel);
    EXPECT_EQ(layout.footer.shown, c.footer);
    if (c.pc) {
      EXPECT_EQ(std::make_pair(layout.pc.top, layout.pc.left), std::make_pair(c.pc_top, c.pc_left));
    }
    if (c.panel) {
      EXPECT_EQ(std::make_pair(layout.panel.top, layout.panel.left), std::make_pair(c.panel_top, c.panel_left));
    }
    if (c.footer) {
      EXPECT_EQ(layout.footer.top, c.pc_top + (layout.footer_over_pc ? 24 : 25));
      EXPECT_EQ(layout.footer_over_pc, c.rows == 25);
    }
  }
}

// Side by side each view has a caption: under it when there is a row, the
// PC's beside its last row otherwise; one view alone, or stacked, has none.
TEST(PanelLayout, SideBySideEachHasACaption) {
  struct Case {
    int rows, columns;
    int pc_caption_top, pc_caption_left, panel_caption_top, panel_caption_left;
  };
  // At 25 x 128 the PC leaves no row free, so its caption starts at column 80 of its last row, 24.
  // The panel covers rows 0 to 19 and its caption follows after one blank row, at 21.
  const Case cases[] = {
      {25, 128, 24, 80, 21, 80},
      {50, 140, 37, 6, 33, 86},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    platform::PanelLayout layout = platform::ArrangePanel(c.rows, c.columns, false, kPanel);
    ASSERT_TRUE(layout.pc_caption.shown && layout.panel_caption.shown);
    EXPECT_EQ(std::make_pair(layout.pc_caption.top, layout.pc_caption.left),
              std::make_pair(c.pc_caption_top, c.pc_caption_left));
    EXPECT_EQ(std::make_pair(layout.panel_caption.top, layout.panel_caption.left),
              std::make_pair(c.panel_caption_top, c.panel_caption_left));
  }
  for (auto [rows, columns] : {std::pair{45, 127}, std::pair{30, 100}}) {
    platform::PanelLayout layout = platform::ArrangePanel(rows, columns, false, kPanel);
    EXPECT_FALSE(layout.pc_caption.shown || layout.panel_caption.shown) << rows << " x " << columns;
  }
}

// The PC's screen has a frame on each side with a free row or column; a
// wait's note goes under the panel, else in the PC's caption, else over
// the PC's last row. The sizes of the README: the front panel alone, the
// front panel with the record under it, and with the record beside it.
TEST(PanelLayout, TheFrameAndTheWaitNoteTakeTheFreeRowsAndColumns) {
  const platform::PanelSize down{46, 48}, across{25, 83};
  struct Case {
    int rows, columns;
    platform::PanelSize panel;
    bool panel_chosen;
    bool top, bottom, left, right;
    int note_top, note_left;
    bool note_over_pc;
  };
  // clang-format off
  const Case cases[] = {
      {25, 80, kPanel, true, false, false, false, false, 22, 16, false},
      {25, 80, kPanel, false, false, false, false, false, -1, -1, false},  // in the footer
      {26, 82, kPanel, false, false, true, true, true, -1, -1, false},
      {25, 128, kPanel, false, false, false, false, false, 20, 80, false},
      {46, 128, down, false, true, true, false, false, 35, 0, false},
      {50, 163, across, false, true, true, false, false, 37, 80, false},
      {25, 163, across, false, false, false, false, false, 24, 80, false},
      {45, 80, kPanel, false, false, false, false, false, 24, 0, true},
      {47, 82, kPanel, false, true, false, true, true, 46, 17, false},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    platform::PanelLayout layout = platform::ArrangePanel(c.rows, c.columns, c.panel_chosen, c.panel);
    const platform::Frame& f = layout.pc_frame;
    EXPECT_EQ(std::vector<bool>({f.top, f.bottom, f.left, f.right}),
              std::vector<bool>({c.top, c.bottom, c.left, c.right}));
    EXPECT_EQ(layout.wait_note.shown, c.note_top >= 0);
    if (c.note_top >= 0) {
      EXPECT_EQ(std::make_pair(layout.wait_note.top, layout.wait_note.left), std::make_pair(c.note_top, c.note_left));
      EXPECT_EQ(layout.wait_note_over_pc, c.note_over_pc);
    }
  }
  // Without a panel: a frame wherever the terminal is larger than the screen.
  const platform::Frame alone = platform::ArrangePc(27, 82).pc_frame;
  EXPECT_TRUE(alone.top && alone.bottom && alone.left && alone.right);
  const platform::Frame tight = platform::ArrangePc(25, 80).pc_frame;
  EXPECT_FALSE(tight.top || tight.bottom || tight.left || tight.right);
}

TEST(PanelLayout, ThePanelAloneIsCentredWithARowForANoteWhenThereIsOne) {
  struct Case {
    int rows, columns;
    Arrangement arrangement;
    bool footer;
    int top, left;
  };
  // One row beyond the panel's 20 is enough for the note. At 25 x 80 the panel starts at row 2 and
  // column (80 - 48) / 2 = 16, with the note at row 22.
  const Case cases[] = {
      {19, 200, Arrangement::TooSmall, false, 0, 0},  {40, 47, Arrangement::TooSmall, false, 0, 0},
      {20, 48, Arrangement::PanelAlone, false, 0, 0}, {21, 48, Arrangement::PanelAlone, true, 0, 0},
      {25, 80, Arrangement::PanelAlone, true, 2, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rows) + " x " + std::to_string(c.columns));
    platform::PanelLayout layout = platform::ArrangePanelAlone(c.rows, c.columns, kPanel);
    EXPECT_EQ(layout.arrangement, c.arrangement);
    EXPECT_FALSE(layout.pc.shown);
    EXPECT_EQ(layout.panel.shown, c.arrangement == Arrangement::PanelAlone);
    EXPECT_EQ(layout.footer.shown, c.footer);
    if (layout.panel.shown) {
      EXPECT_EQ(std::make_pair(layout.panel.top, layout.panel.left), std::make_pair(c.top, c.left));
    }
    if (c.footer) {
      EXPECT_EQ(std::make_pair(layout.footer.top, layout.footer.left), std::make_pair(c.top + 20, c.left));
    }
  }
}
