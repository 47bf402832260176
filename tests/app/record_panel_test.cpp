// The pane of the run's record beside the PC's screen, as a picture.
#include <gtest/gtest.h>

#include "app/record_panel.h"

namespace {

// Sets each line between bars, so a blank too many or too few at either end shows in the
// comparison.
std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += "|" + line + "|\n";
  return text;
}

// Leaves the attempt number at its default; a case that needs a repeated check sets it afterwards,
// as VERT ACC does below to get its "#2".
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
  // A finished check without a verdict reads "done", an open one "running" and one that does not
  // apply "n/a". One Fail makes the top line say FAIL, although a later check is still open.
  run.attempts = {
      Check(1, "ATTEN COMP", Ending::Finished, Verdict::None), Check(2, "POS EFFECT", Ending::Finished, Verdict::Pass),
      Check(3, "SAMPL SKEW", Ending::NotApplicable, Verdict::None),
      Check(4, "CALI- BRATOR", Ending::Finished, Verdict::Fail), Check(5, "VERT ACC", Ending::Open, Verdict::None)};
  run.attempts[4].attempt = 2;
  // Twelve rows just fit: five of heading, five checks and two at the foot. Nine rows leave two
  // for the checks, so one holds the mark and the other the newest check, which hides 5 - 1 = 4.
  // Of the record's path the pane shows the last part.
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
            "| #5  F8 PASS  F9 FAIL  F10 note   |\n"
            "| record: results.db               |\n");
  // With more checks than rows, the newest and a mark of the hidden ones; a spool is told.
  EXPECT_EQ(Joined(app::RecordPaneLines(run, true, 9, 34)),
            "| THE RUN'S RECORD  FAIL, 1 failed |\n"
            "| K935B  serial B012345            |\n"
            "| station  bench-3                 |\n"
            "| operator anna                    |\n"
            "| -------------------------------- |\n"
            "| (4 more above)                   |\n"
            "| 5  VERT ACC #2           running |\n"
            "| #5  F8 PASS  F9 FAIL  F10 note   |\n"
            "| record: in the spool             |\n");
}

TEST(RecordPanel, AVerdictShowsAsSoonAsItIsRecordedAndThePinnedLineSumsTheRun) {
  results::Run run;
  using results::Ending;
  using results::Verdict;
  // The check is still open, yet its row shows PASS and not "running": a verdict goes before the
  // ending.
  run.attempts = {Check(1, "CALI- BRATOR", Ending::Open, Verdict::Pass)};
  std::vector<std::string> lines = app::RecordPaneLines(run, false, 8, 34);
  EXPECT_EQ(lines[0], " THE RUN'S RECORD     PASS so far ");
  EXPECT_EQ(lines[5], " 1  CALI- BRATOR             PASS ");
  run.attempts = {Check(1, "ATTEN COMP", Ending::Open, Verdict::None)};
  EXPECT_EQ(app::RecordPaneLines(run, false, 8, 34)[0], " THE RUN'S RECORD  no verdict yet ");
}

}  // namespace

namespace {

// A function key comes as a zero byte and then its scan code. The zero byte is made with an
// explicit length, because a bare "\0" literal would convert to an empty string.
std::string Key(int scan) { return std::string(1, '\0') + static_cast<char>(scan); }

TEST(RecordPanel, TheOperatorJudgesTheGuidedCheckAndNotesARemarkWithThePanesKeys) {
  results::Run head;
  head.id = "3f2a9c1e-0000-4000-8000-000000000000";
  head.operator_name = "anna";
  // With a null first argument the recorder still keeps its record in memory, where Record() reads
  // it back after each key.
  results::Recorder recorder(nullptr, head, {});
  app::RecordPanel pane(recorder);
  constexpr int kF8 = 66, kF9 = 67, kF10 = 68;
  EXPECT_FALSE(pane.Claim(Key(kF8)));  // no check yet: the key is the program's
  recorder.BeginProcedure("timing", "TIMING", "");
  EXPECT_EQ(app::JudgedAttempt(recorder.Record()), 1);
  // The foot keeps to the bottom: with ten rows and one check in row 5, the keys stand in row 8,
  // counted from 0.
  std::vector<std::string> lines = app::RecordPaneLines(recorder.Record(), false, 10, 34);
  EXPECT_EQ(lines[8], " #1  F8 PASS  F9 FAIL  F10 note   ");
  EXPECT_TRUE(pane.Claim(Key(kF9)));
  EXPECT_EQ(results::OperatorVerdict(recorder.Record(), 1), results::Verdict::Fail);
  EXPECT_TRUE(pane.Claim(Key(kF8)));  // judged again: the newest stands, the first is kept
  EXPECT_EQ(results::OperatorVerdict(recorder.Record(), 1), results::Verdict::Pass);
  EXPECT_EQ(recorder.Record().annotations.size(), 2u);
  EXPECT_EQ(recorder.Record().annotations[0].author, "anna");

  EXPECT_TRUE(pane.Claim(Key(kF10)));
  for (char c : std::string("Xmarkers off")) EXPECT_TRUE(pane.Claim(std::string(1, c)));
  // Had F8 judged the check here, the count below would be 4 and not 3. The three backspaces then
  // take "off" and leave the blank before it in the remark.
  EXPECT_TRUE(pane.Claim(Key(kF8)));  // typing: the pane keeps every key
  EXPECT_TRUE(pane.Claim("\b"));
  EXPECT_TRUE(pane.Claim("\b"));
  EXPECT_TRUE(pane.Claim("\b"));
  EXPECT_TRUE(pane.Claim("\r"));
  ASSERT_EQ(recorder.Record().annotations.size(), 3u);
  EXPECT_EQ(recorder.Record().annotations[2].kind, results::kRemark);
  EXPECT_EQ(recorder.Record().annotations[2].text, "Xmarkers ");

  recorder.EndProcedure();
  lines = app::RecordPaneLines(recorder.Record(), false, 10, 34);
  EXPECT_EQ(lines[0], " THE RUN'S RECORD     PASS so far ");
  EXPECT_EQ(lines[5], " 1  TIMING              PASS (op) ");
  // A computed verdict is the oscilloscope's: no operator's verdict for it.
  recorder.BeginProcedure("calibrator", "CALI- BRATOR", "AC 740");
  // The check is still open, but once it has a computed verdict JudgedAttempt gives 0 and F9 is
  // left to the program.
  recorder.CheckVerdict(results::Verdict::Fail);
  EXPECT_EQ(app::JudgedAttempt(recorder.Record()), 0);
  EXPECT_FALSE(pane.Claim(Key(kF9)));
}

}  // namespace
