/*
 * Checks where the Intro banner puts its box, how long it waits and what it leaves on the screen.
 * The box is gone when Intro returns, so PauseSnapshot stands between the program and the
 * fixture's console and copies the screen as the timed wait begins. It has to be installed before
 * Intro is called. Time is the simulated clock of SimFixture, so the waits can be compared
 * exactly.
 */
#include "console/banner.h"

#include <gtest/gtest.h>

#include <optional>

#include "console/help_pictures.h"
#include "screen_lines.h"
#include "sim_fixture.h"

using console::Intro;

namespace {

// The screen as it stood when the program paused (the banner's wait).
struct PauseSnapshot : platform::ConsoleBackend {
  explicit PauseSnapshot(platform::VirtualConsole& inner) : inner(inner) {}
  void Show(const platform::Screen& s) override { inner.Show(s); }
  std::string PollKey() override { return inner.PollKey(); }
  std::string WaitKey(double limit) override {
    // A wait with a negative limit is passed on without a picture. A later timed wait would
    // replace the one kept.
    if (limit >= 0) atPause = platform::CurrentScreen();
    return inner.WaitKey(limit);
  }
  void Tone(double hz, double seconds) override { inner.Tone(hz, seconds); }
  platform::VirtualConsole& inner;
  std::optional<platform::Screen> atPause;
};

// The box characters take more than one byte, so the fill constructor of std::string cannot repeat
// them.
std::string Repeat(const std::string& s, std::size_t n) {
  std::string out;
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// The length of the text and the column, counted from 1, of the box's left edge. The length must
// be at least 2, for the two end marks of the name.
struct BoxCase {
  std::size_t length;
  int column;
};

class IntroBox : public testing::TestWithParam<BoxCase> {};

TEST_P(IntroBox, IsCentredOnRows11To13) {
  const auto [length, C] = GetParam();
  SimFixture f;
  PauseSnapshot snap(f.console);
  platform::SetConsoleBackend(&snap);
  // Distinct ends show where a long text is cut.
  std::string name = "<" + std::string(length - 2, 'x') + ">";
  Intro(2, name);

  ASSERT_TRUE(snap.atPause);
  // Two edges and two blanks beside 76 characters fill the 80 columns.
  const std::size_t shown = std::min<std::size_t>(length, 76);
  const std::string indent(C - 1, ' ');
  const std::string line = Repeat("═", shown + 2);
  std::vector<std::string> screen(10, "");
  screen.insert(screen.end(),
                {indent + "╔" + line + "╗", indent + "║ " + name.substr(0, shown) + " ║", indent + "╚" + line + "╝"});
  EXPECT_EQ(ScreenLines(*snap.atPause), screen);
  EXPECT_DOUBLE_EQ(f.Now(), 2);
  EXPECT_TRUE(ScreenLines().empty());
}

// The columns fit 39 - length / 2 with halves going to the even number: 51 gives 13.5 and column
// 14, 53 gives 12.5 and column 12. A text of 90 is cut to 76 and starts in column 1 like it.
INSTANTIATE_TEST_SUITE_P(Lengths, IntroBox,
                         testing::Values(BoxCase{52, 13}, BoxCase{51, 14}, BoxCase{53, 12}, BoxCase{76, 1},
                                         BoxCase{90, 1}, BoxCase{2, 38}));

TEST(Intro, StartupTitleSpansColumns13To68) {
  SimFixture f;
  PauseSnapshot snap(f.console);
  platform::SetConsoleBackend(&snap);
  const std::string title = "*** K9XX DSO CHECKOUT - rev 1.07 - 1997-01-15/QZ ***";
  ASSERT_EQ(title.size(), 52u);
  Intro(2, title);
  ASSERT_TRUE(snap.atPause);
  // The box is 52 + 4 = 56 columns wide, so from column 13 it ends in 68.
  for (int row = 11; row <= 13; ++row) {
    EXPECT_EQ(snap.atPause->At(row, 12).ch, ' ');
    EXPECT_NE(snap.atPause->At(row, 13).ch, ' ');
    EXPECT_NE(snap.atPause->At(row, 68).ch, ' ');
    EXPECT_EQ(snap.atPause->At(row, 69).ch, ' ');
  }
}

TEST(Intro, TimeZeroOnlyClearsInTheLibraryColours) {
  SimFixture f;
  gpiblib::ForeColor = 14;
  gpiblib::BackColor = 1;
  platform::PrintText("left over");
  // A negative time acts like zero: no wait and no box.
  for (int16_t time : {0, -3}) {
    Intro(time, "Hello");
    EXPECT_TRUE(ScreenLines().empty());
    EXPECT_EQ(platform::CurrentScreen().At(12, 40), (platform::Cell{' ', 14, 1}));
    EXPECT_DOUBLE_EQ(f.Now(), 0);
  }
}

TEST(Intro, AKeyEndsTheWaitEarly) {
  SimFixture f;
  f.Key("x", 0.5);
  Intro(2, "Hello");
  EXPECT_DOUBLE_EQ(f.Now(), 0.5);
  EXPECT_TRUE(ScreenLines().empty());
  // The key was taken by the wait, not left in the queue.
  EXPECT_FALSE(f.bench.ActionsLeft());
}

TEST(Intro, HelpModePrintsItsHeadingWithoutABox) {
  SimFixture f;
  gpiblib::HelpMode = 1;
  // The caller prints the routine's name without a new line, and Intro completes the heading
  // behind it.
  platform::PrintText(" Intro", false);
  Intro(2, "Hello");
  EXPECT_EQ(ScreenLines(), kIntroPage);
  EXPECT_DOUBLE_EQ(f.Now(), 0);
}

}  // namespace
