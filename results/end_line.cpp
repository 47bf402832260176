/*
 * Counts how the checks of a run came out and puts the counts into one line, together with a
 * command to type for the report. Each counter goes over all the attempts, so a check done twice
 * counts twice.
 */
#include "results/end_line.h"

#include <cctype>

namespace results {

namespace {

// A word for the shell as typed: quoted when it holds more than plain characters.
std::string ShellWord(const std::string& word) {
  // An empty word is not plain and comes out as a pair of quotes, so that the shell still sees an
  // argument.
  bool plain = !word.empty();
  for (char c : word)
    plain = plain &&
            (std::isalnum(static_cast<unsigned char>(c)) || std::string("/._-+:=@%,").find(c) != std::string::npos);
  if (plain) return word;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so each one closes them, adds an escaped
  // quote and opens them again: it's becomes 'it'\''s'.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

int UnjudgedChecks(const Run& run) {
  int count = 0;
  for (const Attempt& a : run.attempts)
    count += StandingVerdict(run, a) == Verdict::None && (a.ending == Ending::Finished || a.ending == Ending::Left);
  return count;
}

int OperatorJudgedChecks(const Run& run) {
  int count = 0;
  for (const Attempt& a : run.attempts)
    count += a.verdict == Verdict::None && OperatorVerdict(run, a.seq) != Verdict::None;
  return count;
}

int FailedChecks(const Run& run) {
  int count = 0;
  for (const Attempt& a : run.attempts)
    count += StandingVerdict(run, a) == Verdict::Fail;
  return count;
}

std::string EndOfRunLine(const Run& run, const std::string& store_option) {
  const std::string id = run.id.substr(0, 8);
  // A check that the operator failed fails the run as a computed one does.
  const int failed = FailedChecks(run);
  const int by_operator = OperatorJudgedChecks(run);
  // A failure is looked for first, so one failed check outweighs any number of passes. Without
  // one, a single check judged by the operator is enough for PASS, even when the run has no
  // computed verdict.
  std::string result = failed > 0 || run.verdict == Verdict::Fail        ? "FAIL"
                       : run.verdict == Verdict::Pass || by_operator > 0 ? "PASS"
                                                                         : "no verdict";
  if (Interrupted(run)) result += " (interrupted)";
  const std::string reader =
      "k9xx-results " + (store_option.empty() ? "" : "--results " + ShellWord(store_option) + " ") + "report " + id;
  return "run " + id + ": " + result + ", " + std::to_string(failed) + " failed, " +
         (by_operator > 0 ? std::to_string(by_operator) + " judged by the operator, " : "") +
         std::to_string(UnjudgedChecks(run)) + " unjudged of " + std::to_string(run.attempts.size()) +
         " checks; its report: " + reader + " -o report.pdf";
}

}  // namespace results
