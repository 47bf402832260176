#include "platform/number_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace platform;

namespace {

// A sweep as the procedures run it: a single-precision variable that the
// step is added to, rounded to single each time.
std::vector<std::string> Sweep(float start, float step, int count) {
  std::vector<std::string> texts;
  float v = start;
  for (int i = 0; i < count; ++i) {
    texts.push_back(SingleText(v));
    v = v + step;
  }
  return texts;
}

}  // namespace

TEST(NumberText, SingleTexts) {
  struct Case {
    float value;
    const char* text;
  };
  const Case cases[] = {
      {0.0f, " 0"},
      {-0.0f, " 0"},
      {-7.450581E-09f, "-7.450581E-09"},
      {4.999999E-02f, " 4.999999E-02"},
      {10000000.0f, " 1E+07"},
      {0.15f, " .15"},
      {50.5f, " 50.5"},
      {511.0f, " 511"},
      {-3.9f, "-3.9"},
      {0.05f, " .05"},
      {100.0f, " 100"},
      {1234567.0f, " 1234567"},
      {12345678.0f, " 1.234568E+07"},
      // Exactly halfway between 1000000 and 1000001 tens: half up.
      {10000005.0f, " 1.000001E+07"},
      {-10000005.0f, "-1.000001E+07"},
      // Exact ties at the eighth digit: half up, where printf would go to even.
      {1234568.5f, " 1234569"},
      {0.00048828125f, " 4.882813E-04"},  // 2^-11 = 4.8828125E-04
      // The exact value lies below .7, yet rounds up into the seventh digit.
      {0.7f, " .7"},
      // The carry runs through every digit into a new power of ten.
      {99999997952.0f, " 1E+11"},
      // Fixed while the last digit's place is within seven of the point.
      {0.0001234f, " .0001234"},
      {0.0000001f, " .0000001"},
      {0.00000001f, " 1E-08"},
      {0.12345678f, " .1234568"},
      {0.01234567f, " 1.234567E-02"},
      {123.4567f, " 123.4567"},
      {123456.7f, " 123456.7"},
      {1.0e20f, " 1E+20"},
      {-1.5e-20f, "-1.5E-20"},
      {std::numeric_limits<float>::max(), " 3.402823E+38"},
      {std::numeric_limits<float>::denorm_min(), " 1.401298E-45"},
      {std::numeric_limits<float>::infinity(), " Inf"},
      {-std::numeric_limits<float>::infinity(), "-Inf"},
      {std::numeric_limits<float>::quiet_NaN(), " NaN"},
  };
  for (const Case& c : cases) EXPECT_EQ(SingleText(c.value), c.text) << "value " << c.value;
}

TEST(NumberText, SingleSweepsDrift) {
  EXPECT_EQ(Sweep(-0.15f, 0.05f, 7), (std::vector<std::string>{"-.15", "-.1", "-5.000001E-02", "-7.450581E-09",
                                                               " 4.999999E-02", " 9.999999E-02", " .15"}));
  EXPECT_EQ(Sweep(0.15f, -0.05f, 7), (std::vector<std::string>{" .15", " .1", " 5.000001E-02", " 7.450581E-09",
                                                               "-4.999999E-02", "-9.999999E-02", "-.15"}));
  EXPECT_EQ(Sweep(-0.6f, 0.2f, 7),
            (std::vector<std::string>{"-.6", "-.4", "-.2", "-2.980232E-08", " .2", " .4", " .6"}));
  EXPECT_EQ(Sweep(0.6f, -0.2f, 7),
            (std::vector<std::string>{" .6", " .4", " .2", " 2.980232E-08", "-.2", "-.4", "-.6"}));
}

TEST(NumberText, DoubleTexts) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {1.0 / 3.0, " .3333333333333333"},
      {-2.0 / 3.0, "-.6666666666666666"},
      {0.3, " .3"},  // exact value 0.29999999999999998889...,
      {1e16, " 1D+16"},
      {1234567890123456.0, " 1234567890123456"},
      {0.1, " .1"},
      {0.15, " .15"},
      {1e-16, " .0000000000000001"},
      {1e-17, " 1D-17"},
      {double{0.15f}, " .1500000059604645"},
      {-1e300, "-1D+300"},
      {std::numeric_limits<double>::denorm_min(), " 4.940656458412465D-324"},
      {0.0, " 0"},
  };
  for (const Case& c : cases) EXPECT_EQ(DoubleText(c.value), c.text) << "value " << c.value;
}

TEST(NumberText, IntegerTexts) {
  EXPECT_EQ(IntegerText(-5), "-5");
  EXPECT_EQ(IntegerText(0), " 0");
  EXPECT_EQ(IntegerText(511), " 511");
  EXPECT_EQ(IntegerText(32767), " 32767");
  EXPECT_EQ(IntegerText(-32768), "-32768");
}

TEST(NumberText, TextToNumber) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {
      {"1E", 1},
      {"1E+", 1},
      {"1e-3", 0.001},
      {"2.5D2", 250},
      {"2.5d-1", 0.25},
      {".", 0},
      {"-", 0},
      {"+.", 0},
      {"", 0},
      {"   ", 0},
      {".15", 0.15},
      {" 50.5", 50.5},
      {"+3", 3},
      {"-3.", -3},
      {"-.5", -0.5},
      {"12abc", 12},
      {"abc", 0},
      {"1.5.5", 1.5},
      {"1 2", 1},
      {"- 3", 0},
      {"\t7", 7},
      {"007", 7},
      {"-2.980232E-08\n", -2.980232e-08},
      {"9.91E37", 9.91e37},
      {"1E999", HUGE_VAL},
      {"-1E999", -HUGE_VAL},
      {"0.000001E999", HUGE_VAL},
      {"1E-999", 0},
      {"1000E-1000", 0},
      {"0E99999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(TextToNumber(c.text), c.value) << '"' << c.text << '"';
  // Exact conversion: the same double as the compiler's for the same digits.
  EXPECT_EQ(TextToNumber("0.1"), 0.1);
  EXPECT_EQ(TextToNumber("3.402823E+38"), 3.402823e+38);
}

TEST(NumberText, TextsReadBackToTheSameSingle) {
  for (float v : {0.15f, -7.450581E-09f, 1234567.0f, 123.4567f, -3.9f, 1.0e-30f})
    EXPECT_EQ(static_cast<float>(TextToNumber(SingleText(v))), v) << SingleText(v);
}
