#include "sim/front_panel.h"

#include "platform/cp437.h"
#include "sim/oscilloscope.h"
#include "sim/screen_picture.h"

namespace sim {

namespace {

constexpr int kFrameColumns = kMessageColumns + 2;

char32_t Plain(char c) {
  auto b = static_cast<unsigned char>(c);
  return b >= 32 && b < 127 ? static_cast<char32_t>(b) : U'?';
}

// The glyph of the font code that a backslash introduces.
char32_t CodeGlyph(char c) {
  if (c >= 'a' && c <= 'z') return static_cast<char32_t>(c);
  switch (c) {
    case ';':
      return U'm';
    case '<':
      return U'µ';
    case '=':
      return U'n';
    case '4':
      return U'k';
    case '&':
      return U'z';
    case 'J':
      return U'Ω';
    case '>':
      return U'p';
    case 'M':
      return U'█';
    case '_':
      return U'↓';
    case '^':
      return U'↑';
    // The slash of "volt/div", and the narrow blank between a number and its unit.
    case '?':
      return U'/';
    case '$':
      return U' ';
    // \0 blanks whole lines (the program's blank line is forty of them) and
    // stands between the words of the small font: it is the font's blank.
    case '0':
    case ' ':
      return U' ';
    default:
      break;
  }
  return Plain(c);
}

void Put(std::u32string& row, int column, const std::u32string& text) {
  for (std::size_t i = 0; i < text.size() && column + static_cast<int>(i) < kPanelColumns; ++i) {
    row[static_cast<std::size_t>(column) + i] = text[i];
  }
}

std::u32string Ascii(const std::string& text) {
  std::u32string out;
  for (char c : text) out += Plain(c);
  return out;
}

}  // namespace

std::u32string DisplayText(const std::string& codes) {
  std::u32string shown;
  for (std::size_t i = 0; i < codes.size() && shown.size() < static_cast<std::size_t>(kMessageColumns); ++i) {
    if (codes[i] == '\\' && i + 1 < codes.size()) {
      shown += CodeGlyph(codes[++i]);
    } else {
      shown += Plain(codes[i]);
    }
  }
  return shown;
}

PanelView ViewOf(const Oscilloscope& scope, int address, bool half_blocks) {
  PanelView view;
  view.lines = scope.MessageLines();
  // The instrument shows no bezel menu after MENU OFF, whatever it holds.
  if (scope.LabelsHidden()) view.lines[1] = view.lines[2] = "";
  view.model = scope.Model();
  view.address = address;
  view.display = DisplayArea(scope, half_blocks ? Cells::HalfBlocks : Cells::Braille);
  return view;
}

Picture PanelPicture(const PanelView& view) {
  Picture picture(kPanelRows, std::u32string(kPanelColumns, U' '));
  const std::u32string mark = U"SIMULATED";
  std::u32string where = U" · GPIB address " + Ascii(std::to_string(view.address));
  // A long model name gives way to the address and the mark.
  std::u32string model = Ascii(view.model);
  std::size_t room = kPanelColumns - 2 - mark.size() - where.size() - 1;
  if (model.size() > room) model.resize(room);
  Put(picture[0], 1, model + where);
  Put(picture[0], kPanelColumns - 1 - static_cast<int>(mark.size()), mark);

  const std::u32string rule(kMessageColumns, U'─');
  Put(picture[1], 0, U"┌" + rule + U"┐");
  if (view.bell_lit) Put(picture[1], kFrameColumns + 1, U"♪BELL");
  for (int line = kMessageLines; line >= 1; --line) {
    std::u32string text = DisplayText(view.lines[static_cast<std::size_t>(line)]);
    const std::size_t row = static_cast<std::size_t>(kMessageLines - line);
    if (row < view.display.size()) {
      std::u32string screen = view.display[row];
      screen.resize(kMessageColumns, U' ');
      // A message covers the screen, with the blank of one cell after it.
      const std::size_t covered =
          view.lines[static_cast<std::size_t>(line)].empty() ? 0 : std::min(text.size() + 1, screen.size());
      text.resize(covered, U' ');
      text += screen.substr(covered);
    }
    text.resize(kMessageColumns, U' ');
    Put(picture[static_cast<std::size_t>(2 + kMessageLines - line)], 0, U"│" + text + U"│");
  }
  // The bezel buttons stand under their fields of eight characters; MENU OFF
  // beside the label lines.
  std::u32string bottom = U"└" + rule + U"┘";
  for (int button = 1; button <= 5; ++button) {
    std::u32string key = U"[F" + Ascii(std::to_string(button)) + U"]";
    bottom.replace(static_cast<std::size_t>(1 + 8 * (button - 1) + 2), key.size(), key);
  }
  Put(picture[18], 0, bottom);
  Put(picture[16], kFrameColumns + 1, U"MENU");
  Put(picture[17], kFrameColumns + 1, U"OFF");
  Put(picture[18], kFrameColumns + 1, U"[F6]");
  Put(picture[19], 0,
      view.switch_key ? U"F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end"
                      : U"F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end");
  return picture;
}

std::string PictureText(const Picture& picture) {
  std::string text;
  for (const std::u32string& row : picture) {
    std::size_t end = row.find_last_not_of(U' ');
    std::string line;
    if (end != std::u32string::npos) {
      for (std::size_t i = 0; i <= end; ++i) line += platform::Utf8(row[i]);
    }
    text += line + "\n";
  }
  return text;
}

}  // namespace sim
