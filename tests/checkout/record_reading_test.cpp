// Every verdict of the record is the one its declaration gives the value:
// the whole checkout on each model, healthy and with every fault, read back
// from the station's database.
#include "checkout/record_reading.h"

#include <gtest/gtest.h>

#include <cmath>

#include "checkout_run.h"
#include "dialogue_texts.h"
#include "results/store.h"

namespace {

// The run that a scripted checkout with `args` left in a database of its own.
results::Run RecordedRun(const std::string& scenario, std::vector<std::string> args) {
  static int count = 0;
  const std::string db = TestFolder() + "/record_" + std::to_string(++count) + ".db";
  args.insert(args.end(), {"--results", db});
  CheckoutRun run = RunCheckout(scenario, args);
  EXPECT_EQ(run.status, 0) << run.errors;
  results::Run recorded;
  {
    std::unique_ptr<results::Store> store = results::OpenStore(db, true);
    std::vector<std::string> ids = store->FindRuns("", 2);
    EXPECT_EQ(ids.size(), 1u);
    if (!ids.empty()) recorded = *store->LoadRun(ids.front());
  }
  return recorded;
}

// The verdict that a recorded value and limits give: on a limit passes.
results::Verdict Judged(const results::Measurement& m) {
  if (!m.value) return results::Verdict::NoReading;
  const bool passes = std::isfinite(*m.value) && !(m.low && *m.value < *m.low) && !(m.high && *m.value > *m.high);
  return passes ? results::Verdict::Pass : results::Verdict::Fail;
}

struct Tally {
  int judged = 0;
  int failed = 0;
};

Tally HoldVerdicts(const results::Run& run, const std::string& what) {
  Tally tally;
  for (const results::Attempt& attempt : run.attempts) {
    for (const results::Measurement& m : attempt.measurements) {
      if (m.verdict == results::Verdict::None) continue;
      ++tally.judged;
      if (m.verdict == results::Verdict::Fail) ++tally.failed;
      EXPECT_EQ(m.verdict, Judged(m)) << what << ": " << attempt.procedure << " " << m.name << " CH" << m.channel << " "
                                      << m.setting << " = " << m.value.value_or(NAN);
    }
  }
  return tally;
}

// The six checks that judge readings, from the menu, then QUIT.
const std::string kMeasuredChecks =
    "press 2\npress 1\npress 1\npress 1\n"                                      // POS EFFECT (CCD CTE)
    "press 4\n"                                                                 // page 2
    "press 1\npress 1\npress 1\n"                                               // CCD LIN
    "press 2\npress 2\npress 1\npress 1\n"                                      // VERT ACC, no self calibration
    "press 3\npress 1\npress 3\npress 1\npress 1\npress 3\npress 1\npress 1\n"  // CMRR
    "press 4\n"                                                                 // page 3
    "press 1\npress 1\npress 1\npress 1\npress 1\npress 1\npress 1\n"           // BANDWIDTH
    "press 3\npress 1\npress 1\npress 1\n"                                      // CALIBRATOR
    "press 4\npress 4\npress 5\n";                                              // page 4, page 1, QUIT

TEST(RecordReading, EveryVerdictIsItsDeclarationsOnEveryModelHealthyAndFaulty) {
  const std::string& checkout = kMeasuredChecks;
  for (const std::string& model : kModels) {
    Tally healthy = HoldVerdicts(RecordedRun(checkout, {"--sim-model", model}), model);
    // Two position readings, four linearity readings, 22 vertical accuracy
    // readings and their errors, two of common mode, two amplitudes and two
    // ratios, one calibrator reading: the six checks ran to their ends.
    EXPECT_EQ(healthy.judged, 57) << model;
    EXPECT_EQ(healthy.failed, 0) << model;
    Tally faulty = HoldVerdicts(RecordedRun(checkout, {"--sim-model", model, "--sim-fault",
                                                       "position,linearity,vertical,cmrr,bandwidth,calibrator"}),
                                model + " faulty");
    EXPECT_EQ(faulty.judged, 57) << model;
    EXPECT_GE(faulty.failed, 6) << model << ": one failed reading at least for each fault";
  }
}

// Replies of about 3E38 overflow the test amplitude: its ratio to the
// reference is not a finite number, and fails in the record as on the screen.
TEST(RecordReading, AnInfiniteBandwidthRatioFails) {
  const std::string scenario =
      "reply MAX? 13\nreply MINI? -12\nreply MAX? 3E38\nreply MINI? -3E38\n"
      "press 4\npress 4\npress 1\n"
      "press 1\npress 1\npress 1\npress 1\npress 1\npress 1\npress 5\npress 5\npress 5\n";
  results::Run run = RecordedRun(scenario, {});
  int seen = 0;
  for (const results::Attempt& attempt : run.attempts) {
    for (const results::Measurement& m : attempt.measurements) {
      if (m.channel != 1 || (m.name != "ratio" && m.name != "test amplitude")) continue;
      ++seen;
      EXPECT_EQ(m.verdict, results::Verdict::Fail) << m.name;
    }
  }
  EXPECT_EQ(seen, 2);
}

}  // namespace
