/*
 * Drives the view of the manual bench by key strings and reads it back as rows of text. A key the
 * view claims moves the selection or queues a change; the sources take queued changes when the
 * program next calls the bus or waits, so a test has to do one of these before it looks at a
 * source. The last test closes the loop: a cable chosen on the view brings a waiting acquisition
 * its trigger.
 */
#include "sim/bench_view.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/oscilloscope.h"

namespace {

// A function key is two bytes, NUL and scan code. The braces matter: a string made from a C
// literal would end at the NUL.
std::string Key(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
const std::string kF8 = Key(66), kF9 = Key(67), kF10 = Key(68), kShiftF8 = Key(91);

TEST(BenchView, KeysSelectAndStepTheSettingsAndCables) {
  sim::Bench bench;
  bench.Sources().SetManual(true);
  int redraws = 0;
  sim::BenchView view(bench, [&] { ++redraws; });
  EXPECT_THAT(view.Rows(), ::testing::ElementsAreArray<std::string>({
                               " THE BENCH (manual)",
                               "",
                               " source   waveform ampl.   freq.",
                               " AC740    standard 200mV   1kHz   on",
                               " LV215    sine     600mV   50kHz  on",
                               " LV260    sine     600mV   50kHz  on",
                               " TIMEMARK markers  1V      1ms    on",
                               " CAL      square   400mV   1kHz",
                               "",
                               " input  cable",
                               " CH1  \u2190 -",
                               " CH2  \u2190 -",
                               " EXT1 \u2190 -",
                               " EXT2 \u2190 -",
                               "",
                               " \u25b6 AC740 waveform standard",
                               "",
                               " F8 next \u00b7 Shift+F8 back",
                               " F9 down \u00b7 F10 up",
                               "",
                           }));
  // The amplitude one 1-2-5 step up, then two down.
  EXPECT_TRUE(view.Claim(kF8));
  EXPECT_EQ(redraws, 1);
  // From 200 mV up to 500, then down to 200 and 100.
  for (const std::string& key : {kF10, kF9, kF9}) EXPECT_TRUE(view.Claim(key));
  // A person's actions take effect at the program's next bus call.
  EXPECT_EQ(bench.Sources().Find("AC740")->amplitude, 0.2);
  bench.BusCall();
  EXPECT_DOUBLE_EQ(bench.Sources().Find("AC740")->amplitude, 0.1);
  EXPECT_EQ(view.Rows()[15], " \u25b6 AC740 amplitude 100mV");

  // Back past the start to the last item, EXT2's probe; then CH1's cable.
  for (int i = 0; i < 2; ++i) view.Claim(kShiftF8);
  // From the amplitude, one step back is the waveform; the second wraps round to the end of the
  // list.
  EXPECT_EQ(view.Rows()[15], " \u25b6 EXT2 probe direct");
  while (view.Rows()[15] != " \u25b6 CH1 cable none") view.Claim(kF8);
  // Up from none is the first source, the AC740.
  view.Claim(kF10);
  view.Claim(kF8);
  view.Claim(kF10);  // the probe: x1
  bench.BusCall();
  EXPECT_EQ(view.Rows()[10], " CH1  \u2190 AC740 x1");
  EXPECT_TRUE(bench.Sources().At("CH1").present);
  // The cable back to none.
  view.Claim(kShiftF8);
  view.Claim(kF9);
  bench.BusCall();
  EXPECT_FALSE(bench.Sources().At("CH1").present);
  // Other keys are the program's.
  EXPECT_FALSE(view.Claim("a"));
  // Scan code 59 is F1.
  EXPECT_FALSE(view.Claim(Key(59)));
}

TEST(BenchView, OnlyAManualBenchHasOne) {
  sim::Bench bench;
  struct Panel : platform::SidePanel {
    platform::PanelSize Size() const override { return {20, 48}; }
    platform::PanelPicture Picture(bool) const override { return {}; }
    std::string Footer() const override { return ""; }
    bool Claim(const std::string&) override { return false; }
  };
  EXPECT_EQ(sim::WithBenchView(std::make_unique<Panel>(), bench, [] {})->Size().columns, 48);
  bench.Sources().SetManual(true);
  // Manual, the same panel comes out 1 + 38 columns wider.
  EXPECT_EQ(sim::WithBenchView(std::make_unique<Panel>(), bench, [] {})->Size().columns, 48 + 1 + 38);
}

TEST(BenchView, ACableConnectedOnTheViewLetsAWaitingAcquisitionComplete) {
  sim::Bench bench;
  bench.Sources().SetManual(true);
  auto instrument = std::make_unique<sim::Oscilloscope>();
  // Taken before the pointer moves into the bench, which then owns the instrument; good as long as
  // the bench lives.
  sim::Oscilloscope& scope = *instrument;
  bench.Place(1, std::move(instrument));
  scope.UseBench(&bench.Sources());
  bench.Sources().Apply(sim::ParseBenchChange({"set", "AC740", "amplitude", "20mV"}));
  bench.Deliver(1, "ATR MODE:SGL;ATR LEV:.017;RUN ACQ");
  // Nothing is connected yet, so the single acquisition cannot trigger.
  EXPECT_TRUE(scope.WaitsForTrigger());

  sim::BenchView view(bench, [] {});
  while (view.Rows()[15] != " \u25b6 CH1 cable none") view.Claim(kF8);
  view.Claim(kF10);  // the AC 740
  // The wait takes the person's change, and the acquisition its trigger.
  EXPECT_TRUE(bench.WaitService(1, -1));
  EXPECT_EQ(scope.EventRegister(), 402);
  // The acquisition takes its 1 s on the bench's clock; choosing the cable takes none.
  EXPECT_DOUBLE_EQ(bench.Clock().Now(), 1);
}

}  // namespace
