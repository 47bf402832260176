// The pane of the run's record beside the PC's screen, as a picture.
#include <gtest/gtest.h>

#include "app/record_panel.h"

namespace {

// The bars make trailing blanks visible, so a row that is padded one column short fails the
// comparison. An empty list gives an empty string.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "|" + line + "|\n";
  return text;
}

// Fills in four fields and leaves the rest of the attempt at its defaults.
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
  // The last column follows the ending first: NotApplicable and Open carry no verdict and show as
  // n/a and running. A Finished attempt shows its verdict, or "done" where the verdict is None.
  run.attempts = {
      Check(1, "ATTEN COMP", Ending::Finished, Verdict::None), Check(2, "POS EFFECT", Ending::Finished, Verdict::Pass),
      Check(3, "SAMPL SKEW", Ending::NotApplicable, Verdict::None),
      Check(4, "CALI- BRATOR", Ending::Finished, Verdict::Fail), Check(5, "VERT ACC", Ending::Open, Verdict::None)};
  // The last two arguments are the pane's rows and columns. Five rows stand above the checks and
  // one below, so 12 rows leave six for five checks and one is blank; 8 rows leave two, for checks
  // 4 and 5.
  EXPECT_EQ(Joined(app::RecordPaneLines(run, false, 12, 30)),
            "| THE RUN'S RECORD             |\n"
            "| K935B  serial B012345        |\n"
            "| station  bench-3             |\n"
            "| operator anna                |\n"
            "| ---------------------------- |\n"
            "| 1  ATTEN COMP           done |\n"
            "| 2  POS EFFECT           PASS |\n"
            "| 3  SAMPL SKEW            n/a |\n"
            "| 4  CALI- BRATOR         FAIL |\n"
            "| 5  VERT ACC          running |\n"
            "|                              |\n"
            "| record: kept                 |\n");
  // With more checks than rows, the newest; a spool is told.
  EXPECT_EQ(Joined(app::RecordPaneLines(run, true, 8, 30)),
            "| THE RUN'S RECORD             |\n"
            "| K935B  serial B012345        |\n"
            "| station  bench-3             |\n"
            "| operator anna                |\n"
            "| ---------------------------- |\n"
            "| 4  CALI- BRATOR         FAIL |\n"
            "| 5  VERT ACC          running |\n"
            "| record: in the spool         |\n");
}

}  // namespace
