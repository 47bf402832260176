// Each measured check on a manual bench, as a trainee sets it up: the
// sources set and connected as the prompts say pass; one source set wrong
// fails for that reason; a forgotten cable gives no trigger (the single
// acquisition waits for the operator's exit press) or no signal to measure.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "source_file.h"

namespace {

enum class Outcome { Pass, Fail, Waits };

struct Case {
  std::string name;
  std::string scenario;
  Outcome outcome;
};
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// The check's overall verdict as the oscilloscope shows it.
bool VerdictFailed(const CheckoutRun& run) {
  for (const std::string& write : run.Writes()) {
    if (write.find("\\f\\a\\i\\l\";BELL") != std::string::npos) return true;
  }
  return false;
}

bool VerdictPassed(const CheckoutRun& run) {
  for (const std::string& write : run.Writes()) {
    if (write.rfind("MESS", 0) == 0 && write.find("PASS\"") != std::string::npos) return true;
  }
  return false;
}

// The vertical accuracy check's amplitudes after the first, one prompt each.
std::string VerticalSettings(const std::string& second) {
  std::string text = "set AC740 amplitude " + second + "\n";
  for (const char* a : {"50mV", "100mV", "200mV", "500mV", "1V", "2V", "5V", "10V", "20V"}) {
    text += std::string("set AC740 amplitude ") + a + "\n";
  }
  return text;
}

const std::string kVerticalStart =
    "press 4\npress 2\npress 2\n"  // page 2, VERTICAL, no self calibration
    "set AC740 amplitude 10mV\n";

// The bandwidth check on the K935B: the LV 260 at 50 kHz for 6 divisions,
// then at the test frequency, on CH1 and then on CH2.
std::string Bandwidth(const std::string& test_frequency, const std::string& first_input) {
  return "press 4\npress 4\npress 1\n"
         "set LV260 frequency 50kHz\nset LV260 amplitude 600mV\n" +
         first_input +
         "press 1\n"
         "set LV260 frequency " +
         test_frequency +
         "\npress 1\n"
         "disconnect CH1\nconnect LV260 CH2\npress 1\n"
         "set LV260 frequency 50kHz\npress 1\n"
         "set LV260 frequency 300MHz\npress 1\n"
         "press 1\npress 5\npress 5\npress 5\n";
}

// The position effect check: the AC 740's fast rise for 5 divisions at 10 mV/div.
std::string Position(const std::string& waveform, const std::string& cable) {
  return "press 2\n"
         "set AC740 waveform " +
         waveform + "\nset AC740 frequency 1MHz\nset AC740 amplitude 50mV\n" + cable +
         "press 1\n"
         "disconnect CH1\nconnect AC740 CH2\npress 1\n"
         "press 1\npress 5\n";
}

// The CCD linearity check: the AC 740 to both channels; its trigger is CH1.
std::string Linearity(const std::string& amplitude, const std::string& cables, const std::string& presses) {
  return "press 4\npress 1\nset AC740 amplitude " + amplitude + "\n" + cables + "press 1\n" + presses +
         "press 1\npress 5\npress 5\n";
}

// The common mode check: the LV 215 to both channels for 5 divisions, then
// at 50 MHz; the variables stay where they are.
std::string CommonMode(const std::string& frequency, const std::string& cables) {
  std::string pairing = "press 3\nset LV215 frequency " + frequency +
                        "\npress 1\n"
                        "set LV215 frequency 50kHz\n";
  return "press 4\npress 3\nset LV215 amplitude 250mV\n" + cables + "press 1\n" + pairing + "press 1\n" + pairing +
         "press 1\npress 5\npress 5\n";
}

// The calibrator check: the AC 740 at 200 mV, then the calibrator output via a x1 probe.
std::string Calibrator(const std::string& amplitude, const std::string& cable) {
  return "press 4\npress 4\npress 3\n"
         "set AC740 amplitude " +
         amplitude + "\n" + cable +
         "press 1\n"
         "disconnect CH1\nconnect CAL CH1 via x1\npress 1\n"
         "press 1\npress 5\npress 5\npress 5\n";
}

const std::string kBoth = "connect AC740 CH1\nconnect AC740 CH2\n";
const std::string kLvBoth = "connect LV215 CH1\nconnect LV215 CH2\n";

class ManualBench : public ::testing::TestWithParam<Case> {};

TEST_P(ManualBench, MeasuresWhatTheTraineeConnected) {
  const Case& c = GetParam();
  CheckoutRun run = RunCheckout(c.scenario, {"--bench", "manual"});
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  switch (c.outcome) {
    case Outcome::Pass:
      EXPECT_TRUE(VerdictPassed(run));
      EXPECT_FALSE(VerdictFailed(run));
      break;
    case Outcome::Fail:
      EXPECT_TRUE(VerdictFailed(run));
      break;
    case Outcome::Waits: {
      // The acquisition waited out the trainee's 30 s, and the exit press
      // ended the check: no verdict, back to the menu.
      std::vector<std::string> writes = run.Writes();
      EXPECT_GE(run.EndTime(), 30);
      EXPECT_THAT(writes, ::testing::Contains("ATR MOD:AUTO"));
      EXPECT_FALSE(VerdictPassed(run) || VerdictFailed(run));
      break;
    }
  }
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Checks, ManualBench,
    ::testing::Values(
        Case{"CalibratorRight", Calibrator("200mV", "connect AC740 CH1\n"), Outcome::Pass},
        // The scale doubles: the calibrator reads 800 mV.
        Case{"CalibratorAt100mV", Calibrator("100mV", "connect AC740 CH1\n"), Outcome::Fail},
        Case{"CalibratorNoStandard", Calibrator("200mV", ""), Outcome::Fail},
        Case{"BandwidthRight", Bandwidth("300MHz", "connect LV260 CH1\n"), Outcome::Pass},
        Case{"BandwidthAt600MHz", Bandwidth("600MHz", "connect LV260 CH1\n"), Outcome::Fail},
        Case{"BandwidthNoCable", Bandwidth("300MHz", ""), Outcome::Fail},
        Case{"PositionRight", Position("fastrise", "connect AC740 CH1\n"), Outcome::Pass},
        // The standard square wave has no fast top to follow.
        Case{"PositionSquare", Position("standard", "connect AC740 CH1\n"), Outcome::Fail},
        Case{"PositionNoCable", Position("fastrise", ""), Outcome::Fail},
        Case{"LinearityRight", Linearity("200mV", kBoth, ""), Outcome::Pass},
        // 5 divisions run off the top of the screen at the upper position.
        Case{"LinearityAt500mV", Linearity("500mV", kBoth, ""), Outcome::Fail},
        // No trigger on CH1: every acquisition waits for a press.
        Case{"LinearityNoTriggerCable", Linearity("200mV", "connect AC740 CH2\n",
             "press 1 after 30\npress 1 after 30\npress 1 after 30\npress 1 after 30\npress 1 after 30\n"
             "press 1 after 30\n"), Outcome::Fail},
        Case{"CommonModeRight", CommonMode("50MHz", kLvBoth), Outcome::Pass},
        Case{"CommonModeAt500MHz", CommonMode("500MHz", kLvBoth), Outcome::Fail},
        Case{"CommonModeNoCh2", CommonMode("50MHz", "connect LV215 CH1\n"), Outcome::Fail},
        Case{"VerticalRight", kVerticalStart + kBoth + "press 1\n" + VerticalSettings("20mV") +
             "press 1\npress 5\npress 5\n", Outcome::Pass},
        // 50 mV where 20 mV was asked: it triggers, and reads 150 % high.
        Case{"VerticalAt50mV", kVerticalStart + kBoth + "press 1\n" + VerticalSettings("50mV") +
             "press 1\npress 5\npress 5\n", Outcome::Fail},
        Case{"VerticalNoTriggerCable", kVerticalStart + "connect AC740 CH2\npress 1\npress 2 after 30\n"
             "press 5\npress 5\n", Outcome::Waits}),
    [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });
// clang-format on

TEST(ManualBench, AnAcquisitionWithoutItsTriggerWaitsAndSaysSo) {
  // Nobody presses: the run ends where the acquisition waits.
  CheckoutRun run = RunCheckout(kVerticalStart + "press 1\n", {"--bench", "manual"});
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("whose single acquisition waits for its trigger"));

  // The trainee notices and connects the cable: the acquisition goes on.
  run = RunCheckout(kVerticalStart + "connect AC740 CH2\npress 1\nconnect AC740 CH1 after 20\n" +
                        VerticalSettings("20mV") + "press 1\npress 5\npress 5\n",
                    {"--bench", "manual"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(VerdictPassed(run));
  EXPECT_FALSE(VerdictFailed(run));
}

TEST(ManualBench, GuidedBenchIgnoresTheCables) {
  // The same lines on the default bench: the sources follow the prompts.
  CheckoutRun run = RunCheckout(Calibrator("100mV", ""));
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_TRUE(VerdictPassed(run));
}

TEST(ManualBench, AGuidedBenchIsTheDefaultToTheByte) {
  // The whole checkout, healthy and with every fault, and the calibrator's scenarios.
  const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
      {SourceFile("bench/full_checkout.scn"), {}},
      {SourceFile("bench/full_checkout.scn"), {"--sim-fault", "bandwidth,calibrator,position,linearity,cmrr,vertical"}},
      {SourceFile("tests/sim/scenarios/calibrator_fail.txt"), {}},
  };
  for (const auto& [scenario, args] : runs) {
    CheckoutRun usual = RunCheckout(scenario, args);
    std::vector<std::string> guided_args = args;
    guided_args.insert(guided_args.end(), {"--bench", "guided"});
    CheckoutRun guided = RunCheckout(scenario, guided_args);
    EXPECT_EQ(guided.status, usual.status);
    EXPECT_EQ(guided.transcript, usual.transcript);
    EXPECT_EQ(guided.trace, usual.trace);
  }
}

}  // namespace
