/*
 * Applies a stream of characters to a grid of cells. Write handles the cursor codes and hands the
 * rest to Put, which stores a cell and advances; NewLine moves down, or has ScrollUp shift the
 * viewport at its bottom row. Rows and columns count from 1, so array indexes subtract 1.
 */
#include "platform/screen.h"

#include <algorithm>

#include "platform/cp437.h"

namespace platform {

Screen::Screen() = default;

void Screen::Write(std::string_view cp437) {
  for (char c : cp437) {
    auto ch = static_cast<uint8_t>(c);
    switch (ch) {
      case 29:
        // After column 80 the cursor still stands there, waiting to wrap:
        // one step back clears the wrap and leaves it on the last character.
        if (wrap_pending_) {
          wrap_pending_ = false;
        } else if (column_ > 1) {
          --column_;
        }
        break;
      case 28:
        wrap_pending_ = false;
        if (column_ < kColumns) ++column_;
        break;
      case 30:
        wrap_pending_ = false;
        if (row_ > top_) --row_;
        break;
      case 31:
        wrap_pending_ = false;
        if (row_ < bottom_) ++row_;
        break;
      case 10:
      case 13:
        NewLine();
        break;
      default:
        Put(ch);
    }
  }
}

void Screen::Put(uint8_t ch) {
  // The wrap waits for the next character, so filling column 80 of the bottom row does not scroll
  // by itself.
  if (wrap_pending_) NewLine();
  cells_[row_ - 1][column_ - 1] = Cell{ch, static_cast<uint8_t>(fore_), static_cast<uint8_t>(back_)};
  if (column_ < kColumns) {
    ++column_;
  } else {
    wrap_pending_ = true;
  }
}

void Screen::NewLine() {
  wrap_pending_ = false;
  column_ = 1;
  // Locate is not bound to the viewport, so the cursor can be below it; a new line there scrolls
  // the viewport and brings the cursor back to its bottom row.
  if (row_ >= bottom_) {
    ScrollUp();
    row_ = bottom_;
  } else {
    ++row_;
  }
}

void Screen::ScrollUp() {
  // As r counts from 1, cells_[r] is the row below row r. Going downwards copies each row before
  // it is overwritten.
  for (int r = top_; r < bottom_; ++r) cells_[r - 1] = cells_[r];
  Cell blank{' ', static_cast<uint8_t>(fore_), static_cast<uint8_t>(back_)};
  cells_[bottom_ - 1].fill(blank);
}

void Screen::SetColor(int fore, int back) {
  fore_ = std::clamp(fore, 0, 31);
  back_ = std::clamp(back, 0, 7);
}

void Screen::SetForeground(int fore) { fore_ = std::clamp(fore, 0, 31); }

void Screen::Locate(int row, int column) {
  wrap_pending_ = false;
  row_ = std::clamp(row, 1, kRows);
  column_ = std::clamp(column, 1, kColumns);
}

void Screen::Clear() {
  Cell blank{' ', static_cast<uint8_t>(fore_), static_cast<uint8_t>(back_)};
  for (int r = top_; r <= bottom_; ++r) cells_[r - 1].fill(blank);
  Locate(top_, 1);
}

void Screen::SetViewport(int top, int bottom) {
  top_ = std::clamp(top, 1, kRows);
  // Clamped against the new top_, so the viewport keeps at least one row: 10, 5 becomes 10 to 10.
  bottom_ = std::clamp(bottom, top_, kRows);
  Locate(top_, 1);
}

std::string Screen::RowText(int row) const {
  const auto& cells = cells_[row - 1];
  // Only the character decides what is trimmed; a trailing blank with a coloured background goes
  // too.
  int end = kColumns;
  while (end > 0 && (cells[end - 1].ch == ' ' || cells[end - 1].ch == 0)) --end;
  std::string out;
  for (int c = 0; c < end; ++c) out += Utf8(Cp437ToUnicode(cells[c].ch));
  return out;
}

std::string Screen::Dump() const {
  std::string out;
  for (int r = 1; r <= kRows; ++r) {
    if (r > 1) out += '\n';
    out += RowText(r);
  }
  return out;
}

}  // namespace platform
