// The pane of the run's record beside the PC's screen, as a picture.
#include <gtest/gtest.h>

#include "app/record_panel.h"

namespace {

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "|" + line + "|\n";
  return text;
}

results::Attempt Check(int seq, const std::string& label, results::Ending ending, results::Verdict verdict) {
  results::Attempt a;
  a.seq = seq;
  a.label = label;
  a.ending = ending;
  a.verdict = verdict;
  return a;
}

TEST(RecordPanel, ShowsTheUnitAndEachCheckWithItsVerdict) {
  results::Run run;
  run.model = "K935B";
  run.serial = "B012345";
  run.station = "bench-3";
  run.operator_name = "anna";
  using results::Ending;
  using results::Verdict;
  run.attempts = {
      Check(1, "ATTEN COMP", Ending::Finished, Verdict::None), Check(2, "POS EFFECT", Ending::Finished, Verdict::Pass),
      Check(3, "SAMPL SKEW", Ending::NotApplicable, Verdict::None),
      Check(4, "CALI- BRATOR", Ending::Finished, Verdict::Fail), Check(5, "VERT ACC", Ending::Open, Verdict::None)};
  run.attempts[4].attempt = 2;
  EXPECT_EQ(Joined(app::RecordPaneLines(run, false, 12, 34, "/home/anna/.local/share/k9xx-checkout/results.db")),
            "| THE RUN'S RECORD  FAIL, 1 failed |\n"
            "| K935B  serial B012345            |\n"
            "| station  bench-3                 |\n"
            "| operator anna                    |\n"
            "| -------------------------------- |\n"
            "| 1  ATTEN COMP               done |\n"
            "| 2  POS EFFECT               PASS |\n"
            "| 3  SAMPL SKEW                n/a |\n"
            "| 4  CALI- BRATOR             FAIL |\n"
            "| 5  VERT ACC #2           running |\n"
            "|                                  |\n"
            "| record: results.db               |\n");
  // With more checks than rows, the newest and a mark of the hidden ones; a spool is told.
  EXPECT_EQ(Joined(app::RecordPaneLines(run, true, 9, 34)),
            "| THE RUN'S RECORD  FAIL, 1 failed |\n"
            "| K935B  serial B012345            |\n"
            "| station  bench-3                 |\n"
            "| operator anna                    |\n"
            "| -------------------------------- |\n"
            "| (3 more above)                   |\n"
            "| 4  CALI- BRATOR             FAIL |\n"
            "| 5  VERT ACC #2           running |\n"
            "| record: in the spool             |\n");
}

TEST(RecordPanel, AVerdictShowsAsSoonAsItIsRecordedAndThePinnedLineSumsTheRun) {
  results::Run run;
  using results::Ending;
  using results::Verdict;
  run.attempts = {Check(1, "CALI- BRATOR", Ending::Open, Verdict::Pass)};
  std::vector<std::string> lines = app::RecordPaneLines(run, false, 8, 34);
  EXPECT_EQ(lines[0], " THE RUN'S RECORD     PASS so far ");
  EXPECT_EQ(lines[5], " 1  CALI- BRATOR             PASS ");
  run.attempts = {Check(1, "ATTEN COMP", Ending::Open, Verdict::None)};
  EXPECT_EQ(app::RecordPaneLines(run, false, 8, 34)[0], " THE RUN'S RECORD  no verdict yet ");
}

}  // namespace
