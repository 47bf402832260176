/*
 * Checks how a typed bench command becomes a signal at an input: a line is split into words,
 * parsed into a change and applied to the sources, and the input then tells what arrives there.
 * Mistakes in the wording surface in the parser, before anything is applied, as
 * std::invalid_argument; in a scenario text the same mistakes come out as a ScenarioError with
 * file and line. Changes build on one another within a bench, so their order in the first test
 * matters.
 */
#include "sim/bench_sources.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "sim/scenario.h"

namespace {

// Splits at white space; a run of blanks counts as one, so no word is empty and a blank line gives
// an empty list.
std::vector<std::string> Words(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

TEST(BenchSources, ChangesReachTheInputsThroughTheirProbes) {
  sim::BenchSources bench;
  EXPECT_FALSE(bench.At("CH1").present);
  for (const char* line :
       {"set AC740 amplitude 200mV", "connect AC740 CH1", "connect ac740 ch2 via X10", "set LV215 frequency 150MHz",
        "set lv215 amplitude 1.5", "connect LV215 EXT1", "set TIMEMARK period 1us", "connect TIMEMARK EXT2"}) {
    bench.Apply(sim::ParseBenchChange(Words(line)));
  }
  EXPECT_DOUBLE_EQ(bench.At("CH1").amplitude, 0.2);
  // The probe divides what arrives: 200 mV via X10 is 200 / 10 = 20 mV.
  EXPECT_DOUBLE_EQ(bench.At("CH2").amplitude, 0.02);
  EXPECT_EQ(bench.At("EXT1").shape, sim::Shape::Sine);
  EXPECT_DOUBLE_EQ(bench.At("EXT1").frequency, 150e6);
  // Amplitudes are peak to peak: a sine of 1.5 V swings down to -1.5 / 2 = -0.75 V.
  EXPECT_DOUBLE_EQ(bench.At("EXT1").Low(), -0.75);
  EXPECT_NEAR(bench.At("EXT2").frequency, 1e6, 1e-6);

  bench.Apply(sim::ParseBenchChange(Words("set AC740 off")));
  // The cable is still in place; the source being off is enough to take the signal away.
  EXPECT_FALSE(bench.At("CH1").present);
  bench.Apply(sim::ParseBenchChange(Words("set AC740 on")));
  bench.Apply(sim::ParseBenchChange(Words("disconnect CH1")));
  EXPECT_FALSE(bench.At("CH1").present);
  EXPECT_TRUE(bench.At("CH2").present);
}

TEST(BenchSources, MistakesSayWhat) {
  const std::pair<const char*, const char*> cases[] = {
      {"set AC750 amplitude 1V", "unknown source \"AC750\""},
      {"set AC740 amplitude lots", "bad amplitude \"lots\""},
      {"set AC740 amplitude -1V", "bad amplitude"},
      {"set AC740 amplitude 1Hz", "bad amplitude"},
      {"set LV215 frequency 0Hz", "bad frequency"},
      {"set LV215 waveform square", "the LV215 has no waveform \"square\""},
      {"set CAL amplitude 1V", "has no settings"},
      {"set AC740 colour red", "unknown setting \"colour\""},
      {"set AC740 on now", "unexpected \"now\""},
      {"connect AC740 CH3", "unknown input \"CH3\""},
      {"connect AC740 CH1 via x100", "unknown probe \"x100\""},
      {"connect AC740 CH1 through x1", "unexpected \"through\""},
      {"disconnect", "disconnect needs an input"},
  };
  for (const auto& [line, why] : cases) {
    try {
      sim::ParseBenchChange(Words(line));
      // Records the failure without leaving the loop, so the remaining lines are still tried.
      ADD_FAILURE() << line << " was taken";
    } catch (const std::invalid_argument& e) {
      EXPECT_THAT(e.what(), ::testing::HasSubstr(why)) << line;
    }
  }
}

TEST(BenchSources, QuantitiesReadAndWriteWithPrefixes) {
  EXPECT_EQ(sim::ParseQuantity("200mV", "V"), 0.2);
  EXPECT_EQ(sim::ParseQuantity("50kHz", "Hz"), 50e3);
  EXPECT_EQ(sim::ParseQuantity("1.5", "V"), 1.5);
  EXPECT_EQ(sim::ParseQuantity("2u", "s"), 2e-6);
  // An unknown prefix gives no value rather than an exception.
  EXPECT_EQ(sim::ParseQuantity("2x", "V"), std::nullopt);
  EXPECT_EQ(sim::QuantityText(0.02, "V"), "20mV");
  EXPECT_EQ(sim::QuantityText(300e6, "Hz"), "300MHz");
  EXPECT_EQ(sim::QuantityText(0, "V"), "0V");
}

TEST(BenchSources, ScenarioLinesAreTimedActionsAndTheirMistakesNameTheLine) {
  sim::Scenario scenario =
      sim::ParseScenario("connect AC740 CH1 via x1   # the probe\nset AC740 amplitude 20mV after 2.5\n", "s.txt");
  ASSERT_EQ(scenario.actions.size(), 2u);
  EXPECT_EQ(scenario.actions[0].kind, sim::ActionKind::Bench);
  EXPECT_EQ(scenario.actions[0].change->probe, "x1");
  EXPECT_FALSE(scenario.actions[0].after);
  EXPECT_EQ(scenario.actions[1].after, 2.5);
  EXPECT_EQ(sim::DescribeAction(scenario.actions[1]), "setting the AC740 to 20mV (line 2)");
  try {
    sim::ParseScenario("press 1\nconnect AC740 CH9\n", "s.txt");
    ADD_FAILURE();
  } catch (const sim::ScenarioError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith("s.txt:2: unknown input \"CH9\""));
  }
}

}  // namespace
