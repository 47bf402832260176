// The whole checkout in one scripted run: all eleven procedures from the
// menu, healthy and with every fault of the simulated oscilloscope.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "dialogue_texts.h"
#include "source_file.h"

namespace {

std::string FullCheckout() { return SourceFile("bench/full_checkout.scn"); }

// The overall verdict lines of the six measured checks, in menu order.
std::vector<std::string> Verdicts(const CheckoutRun& run) {
  std::vector<std::string> verdicts;
  for (const std::string& w : run.Writes()) {
    // The check names in the screen's small letter codes, where \0 is a blank. The result follows
    // the order of the writes, not of this list, and a write that held two of the names would be
    // listed twice.
    for (const char* word : {"\\p\\o\\s\\i\\t\\i\\o\\n\\0\\e\\f\\f\\e\\c\\t", "\\c\\c\\d\\0\\l\\i\\n\\e\\a\\r\\i\\t\\y",
                             "\\v\\e\\r\\t\\i\\c\\a\\l\\0\\a\\c\\c\\u\\r\\a\\c\\y", "\\c\\o\\m\\m\\o\\n\\0\\m\\o\\d\\e",
                             "\\b\\a\\n\\d\\w\\i\\d\\t\\h", "\\c\\a\\l\\b\\r\\a\\t\\o\\r"})
      if (w.find(word) != std::string::npos) verdicts.push_back(w);
  }
  return verdicts;
}

TEST(FullCheckout, HealthyOscilloscopePassesEveryMeasuredCheck) {
  CheckoutRun run = RunCheckout(FullCheckout());
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> verdicts = Verdicts(run);
  // Without this count a check that never reached its verdict would go unnoticed, as the loop
  // below only sees the lines that were found.
  ASSERT_EQ(verdicts.size(), 6u);
  for (const std::string& v : verdicts) {
    EXPECT_THAT(v, ::testing::EndsWith("PASS\"")) << v;
  }
  // Looks at every write, so a failure in a single step counts even when the overall verdict is
  // PASS.
  for (const std::string& w : run.Writes()) EXPECT_EQ(w.find(kFail), std::string::npos) << w;
  EXPECT_FALSE(run.CommandRejected());
}

TEST(FullCheckout, EveryFaultFailsItsCheckWithTheBell) {
  CheckoutRun run =
      RunCheckout(FullCheckout(), {"--sim-fault", "position,linearity,vertical,cmrr,bandwidth,calibrator"});
  // Failed checks do not change the exit status; it only tells that the run came to its regular
  // end.
  ASSERT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> verdicts = Verdicts(run);
  ASSERT_EQ(verdicts.size(), 6u);
  // The bell must be in the same write as the verdict, right behind the closing quote.
  for (const std::string& v : verdicts) EXPECT_THAT(v, ::testing::EndsWith(kFail + "\";BELL")) << v;
}

}  // namespace

namespace {

std::string Example(const std::string& name) { return SourceFile("tests/sim/scenarios/" + name); }

TEST(DocumentedExamples, ThePassingAndTheFailingCalibratorCheck) {
  CheckoutRun pass = RunCheckout(Example("calibrator_pass.txt"));
  EXPECT_EQ(pass.status, 0) << pass.errors;
  EXPECT_THAT(pass.Writes(), ::testing::Contains("MESS 8:\"         CALCULATED: 400.0\\;V\""));
  CheckoutRun fail = RunCheckout(Example("calibrator_fail.txt"));
  EXPECT_EQ(fail.status, 0) << fail.errors;
  // The calculated value is 4.2 below the 400.0 of the passing run, and the failing verdict with
  // its bell is expected along with it.
  EXPECT_THAT(fail.Writes(), ::testing::Contains("MESS 8:\"         CALCULATED: 395.8\\;V\""));
  EXPECT_THAT(fail.Writes(), ::testing::Contains(::testing::EndsWith("\\f\\a\\i\\l\";BELL")));
}

}  // namespace
