/*
 * Fills in a run's identity through a recorder that has no store, and checks that empty strings
 * and nullopt leave the earlier values alone while given answers replace them.
 */
#include "results/recorder.h"

#include <gtest/gtest.h>

// The start questions: an answer left empty keeps what the command line gave.
TEST(Recorder, AnEmptyAnswerKeepsWhatTheCommandLineGave) {
  results::Run run;
  run.serial = "not given";
  run.customer = "ACME Instruments";
  run.temperature = 21.5;
  results::Recorder recorder(nullptr, run, {});
  recorder.Identify("", "", "", std::nullopt, std::nullopt);
  EXPECT_EQ(recorder.Record().serial, "not given");
  EXPECT_EQ(recorder.Record().customer, "ACME Instruments");
  EXPECT_EQ(recorder.Record().temperature, 21.5);
  // Humidity comes without a temperature here, so 21.5 must stay.
  recorder.Identify("S123", "", "Beta Labs", std::nullopt, 45.0);
  EXPECT_EQ(recorder.Record().serial, "S123");
  EXPECT_EQ(recorder.Record().customer, "Beta Labs");
  EXPECT_EQ(recorder.Record().temperature, 21.5);
  EXPECT_EQ(recorder.Record().humidity, 45.0);
}
