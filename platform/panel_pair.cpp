/*
 * Lays two panels on one blank canvas, each drawn by its own Picture and copied in by Place.
 * SizeOf decides the canvas and Picture the offsets, and both count the same one-cell gap, so they
 * must change together.
 */
#include "platform/panel_pair.h"

#include <algorithm>

namespace platform {

namespace {

// Puts `part` into `whole` with its top left corner at `top`, `left`; cells
// of `whole` outside the part stay blank.
void Place(const PanelPicture& part, int top, int left, PanelPicture& whole) {
  for (std::size_t row = 0; row < part.size(); ++row) {
    const std::size_t y = static_cast<std::size_t>(top) + row;
    // A part that reaches past the canvas is cut off here and at the column check below, not
    // written out of bounds.
    if (y >= whole.size()) break;
    for (std::size_t column = 0; column < part[row].size(); ++column) {
      const std::size_t x = static_cast<std::size_t>(left) + column;
      if (x < whole[y].size()) whole[y][x] = part[row][column];
    }
  }
}

}  // namespace

PanelPair::PanelPair(std::unique_ptr<SidePanel> first, std::unique_ptr<SidePanel> second, PanelPairing pairing)
    : first_(std::move(first)), second_(std::move(second)), pairing_(pairing) {}

// A 20 x 30 panel with a 10 x 40 one gives 20 x 71 Across (30 + 1 + 40) and 31 x 40 Down (20 + 1 +
// 10).
PanelSize PanelPair::SizeOf(PanelSize first, PanelSize second, PanelPairing pairing) {
  if (pairing == PanelPairing::Across) return {std::max(first.rows, second.rows), first.columns + 1 + second.columns};
  return {first.rows + 1 + second.rows, std::max(first.columns, second.columns)};
}

PanelPicture PanelPair::Picture(bool switch_key) const {
  const PanelSize size = Size();
  PanelPicture picture(static_cast<std::size_t>(size.rows),
                       std::vector<PanelCell>(static_cast<std::size_t>(size.columns)));
  Place(first_->Picture(switch_key), 0, 0, picture);
  const PanelSize first = first_->Size();
  if (pairing_ == PanelPairing::Across) {
    Place(second_->Picture(false), 0, first.columns + 1, picture);
  } else {
    Place(second_->Picture(false), first.rows + 1, 0, picture);
  }
  return picture;
}

}  // namespace platform
