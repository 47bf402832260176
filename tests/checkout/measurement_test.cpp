/*
 * Checks how a declared measurement judges a value and how its limits are written for the screen.
 * Either limit may be left out, and a value on a limit passes. A declaration can also judge the
 * value as a share of a reference, or fail whatever is not finite.
 */
#include "checkout/measurement.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(Measurement, ReadingsOnALimitPassAndBeyondItFail) {
  const checkout::Measurement range{.name = "range", .unit = "mV", .low = 396, .high = 404, .format = 3.1f};
  EXPECT_TRUE(range.Passes(396));
  EXPECT_TRUE(range.Passes(404));
  // The nearest double outside each limit already fails, so there is no tolerance.
  EXPECT_FALSE(range.Passes(std::nextafter(396.0, 0.0)));
  EXPECT_FALSE(range.Passes(std::nextafter(404.0, 500.0)));
  EXPECT_FALSE(range.Passes(INFINITY));

  const checkout::Measurement floor{.name = "floor", .unit = "%", .low = 94, .format = 2.1f};
  EXPECT_TRUE(floor.Passes(1e30));
  EXPECT_FALSE(floor.Passes(-94));
}

TEST(Measurement, ADeclarationSaysHowItJudgesOtherwise) {
  // The test amplitude as a share of a reference of 100: 70 passes, as the
  // ratio 0.7 would; a reference of 0 leaves a share of 0.
  const checkout::Measurement share{.name = "share", .unit = "", .low = 0.7, .share_of = 100.0, .finite_only = true};
  EXPECT_TRUE(share.Passes(70));
  EXPECT_FALSE(share.Passes(69.9));
  // The share is 0, which lies below the limit of 0.7.
  EXPECT_FALSE((checkout::Measurement{.name = "none", .unit = "", .low = 0.7, .share_of = 0.0}.Passes(70)));
  // An overflowed amplitude compares with nothing: only a declaration that
  // says so fails it.
  EXPECT_FALSE(share.Passes(INFINITY));
  EXPECT_FALSE(share.Passes(NAN));
  const checkout::Measurement plain{.name = "plain", .unit = "", .low = 0.7};
  // NaN is neither below nor above a limit, so without finite_only nothing fails it.
  EXPECT_TRUE(plain.Passes(NAN));
  EXPECT_FALSE((checkout::Measurement{.name = "ratio", .unit = "", .low = 0.7, .finite_only = true}.Passes(INFINITY)));
}

TEST(Measurement, LimitTextInTheOscilloscopesUnits) {
  struct Case {
    checkout::Measurement measurement;
    const char* text;
  } cases[] = {
      {{.name = "range", .unit = "mV", .low = 396, .high = 404, .format = 3.1f}, "396.0 - 404.0 \\;V"},
      {{.name = "upper", .unit = "%", .high = 4, .format = 2.1f}, " 4.0%"},
      {{.name = "lower", .unit = "%", .low = 94, .format = 2.1f}, "94.0%"},
      {{.name = "whole", .unit = "mV", .high = 50, .format = 2}, "50\\;V"},
  };
  // With both limits the text is a range, with one that limit alone, padded as its format says;
  // "mV" is written as \;V.
  for (const Case& c : cases) EXPECT_EQ(checkout::LimitText(c.measurement), c.text) << c.measurement.name;
}

}  // namespace
