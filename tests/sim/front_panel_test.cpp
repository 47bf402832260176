#include "sim/front_panel.h"

#include <gtest/gtest.h>

#include "platform/cp437.h"
#include "sim/oscilloscope.h"

namespace {

std::string Shown(const std::string& codes) {
  std::string text;
  for (char32_t c : sim::DisplayText(codes)) text += platform::Utf8(c);
  return text;
}

}  // namespace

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
      // Codes without a glyph of their own show their character.
      {"\\c\\h\\A \\v\\o\\l\\t\\?\\d\\i\\v 1\\$V \\;", "chA volt?div 1$V m"},
      // A lone backslash at the end, and bytes no font has.
      {"A\\", "A\\"},
      {"\x01\xc3\xa5", "???"},
  };
  for (const Case& c : cases) EXPECT_EQ(Shown(c.codes), c.shown) << c.codes;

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

TEST(FrontPanel, ALongModelGivesWayAndTheSwitchKeyIsNamed) {
  sim::PanelView view;
  view.model = "A-MODEL-NAME-OF-FORTY-CHARACTERS-OR-MORE";
  view.address = 30;
  view.switch_key = true;
  sim::Picture picture = sim::PanelPicture(view);
  ASSERT_EQ(picture.size(), std::size_t(sim::kPanelRows));
  for (const auto& row : picture) EXPECT_EQ(row.size(), std::size_t(sim::kPanelColumns));
  std::string text = sim::PictureText(picture);
  EXPECT_EQ(text.substr(0, text.find('\n')), " A-MODEL-NAME-OF-FO · GPIB address 30 SIMULATED");
  EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end\n");
  // No lamp without a ring.
  EXPECT_EQ(text.find("BELL"), std::string::npos);
}
