/*
 * Compares the exact text of a run's one-line summary with runs filled in memory, so no store is
 * opened. The counts come from the attempts and annotations, and the id is cut to its first eight
 * characters.
 */
#include "results/end_line.h"

#include <gtest/gtest.h>

namespace {

results::Attempt Check(results::Ending ending, results::Verdict verdict) {
  results::Attempt a;
  a.ending = ending;
  a.verdict = verdict;
  return a;
}

TEST(EndOfRunLine, NamesTheRunItsResultTheFailedAndUnjudgedChecksAndTheReportCommand) {
  using results::Ending;
  using results::Verdict;
  results::Run run;
  run.id = "3f2a9c1e-0000-4000-8000-000000000000";
  run.exit_status = 0;
  run.verdict = Verdict::Fail;
  // Three of these have no verdict but two count as unjudged: the finished one, and just one of
  // the not applicable and left ones.
  run.attempts = {Check(Ending::Finished, Verdict::None), Check(Ending::Finished, Verdict::Fail),
                  Check(Ending::NotApplicable, Verdict::None), Check(Ending::Left, Verdict::None),
                  Check(Ending::Finished, Verdict::Pass)};
  EXPECT_EQ(results::EndOfRunLine(run, ""),
            "run 3f2a9c1e: FAIL, 1 failed, 2 unjudged of 5 checks; its report: k9xx-results report 3f2a9c1e -o "
            "report.pdf");
  // The store is named as the reader must be told it, quoted for the shell.
  run.verdict = Verdict::Pass;
  run.exit_status = 130;
  // PASS is the run's own verdict; its interrupted check has none, yet is not counted as unjudged.
  run.attempts = {Check(Ending::Interrupted, Verdict::None)};
  EXPECT_EQ(results::EndOfRunLine(run, "/home/a b/it's.db"),
            "run 3f2a9c1e: PASS (interrupted), 0 failed, 0 unjudged of 1 checks; its report: k9xx-results --results "
            "'/home/a b/it'\\''s.db' report 3f2a9c1e -o report.pdf");
}

}  // namespace

namespace {

TEST(EndOfRunLine, AnOperatorsVerdictCountsAsJudgedAndItsFailFailsTheRun) {
  results::Run run;
  run.id = "3f2a9c1e-0000-4000-8000-000000000000";
  run.exit_status = 0;
  results::Attempt timing;
  timing.seq = 1;
  timing.ending = results::Ending::Finished;
  results::Attempt trigger = timing;
  trigger.seq = 2;
  run.attempts = {timing, trigger};
  // The 1 matches timing's seq, so timing counts as failed and trigger stays unjudged; run.verdict
  // is not set here.
  run.annotations = {{"a", 1, results::kOperatorVerdict, "fail", "", "anna", "2027-01-02T10:00:00.000Z"}};
  // The 69 characters stop just before the number of checks.
  EXPECT_EQ(results::EndOfRunLine(run, "").substr(0, 69),
            "run 3f2a9c1e: FAIL, 1 failed, 1 judged by the operator, 1 unjudged of");
}

}  // namespace
