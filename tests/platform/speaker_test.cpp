#include "platform/speaker.h"

#include <gtest/gtest.h>

#include "sim/virtual_clock.h"

using platform::BellBursts;

namespace {

struct Bells {
  sim::VirtualClock clock;
  int rings = 0;
  BellBursts bursts{[this] { ++rings; }, clock};
};

}  // namespace

TEST(BellBursts, AlarmRingsOnceAndTakesItsTime) {
  // Twelve tones from 250 Hz to 3000 Hz, f / 10000 ticks each.
  Bells b;
  double total = 0;
  for (int f = 250; f <= 3000; f += 250) {
    b.bursts.Tone(f, f / 10000.0 / 18.2);
    total += f / 10000.0 / 18.2;
  }
  EXPECT_EQ(b.rings, 1);
  EXPECT_NEAR(b.clock.Now(), total, 1e-12);
}

TEST(BellBursts, AlertsPauseSeparatesTwoBursts) {
  // Three pairs of 0.75 ticks, then 5 ticks at 32000 Hz (0.27 s), twice.
  Bells b;
  for (int i = 0; i < 2; ++i) {
    for (int k = 0; k < 3; ++k) {
      b.bursts.Tone(1000, 0.75 / 18.2);
      b.bursts.Tone(1500, 0.75 / 18.2);
    }
    b.bursts.Tone(32000, 5 / 18.2);
  }
  EXPECT_EQ(b.rings, 2);
  EXPECT_NEAR(b.clock.Now(), 2 * (6 * 0.75 + 5) / 18.2, 1e-12);
}

TEST(BellBursts, GapDecidesANewBurst) {
  Bells b;
  b.bursts.Tone(440, 0.1);
  b.clock.Pass(0.2);  // the program's own work between two tones
  b.bursts.Tone(440, 0.1);
  EXPECT_EQ(b.rings, 1);
  b.bursts.Tone(32000, 0.1);
  b.clock.Pass(0.15);  // silence of 0.25 s in all
  b.bursts.Tone(440, 0.1);
  EXPECT_EQ(b.rings, 2);
}

TEST(BellBursts, PausesAloneNeverRing) {
  Bells b;
  b.bursts.Tone(32000, 1);
  b.bursts.Tone(0, 1);
  EXPECT_EQ(b.rings, 0);
  EXPECT_DOUBLE_EQ(b.clock.Now(), 2);
}
