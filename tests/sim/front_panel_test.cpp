#include "sim/front_panel.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "sim/oscilloscope.h"

namespace {

// Joins the characters of the display text as UTF-8, so that the cases can be written as they look
// on the screen.
std::string Shown(const std::string& codes) {
  std::string text;
  for (char32_t c : sim::DisplayText(codes)) text += platform::Utf8(c);
  return text;
}

}  // namespace

// A backslash and the character after it make one cell on the screen, so "200\;V" takes five cells
// and shows 200mV. The last case shows that bytes are taken one at a time: the two bytes of a
// UTF-8 letter give two question marks.
TEST(FrontPanel, CharacterCodesAsTheFontShowsThem) {
  struct Case {
    const char* codes;
    const char* shown;
  };
  const Case cases[] = {
      {"         \\c\\a\\l\\b\\r\\a\\t\\o\\r\\0\\s\\i\\g\\n\\a\\l  PASS", "         calbrator signal  PASS"},
      {"CALCULATED: 400.0\\;V", "CALCULATED: 400.0mV"},
      {"5\\;S 2\\<S 10\\=S", "5mS 2µS 10nS"},
      {"1\\4H\\& 300MH\\&", "1kHz 300MHz"},
      {"THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER", "THRU A 50Ω X5 ATT+TERM+15pF NORMALIZER"},
      {"PLEASE WAIT \\M\\M  \\M", "PLEASE WAIT ██  █"},
      {"    \\_       \\^   CONTINUE", "    ↓       ↑   CONTINUE"},
      {"\\l\\i\\m\\i\\t\\ 2", "limit 2"},
      {"\\c\\h\\A \\v\\o\\l\\t\\?\\d\\i\\v 1\\$V \\;", "chA volt/div 1 V m"},
      // Codes without a glyph of their own show their character.
      {"\\%\\Z", "%Z"},
      // A lone backslash at the end, and bytes no font has.
      {"A\\", "A\\"},
      {"\x01\xc3\xa5", "???"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.codes), c.shown) << c.codes;

  // 80 bytes, but only 40 cells, since each code is a backslash and a zero that shows as a blank.
  std::string blank;
  for (int i = 0; i < 40; ++i) blank += "\\0";
  EXPECT_EQ(Shown(blank), std::string(40, ' '));
  // The area is 40 characters wide: a code counts as one.
  EXPECT_EQ(Shown(blank + "X"), std::string(40, ' '));
  EXPECT_EQ(Shown(std::string(45, 'X')), std::string(40, 'X'));
}

TEST(FrontPanel, PictureOfTheMenuWithTheBellLit) {
  sim::Oscilloscope scope("K933S");
  scope.Receive("MESS CLR,15:\"\\0\\0\";MESS 13:\"       *** K9XX DSO CHECKOUT ***\"", 0);
  scope.Receive("MESS 16:\"CONNECT AC 740, 200\\;V\";MESS 9:\"\\M\\M\\M\"", 0);
  scope.Receive("MESS 2:\"  ATTEN   POS     SAMPL   PAGE    QUIT\"", 0);
  scope.Receive("MESS 1:\"  COMP   EFFECT   SKEW    TWO\"", 0);
  sim::PanelView view = sim::ViewOf(scope, 7);
  // None of the messages rings the bell, so the lamp is lit in the view by hand.
  view.bell_lit = true;
  EXPECT_EQ(sim::PictureText(sim::PanelPicture(view)),
            " K933S · GPIB address 7               SIMULATED\n"
            "┌────────────────────────────────────────┐ ♪BELL\n"
            "│CONNECT AC 740, 200mV                   │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│       *** K9XX DSO CHECKOUT ***        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│███                                     │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│                                        │\n"
            "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU\n"
            "│  COMP   EFFECT   SKEW    TWO           │ OFF\n"
            "└──[F1]────[F2]────[F3]────[F4]────[F5]──┘ [F6]\n"
            "F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end\n");
}

// MENU OFF takes the bezel menu off the screen, as on the instrument; the
// program's next label line brings it back (the message lines stay).
TEST(FrontPanel, MenuOffHidesTheLabelsUntilTheProgramWritesThemAgain) {
  sim::Oscilloscope scope("K935B");
  scope.Receive("MESS 5:\"     THEN MENU OFF AGAIN TO RETURN\"", 0);
  scope.Receive("MESS 2:\"  ATTEN   POS\";MESS 1:\"  COMP   EFFECT\"", 0);
  // Draws the oscilloscope anew at each call and cuts the text into rows, so an index always
  // refers to the current state. Each row ends at a newline, and the newline is left out.
  auto rows = [&] {
    std::string text = sim::PictureText(sim::PanelPicture(sim::ViewOf(scope, 1)));
    std::vector<std::string> lines;
    for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
      lines.push_back(text.substr(at, end - at));
    return lines;
  };
  ASSERT_EQ(rows()[16], "│  ATTEN   POS                           │ MENU");
  scope.MenuOff();
  EXPECT_EQ(rows()[13], "│     THEN MENU OFF AGAIN TO RETURN      │");
  EXPECT_EQ(rows()[16], "│                                        │ MENU");
  EXPECT_EQ(rows()[17], "│                                        │ OFF");
  // Other lines leave it off; a label line brings the menu back.
  scope.Receive("MESS 9:\"X\"", 0);
  EXPECT_EQ(rows()[17], "│                                        │ OFF");
  scope.Receive("MESS 1:\"  COMP   EFFECT\"", 0);
  EXPECT_EQ(rows()[16], "│  ATTEN   POS                           │ MENU");
  EXPECT_EQ(rows()[17], "│  COMP   EFFECT                         │ OFF");
  // The bus sees the lines as they were received throughout.
  EXPECT_EQ(scope.MessageLines()[2], "  ATTEN   POS");
}

// The model is cut to the 18 characters that fit, so that the address and SIMULATED keep their
// places in the top row.
TEST(FrontPanel, ALongModelGivesWayAndTheSwitchKeyIsNamed) {
  sim::PanelView view;
  view.model = "A-MODEL-NAME-OF-FORTY-CHARACTERS-OR-MORE";
  view.address = 30;
  // Naming F7 takes room in the bottom row, which then says "bezel" where it otherwise says "bezel
  // buttons".
  view.switch_key = true;
  sim::Picture picture = sim::PanelPicture(view);
  ASSERT_EQ(picture.size(), std::size_t(sim::kPanelRows));
  // Neither the long name nor the extra key may change the size of the picture.
  for (const auto& row : picture) EXPECT_EQ(row.size(), std::size_t(sim::kPanelColumns));
  std::string text = sim::PictureText(picture);
  EXPECT_EQ(text.substr(0, text.find('\n')), " A-MODEL-NAME-OF-FO · GPIB address 30 SIMULATED");
  // The search starts before the final newline and so finds the one that opens the last row.
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end\n");
  // No lamp without a ring.
  EXPECT_EQ(text.find("BELL"), std::string::npos);
}
