/*
 * Checks the speaker sounds by the tones that the simulated console records, each with its
 * frequency and its length in seconds. In help mode the same calls print their pages and sound
 * nothing.
 */
#include "console/sounds.h"

#include <gtest/gtest.h>

#include "screen_lines.h"
#include "sim_fixture.h"

using platform::ToneRecord;

namespace {

// Rate of the PC's timer ticks, the unit in which the tone lengths below are worked out.
constexpr double kTicksPerSecond = 18.2;

TEST(Sounds, AlarmRisesInTwelveSteps) {
  SimFixture f;
  console::Alarm();
  std::vector<ToneRecord> expected;
  // Each tone lasts hz / 10000 ticks, from 0.025 at 250 Hz to 0.3 at 3000 Hz; the twelve add up to
  // 1.95.
  for (int hz = 250; hz <= 3000; hz += 250) expected.push_back({double(hz), hz / 10000.0 / kTicksPerSecond});
  const auto& tones = f.console.Tones();
  ASSERT_EQ(tones.size(), 12u);
  for (std::size_t i = 0; i < tones.size(); ++i) {
    EXPECT_EQ(tones[i].hz, expected[i].hz);
    EXPECT_DOUBLE_EQ(tones[i].seconds, expected[i].seconds);
  }
  EXPECT_NEAR(f.Now(), 1.95 / kTicksPerSecond, 1e-12);
}

TEST(Sounds, AlertIsSixPairsAndTwoPauses) {
  SimFixture f;
  console::Alert();
  // The pause is itself recorded as a tone, too high to be heard.
  const ToneRecord low{1000, 0.75 / kTicksPerSecond}, high{1500, 0.75 / kTicksPerSecond},
      pause{32000, 5 / kTicksPerSecond};
  std::vector<ToneRecord> half = {low, high, low, high, low, high, pause};
  std::vector<ToneRecord> expected = half;
  expected.insert(expected.end(), half.begin(), half.end());
  EXPECT_EQ(f.console.Tones(), expected);
}

TEST(Sounds, HelpModePrintsInsteadOfSounding) {
  SimFixture f;
  gpiblib::HelpMode = 1;
  console::Alarm();
  console::Alert();
  EXPECT_TRUE(f.console.Tones().empty());
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               " - version 3.3", "", " This sub makes an alarm sound on the computers speaker.",
                               " - version 3.3", "", " This sub makes an alert sound on the computers speaker."}));
}

}  // namespace
