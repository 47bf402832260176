#pragma once
// The PC's 25 x 80 colour text screen as a plain value: cells of a code page
// 437 character and colour, one cursor and a text viewport. The terminal
// backend draws it; tests read it.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int kRows = 25;
inline constexpr int kColumns = 80;
// Added to a foreground colour 0 to 15 for blinking text.
inline constexpr int kBlink = 16;

struct Cell {
  uint8_t ch = ' ';
  uint8_t fore = 7;  // 0 to 15, plus kBlink
  uint8_t back = 0;  // 0 to 7
  bool operator==(const Cell&) const = default;
};

class Screen {
 public:
  Screen();

  // Writes code page 437 text at the cursor in the current colours, wrapping
  // at column 80. Character 29 moves the cursor one column left, 28 right,
  // 30 up and 31 down, writing nothing; 13 and 10 start a new row. Any other
  // code shows its glyph.
  void Write(std::string_view cp437);
  void NewLine();
  void SetColor(int fore, int back);
  void SetForeground(int fore);
  void Locate(int row, int column);
  void Clear();
  void SetViewport(int top, int bottom);

  int Row() const { return row_; }
  int Column() const { return column_; }
  int Foreground() const { return fore_; }
  int ViewportTop() const { return top_; }
  int ViewportBottom() const { return bottom_; }
  const Cell& At(int row, int column) const { return cells_[row - 1][column - 1]; }

  // One row as UTF-8, trailing blanks removed.
  std::string RowText(int row) const;
  // All 25 rows, each as RowText, joined by line ends.
  std::string Dump() const;

 private:
  void Put(uint8_t ch);
  void ScrollUp();

  std::array<std::array<Cell, kColumns>, kRows> cells_{};
  int row_ = 1;
  int column_ = 1;
  // Set after a character in column 80: the next character goes to the next row.
  bool wrap_pending_ = false;
  int fore_ = 7;
  int back_ = 0;
  int top_ = 1;
  int bottom_ = kRows;
};

}  // namespace platform
