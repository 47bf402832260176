/*
 * Checks how the text of a command message is taken apart: into units at semicolons, then each
 * unit into header, query mark and items, and last the single keywords and numbers. Quoted text
 * has to come through each of these steps unchanged, since a semicolon or question mark inside it
 * is part of a message and not syntax.
 */
#include "sim/scope_units.h"

#include <gtest/gtest.h>

using sim::DecimalNumber;
using sim::IsQueryUnit;
using sim::ParseUnit;
using sim::Spells;
using sim::SplitUnits;
using Units = std::vector<std::string>;

TEST(ScopeUnits, SplitsAtSemicolonsOutsideQuotesOnly) {
  struct Case {
    std::string message;
    Units units;
  };
  // Blanks and a newline at the end of a unit are trimmed, as after "POS:-1.5 ", and units with
  // nothing in them are dropped, so ";;" gives none.
  const Case cases[] = {
      {"INIT GPI;PATH OFF;USE;BELL", {"INIT GPI", "PATH OFF", "USE", "BELL"}},
      {"MESS 8:\"         CALCULATED: 400.6\\;V\"", {"MESS 8:\"         CALCULATED: 400.6\\;V\""}},
      {"MESS CLR,12:\"   \\f\\a\\i\\l\";BELL", {"MESS CLR,12:\"   \\f\\a\\i\\l\"", "BELL"}},
      {"BELL;MESS CLR,9:\"A;B\";MESS 7:\"\\;\"", {"BELL", "MESS CLR,9:\"A;B\"", "MESS 7:\"\\;\""}},
      // The delay part of the timing check starts with its semicolon.
      {";DLYT DLY1:1E-3,DLY2:1.096E-2", {"DLYT DLY1:1E-3,DLY2:1.096E-2"}},
      {"VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6",
       {"VMO CH2", "CH1 POS:1.5", "CH2 POS:-1.5", "HOR ASEC:0.5E-6"}},
      {"MEN;CURS?DISP:VAL\n", {"MEN", "CURS?DISP:VAL"}},
      {" ", {}},
      {";;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(SplitUnits(c.message), c.units) << c.message;
}

TEST(ScopeUnits, AQuestionMarkInsideQuotesIsText) {
  EXPECT_TRUE(IsQueryUnit("CURS?DISP:VAL"));
  EXPECT_TRUE(IsQueryUnit("CH1?VAR"));
  EXPECT_TRUE(IsQueryUnit("EVE?"));
  EXPECT_FALSE(IsQueryUnit("MESS 9:\"DO YOU WANT A SELFCAL TO BE PERFORMED ?\""));
  EXPECT_FALSE(IsQueryUnit("MESS CLR"));
}

TEST(ScopeUnits, ParsesHeaderQueryAndArguments) {
  // The header and item words come out in capitals, and blanks around commas and colons go. Text
  // that must keep its case is read from rest instead.
  auto unit = ParseUnit("ch1 vol:.01,FIF, pos : 2.5");
  ASSERT_TRUE(unit);
  EXPECT_EQ(unit->header, "CH1");
  EXPECT_FALSE(unit->query);
  using Items = std::vector<std::vector<std::string>>;
  EXPECT_EQ(unit->items, (Items{{"VOL", ".01"}, {"FIF"}, {"POS", "2.5"}}));

  auto query = ParseUnit("CURS?DISP:VAL");
  ASSERT_TRUE(query);
  EXPECT_EQ(query->header, "CURS");
  EXPECT_TRUE(query->query);
  EXPECT_EQ(query->items, (Items{{"DISP", "VAL"}}));

  auto message = ParseUnit("MESS 9:\"Mixed Case, kept\"");
  ASSERT_TRUE(message);
  EXPECT_EQ(message->rest, "9:\"Mixed Case, kept\"");

  EXPECT_FALSE(ParseUnit("?"));
  EXPECT_FALSE(ParseUnit("FOO BAR?"));  // "?" away from the header
  EXPECT_FALSE(ParseUnit("MESS:\"x\""));
}

TEST(ScopeUnits, KeywordsShortenToTheirRequiredPart) {
  struct Case {
    const char* word;
    const char* keyword;
    bool spells;
  };
  // The capitals of a keyword are required and the small letters may be cut off from the end:
  // MINImum takes MINI but not MIN, and MODES is too long for MODe.
  const Case cases[] = {
      {"MOD", "MODe", true},        {"MODE", "MODe", true},    {"mode", "MODe", true},
      {"MO", "MODe", false},        {"MODES", "MODe", false},  {"ASE", "ASEc", true},
      {"MINI", "MINImum", true},    {"MIN", "MINImum", false}, {"INTENSI", "INTENSIty", true},
      {"INIT", "INTENSIty", false}, {"V.T", "V.T", true},      {"CH1", "CH2", false},
  };
  for (const Case& c : cases) EXPECT_EQ(Spells(c.word, c.keyword), c.spells) << c.word << " " << c.keyword;
}

TEST(ScopeUnits, DecimalNumbersOnlyInFull) {
  EXPECT_EQ(DecimalNumber("+.5"), 0.5);
  EXPECT_EQ(DecimalNumber("-2.980232E-08"), -2.980232E-08);
  EXPECT_EQ(DecimalNumber("10E-6"), 10E-6);
  EXPECT_EQ(DecimalNumber("512"), 512);
  // C's strtod would take 0x10, inf and nan, and would stop early at 1.5V; here the whole text
  // must be a finite decimal number.
  for (const char* bad : {"", ".", "-", "1E", "1.5V", "abc", "0x10", "inf", "nan", "1E999", "1 2"}) {
    EXPECT_FALSE(DecimalNumber(bad)) << bad;
  }
}
