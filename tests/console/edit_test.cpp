/*
 * Drives the line editor with queued keys and checks the string it changes in place, the text with
 * its caret in the row below, and the final cursor. The keys must be queued before Edit is called.
 * Enter or Esc makes Edit return; if the keys run out first, EndStatus gives 3 and the screen
 * stays as it stood, which is how the tests see the caret in the middle of an edit.
 */
#include "console/edit.h"

#include <gtest/gtest.h>

#include "screen_lines.h"
#include "sim/scenario.h"
#include "sim_fixture.h"

using console::Edit;
using Picture = std::vector<std::string>;

namespace {

// Esc replaces the whole string with this one character, so edits made before it are lost.
const std::string kEsc = "\x1b";

// Queues scenario key names ("Home", "Enter", "X") as the PC keyboard.
void Keys(SimFixture& f, std::initializer_list<const char*> names) {
  // The result is dereferenced directly, so the names must be ones that KeyCode knows.
  for (const char* name : names) f.Key(*sim::KeyCode(name));
}

}  // namespace

// The cases start from "ID?" in insert mode with the caret after the text. For example, Left twice
// puts the caret before D, and Backspace then removes I, giving "D?". Backspace at the start and
// Delete at the end change nothing.
TEST(Edit, KeysAndModes) {
  struct Case {
    std::initializer_list<const char*> keys;
    std::string result;
  };
  const Case cases[] = {
      {{"Backspace", "Enter"}, "ID"},
      {{"Home", "Delete", "Enter"}, "D?"},
      {{"Home", "X", "Enter"}, "XID?"},
      {{"Home", "Insert", "X", "Enter"}, "XD?"},
      // Overwrite at the end of the text appends.
      {{"Insert", "!", "Enter"}, "ID?!"},
      {{"Insert", "Insert", "Home", "X", "Enter"}, "XID?"},
      {{"Right", "Right", "Z", "Enter"}, "ID?Z"},
      {{"Home", "Left", "Backspace", "Z", "Enter"}, "ZID?"},
      {{"End", "Left", "Delete", "Enter"}, "ID"},
      {{"Left", "Left", "Backspace", "Enter"}, "D?"},
      {{"Home", "Right", "Delete", "Delete", "Delete", "Enter"}, "I"},
      {{"F1", "Tab", "Up", "Ctrl+L", "Enter"}, "ID?"},
      {{"é", "Enter"}, "ID?\x82"},
      {{"Backspace", "Home", "X", "Esc"}, kEsc},
  };
  for (const Case& c : cases) {
    SimFixture f;
    Keys(f, c.keys);
    std::string X = "ID?";
    Edit(X);
    EXPECT_EQ(X, c.result);
    // No key may remain, which shows that Edit did not end before the last one.
    EXPECT_FALSE(f.bench.ActionsLeft());
  }
}

TEST(Edit, ShowsTheTextWithACaretBelowIt) {
  SimFixture f;
  platform::PrintText(" EDIT >>> ", false);
  // Without Enter the run stops here. The prompt fills columns 1 to 10, so "?" is in column 13,
  // and Left puts the caret under it.
  Keys(f, {"Left", "Insert"});
  std::string X = "ID?";
  EXPECT_EQ(EndStatus([&] { Edit(X); }), 3);
  EXPECT_EQ(ScreenLines(), (Picture{" EDIT >>> ID?", "            ^"}));
  // Overwrite mode: the caret blinks.
  EXPECT_EQ(platform::CurrentScreen().At(2, 13).fore, 7 + platform::kBlink);
}

TEST(Edit, EndsBlankingTheCaretRowWithTheCursorAtItsStart) {
  for (const char* end : {"Enter", "Esc"}) {
    SimFixture f;
    platform::PrintText(" EDIT >>> ", false);
    Keys(f, {"Backspace", "Backspace", end});
    std::string X = "ID?";
    Edit(X);
    // The text stays on the screen after Esc too, although X no longer holds it.
    EXPECT_EQ(ScreenLines(), (Picture{" EDIT >>> I"})) << end;
    EXPECT_EQ(platform::CursorRow(), 2);
    EXPECT_EQ(platform::CursorColumn(), 1);
    EXPECT_EQ(X, std::string(end) == "Esc" ? kEsc : "I");
  }
}

TEST(Edit, LowOnTheScreenTheTextMovesUpToRow22) {
  SimFixture f;
  platform::SetTextViewport(3, 24);
  // These 21 lines fill rows 3 to 23, so the prompt lands on row 24, the last of the viewport,
  // with no row for the caret.
  for (int row = 3; row <= 23; ++row) platform::PrintText("line " + std::to_string(row));
  platform::PrintText(" EDIT >>> ", false);
  Keys(f, {"Enter"});
  std::string X = "ID?";
  Edit(X);
  // The text area (rows 3 to 24) scrolled up by two; rows 1 and 2 above it
  // stay blank.
  Picture screen = {"", ""};
  for (int row = 5; row <= 23; ++row) screen.push_back("line " + std::to_string(row));
  screen.push_back(" EDIT >>> ID?");
  EXPECT_EQ(ScreenLines(), screen);
  EXPECT_EQ(platform::CursorRow(), 23);
}

TEST(Edit, ALongTextScrollsWithTheCaretInsteadOfWrapping) {
  SimFixture f;
  platform::Locate(1, 71);
  const std::string text = "ABCDEFGHIJKLMNOPQRST";
  std::string X = text;
  // The caret needs a column of its own, so nine of the window's ten columns remain for text: L to
  // T.
  EXPECT_EQ(EndStatus([&] { Edit(X); }), 3);
  // The window is columns 71 to 80; the caret after the text stands in column 80.
  EXPECT_EQ(ScreenLines(), (Picture{std::string(70, ' ') + "LMNOPQRST", std::string(79, ' ') + "^"}));

  SimFixture g;
  platform::Locate(1, 71);
  // Home brings the window back to the first ten letters, and Right puts the caret under B in
  // column 72.
  Keys(g, {"Home", "Right"});
  X = text;
  EXPECT_EQ(EndStatus([&] { Edit(X); }), 3);
  EXPECT_EQ(ScreenLines(), (Picture{std::string(70, ' ') + "ABCDEFGHIJ", std::string(71, ' ') + "^"}));
}
