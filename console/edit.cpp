#include "console/edit.h"

#include <algorithm>
#include <cstdint>

#include "console/help.h"
#include "console/settings.h"
#include "platform/console.h"
#include "platform/key_codes.h"
#include "platform/screen.h"

namespace console {

namespace {

using platform::kBackspace;
using platform::kDelete;
using platform::kEnd;
using platform::kEnter;
using platform::kEscape;
using platform::kHome;
using platform::kInsert;
using platform::kLeft;
using platform::kRight;
// The row of the text when the caller's prompt stands low in the viewport
// of rows 3 to 24.
constexpr int kLowestEditRow = 22;

void WriteAt(int row, int column, const std::string& text) {
  platform::Locate(row, column);
  platform::PrintText(text, false);
}

// An extended key: the caret moves, insert mode turns, or Delete takes the
// character under the caret.
void MoveOrDelete(char code, std::string& X, std::size_t& EditPos, bool& InsertMode) {
  switch (code) {
    case kLeft:
      if (EditPos > 0) --EditPos;
      break;
    case kRight:
      if (EditPos < X.size()) ++EditPos;
      break;
    case kHome:
      EditPos = 0;
      break;
    case kEnd:
      EditPos = X.size();
      break;
    case kInsert:
      InsertMode = !InsertMode;
      break;
    case kDelete:
      if (EditPos < X.size()) X.erase(EditPos, 1);
      break;
    default:
      break;
  }
}

}  // namespace

void Edit(std::string& X) {
  if (console::HelpMode != 0) {
    PrintHelp("edit");
    return;
  }
  int EditRow = platform::CursorRow();
  const int EditColumn = platform::CursorColumn();
  std::size_t EditPos = X.size();
  bool InsertMode = true;
  if (EditRow > kLowestEditRow) {
    EditRow = kLowestEditRow;
    platform::PrintText("", true);
    platform::PrintText("", true);
  }

  // A text longer than the row scrolls sideways with the caret instead of
  // wrapping onto the caret row: `first` is the first character shown, and
  // the row from EditColumn to column 80 is the window. A text that fits is
  // shown whole, as X and one blank over a caret row of its length + 2.
  const std::size_t room = static_cast<std::size_t>(std::max(1, platform::kColumns + 1 - EditColumn));
  std::size_t first = 0;
  std::size_t text_width = 0;
  std::size_t caret_width = 0;

  for (;;) {
    const std::size_t fits = X.size() + 2 > room ? X.size() + 2 - room : 0;
    first = std::min(first, fits);
    if (EditPos < first) first = EditPos;
    if (EditPos - first >= room) first = EditPos - room + 1;

    // The blank after the text wipes a character left by a deletion; a row
    // is never written shorter than the last pass wrote it.
    std::string shown = X.substr(first, room);
    if (shown.size() < room) shown += ' ';
    text_width = std::max(text_width, shown.size());
    shown.resize(text_width, ' ');
    WriteAt(EditRow, EditColumn, shown);

    // The caret is steady in insert mode and blinking in overwrite mode.
    if (!InsertMode) platform::SetColor(console::ForeColor + platform::kBlink, console::BackColor);
    caret_width = std::max(caret_width, std::min(X.size() - first + 2, room));
    WriteAt(EditRow + 1, EditColumn, std::string(caret_width, ' '));
    WriteAt(EditRow + 1, EditColumn + static_cast<int>(EditPos - first), "^");
    platform::SetColor(console::ForeColor, console::BackColor);

    const std::string key = platform::WaitKey();
    if (key.size() == 2 && key[0] == 0) {
      MoveOrDelete(key[1], X, EditPos, InsertMode);
      continue;
    }
    if (key.size() != 1) continue;
    const char c = key[0];
    if (c == kEnter) break;
    if (c == kEscape) {
      X = std::string(1, kEscape);
      break;
    }
    if (c == kBackspace) {
      if (EditPos > 0) {
        X.erase(EditPos - 1, 1);
        --EditPos;
      }
      continue;
    }
    if (static_cast<uint8_t>(c) < 32) continue;
    if (EditPos < X.size() && !InsertMode) {
      X[EditPos] = c;
    } else {
      X.insert(EditPos, 1, c);
    }
    ++EditPos;
  }

  WriteAt(EditRow + 1, EditColumn, std::string(caret_width, ' '));
  platform::Locate(EditRow + 1, 1);
}

}  // namespace console
