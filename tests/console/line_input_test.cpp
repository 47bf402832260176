/*
 * Checks how LineInput reads keys under its option string, what it stores in the caller's variable
 * and what it leaves on the screen. A table of cases covers inputs that end by themselves; each
 * queues its keys, prints a prompt, calls LineInput and compares text, row and cursor. Two further
 * tests let the keys run out, which ends the run in the middle of the input, so that the blinking
 * cursor can be seen. The last one covers help mode, where no input is read.
 */
#include "console/line_input.h"

#include <gtest/gtest.h>

#include <vector>

#include "console/help_pictures.h"
#include "screen_lines.h"
#include "sim_fixture.h"

using console::LineInput;

namespace {

// An extended key arrives as a zero byte and a scan code. The length must be given, because a
// string built from the bare literal would end at the zero byte and be empty.
const std::string Left("\0K", 2);
const std::string Right("\0M", 2);
constexpr char Enter[] = "\r";
constexpr char Tab[] = "\t";
constexpr char Backspace[] = "\b";
constexpr char Esc[] = "\x1b";

// One row of the table: the options, the keys in order, then the expected text, screen row and
// cursor movement.
struct Case {
  const char* what;
  std::string Mode0;
  std::vector<std::string> keys;
  std::string X;
  // Row 1 after the prompt ">" and the input, as UTF-8.
  std::string row;
  bool newline;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// The generated test names hold just an index; this puts the description into a failure report.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class LineInputCases : public testing::TestWithParam<Case> {};

TEST_P(LineInputCases, EndsAndShowsAsTheOptionsSay) {
  const Case& c = GetParam();
  SimFixture f;
  for (const auto& key : c.keys) f.Key(key);
  platform::PrintText(">", false);
  // A leftover value shows that the input replaces the variable: Enter as the first key must give
  // an empty text, not "old".
  std::string X = "old";
  LineInput(c.Mode0, X);
  EXPECT_EQ(X, c.X);
  EXPECT_EQ(ScreenLines(), std::vector<std::string>{c.row});
  if (c.newline) {
    EXPECT_EQ(platform::CursorRow(), 2);
    EXPECT_EQ(platform::CursorColumn(), 1);
  } else {
    EXPECT_EQ(platform::CursorRow(), 1);
  }
  // Catches an input that stops too early with the right text, for example a limit reached one key
  // too soon.
  EXPECT_FALSE(f.bench.ActionsLeft()) << "the input ended before its last key";
}

// A bare - or | takes one key, a bare # reads to Enter, and a blank as in "| 3" lifts the limit
// and makes 3 a key character. Key characters end the input only as its first key: with ^|5xyz, y
// ends it at once, but a, x, c, d, e runs to the limit of five. With #2, the keys a 1 , . 5 give
// 1.5: the letter and the second point are dropped, the comma becomes a point, and only the digits
// count. Control characters show as their code page 437 glyphs, such as ← for Esc.
INSTANTIATE_TEST_SUITE_P(
    Modes, LineInputCases,
    testing::Values(
        Case{"empty: Enter ends, Backspace edits", "", {"a", "b", Backspace, "c", Enter}, "ac", ">ac", true},
        Case{"empty: Enter first gives nothing", "", {Enter}, "", ">", true},
        Case{"empty: Tab and arrows ignored, Esc is text", "", {Tab, Left, Esc, "x", Enter}, "\x1bx", ">←x", true},
        Case{"dash: one key, unshown", "-", {"q"}, "q", ">", true},
        Case{"dash: Enter first gives nothing", "-", {Enter}, "", ">", true},
        Case{"bar: one key, shown", "|", {"y"}, "y", ">y", true},
        Case{"#2: two digits", "#2", {"1", "2"}, "12", ">12", true},
        Case{"#2: the sign is not counted", "#2", {"-", "1", "2"}, "-12", ">-12", true},
        Case{"#2: letters and a second point ignored, comma is a point",
             "#2",
             {"a", "1", ",", ".", "5"},
             "1.5",
             ">1.5",
             true},
        Case{"#2: a removed sign gives its place back", "#2", {"-", Backspace, "1", "2"}, "12", ">12", true},
        Case{"#: numbers without a limit", "#", {"1", "2", "3", "4", Enter}, "1234", ">1234", true},
        Case{"caret: only an extended key ends it, no cursor", "^", {"x", Enter, Right}, Right, ">", false},
        Case{"caret and blanks: extended key first", "^  ", {Left}, Left, ">", false},
        Case{"caret and blanks: text to Enter", "^  ", {"a", Enter}, "a", ">a", true},
        Case{"^|5xyz: extended key first", "^|5xyz", {Left}, Left, ">", false},
        Case{"^|5xyz: key character first", "^|5xyz", {"y"}, "y", ">y", true},
        Case{"^|5xyz: five characters", "^|5xyz", {"a", "x", "c", "d", "e"}, "axcde", ">axcde", true},
        Case{"^|5xyz: arrows after text ignored", "^|5xyz", {"a", Left, "b", Enter}, "ab", ">ab", true},
        Case{"|4 3: key character 3", "|4 3", {"3"}, "3", ">3", true},
        Case{"|4 3: limit 4", "|4 3", {"1", "2", "4", "5"}, "1245", ">1245", true},
        Case{"| 3: key character 3", "| 3", {"3"}, "3", ">3", true},
        Case{"| 3: no limit", "| 3", {"1", "2", "3", "4", "5", Enter}, "12345", ">12345", true},
        Case{"line feed in the length is skipped", "|4\n5", {"a", "b", "c", "d"}, "abcd", ">abcd", true},
        Case{"|9.5: rounds to 10, then 5 is a key", "|9.5", {"5"}, "5", ">5", true},
        Case{"|9.5: limit 1", "|9.5", {"a"}, "a", ">a", true},
        Case{"a length beyond 16 bits", "|99999", {"a", "b", Enter}, "ab", ">ab", true},
        Case{"blank bar: the key character |", " |", {"|"}, "|", ">|", true},
        Case{"blank bar: | after text", " |", {"a", "|", Enter}, "a|", ">a|", true},
        Case{"semicolon: no final newline", ";jJ", {"j"}, "j", ">j", false},
        Case{"semicolon: Enter without newline", ";", {"a", Enter}, "a", ">a", false},
        Case{"Esc Ctrl+L: Esc first", "\x1b\x0c", {Esc}, Esc, ">←", true},
        Case{"Esc Ctrl+L: Ctrl+L first", "\x1b\x0c", {"\x0c"}, "\x0c", ">♀", true},
        Case{"Esc Ctrl+L: Esc after text is text", "\x1b\x0c", {"a", Esc, Enter}, "a\x1b", ">a←", true},
        Case{"Tab in the options: Tab first", Tab, {Tab}, Tab, ">○", true},
        Case{"Tab in the options: Tab after text ignored", Tab, {"a", Tab, Enter}, "a", ">a", true},
        Case{
            "|4: point, Backspace, four characters", "|4", {".", Backspace, "a", "b", "c", "d"}, "abcd", ">abcd", true},
        Case{"-4: point, Backspace, four characters", "-4", {".", Backspace, "a", "b", "c", "d"}, "abcd", ">", true},
        // Backspace in hidden input must not walk back over the prompt.
        Case{"-4: Backspace leaves the prompt alone", "-4", {".", Backspace, "a", Enter}, "a", ">", true}),
    [](const testing::TestParamInfo<Case>& info) { return "case" + std::to_string(info.index); });

TEST(LineInput, DrawsTheBlinkingCursorAfterTheText) {
  SimFixture f;
  gpiblib::ForeColor = 14;
  gpiblib::BackColor = 1;
  f.Type("ab");
  platform::PrintText(">", false);
  std::string X;
  // No key is left for the next pass: the run ends while the cursor shows.
  EXPECT_EQ(EndStatus([&] { LineInput("", X); }), 3);
  EXPECT_EQ(ScreenLines(), std::vector<std::string>{">ab▒"});
  // Row 1 holds the prompt in column 1, a and b in columns 2 and 3, and the cursor mark in column
  // 4.
  const platform::Cell& cursor = platform::CurrentScreen().At(1, 4);
  EXPECT_EQ(cursor.fore, 14 + platform::kBlink);
  EXPECT_EQ(cursor.back, 1);
  EXPECT_EQ(platform::CurrentScreen().At(1, 2).fore, 14);
  // The position is back on the mark's own cell, so the next character overwrites it.
  EXPECT_EQ(platform::CursorColumn(), 4);
  // The blink attribute must not stay in the current colour, or later text would blink too.
  EXPECT_EQ(platform::CurrentScreen().Foreground(), 14);
}

TEST(LineInput, BackspaceMovesTheCursorOntoTheRemovedCharacter) {
  SimFixture f;
  f.Type("abc\b\b");
  platform::PrintText(">", false);
  std::string X;
  EXPECT_EQ(EndStatus([&] { LineInput("", X); }), 3);
  // The caller's variable follows each edit; no Enter was typed here.
  EXPECT_EQ(X, "a");
  // The mark stands where b was, and nothing remains of c in the column after it.
  EXPECT_EQ(ScreenLines(), std::vector<std::string>{">a▒"});
  EXPECT_EQ(platform::CursorColumn(), 3);
}

TEST(LineInput, HelpModePrintsItsPageAndLeavesEverythingAlone) {
  SimFixture f;
  gpiblib::HelpMode = 1;
  // The help text's page prompt takes the line; LineInput itself takes nothing.
  f.Type("a\r");
  f.Key("b");
  std::string X = "kept";
  platform::PrintText(" LineInput", false);
  LineInput("", X);
  EXPECT_EQ(X, "kept");
  // The second page, after the screen was cleared.
  EXPECT_EQ(ScreenLines(), kLineInputSecondScreen);
  // The b is still queued, which shows that only the page's prompt read keys.
  EXPECT_TRUE(f.bench.ActionsLeft());
}

}  // namespace
