// What the terminal adds around the PC's screen for a person at the
// simulated bench, in a real terminal (tmux) at the sizes that the README
// names: the size needed, the frame and its caption, the hint in the PC's
// empty area, the keys of the view in front, and what the program waits for.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/tmux_terminal.h"

namespace {

const std::string kHint = "the checkout runs on the oscilloscope's screen: press its bezel buttons, F1-F5";
const std::string kPcKeys = "THE PC'S SCREEN · F7 the oscilloscope's panel and its F1-F6 keys · Ctrl+C end";

// The escape sequence that sets the colours of the text just before `text`.
std::string ColoursBefore(const std::string& coloured, const std::string& text) {
  const std::size_t at = coloured.find(text);
  if (at == std::string::npos) return "(not shown)";
  const std::size_t escape = coloured.rfind('\x1b', at);
  return escape == std::string::npos ? "" : coloured.substr(escape, at - escape);
}

}  // namespace

TEST(PcScreenDress, EachSizeShowsTheFrameCaptionAndHint) {
  struct Case {
    int columns, rows;
    std::vector<std::string> shown;
    int caption_row;  // the frame's top row with the caption; -1: none
  };
  const std::vector<Case> cases = {
      {80, 24, {"The terminal has 24 x 80 characters; 25 x 80 are needed."}, -1},
      // One view at a time: the panel first, its last line names F7.
      {80, 25, {"F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end", "│  ATTEN   POS"}, -1},
      // The front panel with the record under it, beside the PC's screen.
      {128, 46, {"─ THE PC'S SCREEN ──", kHint, "THE RUN'S RECORD", "│  ATTEN   POS"}, 9},
      // The front panel and the record beside it.
      {163, 50, {"─ THE PC'S SCREEN ──", kHint, "THE RUN'S RECORD", "│  ATTEN   POS"}, 11},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.columns) + " x " + std::to_string(c.rows));
    Terminal t(c.columns, c.rows, "--sim --no-results --fail-status");
    START_TERMINAL(t);
    for (const std::string& text : c.shown) EXPECT_SHOWS(t, text);
    if (c.caption_row >= 0) {
      EXPECT_EQ(Where(t.Screen(), "─ THE PC'S SCREEN").first, c.caption_row);
      // Light grey, and the hint dark grey: neither black on black.
      const std::string coloured = t.ColouredScreen();
      EXPECT_EQ(ColoursBefore(coloured, " THE PC'S SCREEN").substr(0, 5), "\x1b[37m");
      EXPECT_EQ(ColoursBefore(coloured, kHint), "\x1b[90m");
    }
    t.Keys("C-c");
    if (c.rows >= 25) EXPECT_SHOWS(t, "exit status 130");
  }
}

// With room for one view, F7 shows the PC's screen with the keys over its
// last row and the hint; F5 there is the PC's key and presses nothing on the
// oscilloscope; F7 brings the panel back, where F5 is QUIT.
TEST(PcScreenDress, OneViewAtATimeNamesTheWayBack) {
  Terminal t(80, 25, "--sim --no-results --fail-status");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "│  ATTEN   POS");
  t.Keys("F7");
  EXPECT_SHOWS(t, kPcKeys, kHint);
  EXPECT_EQ(Where(t.Screen(), kPcKeys).first, 24) << t.Screen();
  t.Keys("F5");
  t.Keys("F7");
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │");
  EXPECT_EQ(t.Screen().find("exit status"), std::string::npos) << "F5 on the PC's screen pressed QUIT";
  PRESS(t, "F5");
  EXPECT_SHOWS(t, "exit status 0");
}

// The waits that take their time say so, under the panel and counting, and
// in the PC's footer when the PC's screen is in front.
TEST(PcScreenDress, LongWaitsShowWhatTheyWaitForAndHowLong) {
  struct Case {
    std::vector<std::string> presses;
    std::string note;
  };
  const std::vector<Case> cases = {
      {{"F4", "F2", "F1"}, "self calibration: "},                   // PAGE TWO, VERT ACC, YES
      {{"F2", "F1"}, "position effect, CH1: "},                     // POS EFFECT, ready
      {{"F4", "F4", "F4", "F1", "F1"}, "A trigger level sweep: "},  // page four, A TRIG, ready
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.note);
    Terminal t(80, 25, "--sim --no-results --fail-status");
    START_TERMINAL(t);
    for (const std::string& key : c.presses) ASSERT_TRUE(t.PressWhenWaiting(key)) << key << "\n" << t.Screen();
    EXPECT_SHOWS(t, c.note + "about ");
    EXPECT_SHOWS(t, c.note + "2 s of ");
    EXPECT_EQ(Where(t.Screen(), c.note).first, 22) << "the row under the panel:\n" << t.Screen();
    t.Keys("F7");
    EXPECT_SHOWS(t, c.note);
    EXPECT_EQ(Where(t.Screen(), c.note).first, 24) << "in the footer:\n" << t.Screen();
    t.Keys("C-c");
    EXPECT_SHOWS(t, "exit status 130");
  }
}
