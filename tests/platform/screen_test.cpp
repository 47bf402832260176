/*
 * Checks a text screen of 25 x 80 cells held in memory: wrapping, scrolling, a viewport and
 * colours. Rows and columns count from 1, Write goes on from the cursor that Locate sets, and
 * RowText gives a row as UTF-8 without its trailing blanks.
 */
#include "platform/screen.h"

#include <gtest/gtest.h>

using platform::Screen;

TEST(Screen, WrapsAtColumn80AndScrollsAtTheBottom) {
  Screen s;
  s.Write("top");
  s.Locate(25, 79);
  s.Write("XYZ");
  // "XY" filled the last row; "Z" wrapped to a new row, scrolling everything up.
  EXPECT_EQ(s.RowText(1), "");
  EXPECT_EQ(s.RowText(24), std::string(78, ' ') + "XY");
  EXPECT_EQ(s.RowText(25), "Z");
  EXPECT_EQ(s.Row(), 25);
  EXPECT_EQ(s.Column(), 2);
}

TEST(Screen, LastColumnDoesNotScrollUntilTheNextCharacter) {
  Screen s;
  s.Locate(25, 80);
  s.Write("!");
  EXPECT_EQ(s.RowText(25), std::string(79, ' ') + "!");
  EXPECT_EQ(s.RowText(1), "");
}

TEST(Screen, CharacterTwentyNineMovesLeftWithoutWriting) {
  Screen s;
  // The literal is split because a hex escape takes in the hex digits after it: "\x1dc" would be
  // one number, not character 29 and a c.
  s.Write(
      "ab\x1d"
      "c");
  EXPECT_EQ(s.RowText(1), "ac");
  s.Locate(2, 1);
  s.Write(
      "\x1d"
      "d");  // at column 1 it stays there
  EXPECT_EQ(s.RowText(2), "d");
  // A cursor block drawn in column 80 and stepped back over is overwritten in place.
  s.Locate(3, 79);
  s.Write(
      "x\xB1\x1d"
      "y");
  EXPECT_EQ(s.RowText(3), std::string(78, ' ') + "xy");
  EXPECT_EQ(s.RowText(4), "");
}

TEST(Screen, ViewportKeepsScrollingAndClearingInside) {
  Screen s;
  s.Write("header");
  s.SetViewport(3, 5);
  EXPECT_EQ(s.Row(), 3);
  // Four lines in three rows scroll once, so "one" is lost at the viewport's top.
  s.Write("one\ntwo\nthree\nfour");
  EXPECT_EQ(s.RowText(1), "header");
  EXPECT_EQ(s.RowText(3), "two");
  EXPECT_EQ(s.RowText(4), "three");
  EXPECT_EQ(s.RowText(5), "four");
  EXPECT_EQ(s.RowText(6), "");
  s.SetColor(15, 1);
  s.Clear();
  EXPECT_EQ(s.RowText(3), "");
  EXPECT_EQ(s.At(4, 10).back, 1);
  EXPECT_EQ(s.At(2, 10).back, 0);
  EXPECT_EQ(s.RowText(1), "header");
}

TEST(Screen, CellsKeepCharacterAndColourAndDumpShowsUnicode) {
  Screen s;
  s.SetColor(7 + platform::kBlink, 0);
  s.Write("\xC9\xCD\xBB \xB1 \x84\x94\x8F");
  EXPECT_EQ(s.At(1, 1).ch, 0xC9);
  EXPECT_EQ(s.At(1, 1).fore, 23);
  EXPECT_EQ(s.RowText(1), "╔═╗ ▒ äöÅ");
  // Newlines stand between the 25 rows, so there are 24.
  EXPECT_EQ(s.Dump(), "╔═╗ ▒ äöÅ" + std::string(24, '\n'));
}
