/*
 * Turns verdicts and endings into their texts and back, and answers questions about a run from its
 * attempts and annotations. One table per enum serves both directions, so the two cannot drift
 * apart. The functions keep no state and change nothing in the run they are given.
 */
#include "results/record.h"

#include <array>
#include <set>
#include <string>
#include <utility>

namespace results {

namespace {

// The empty text is a real entry: looking up "" gives None, while an unknown text gives nullopt.
constexpr std::array<std::pair<Verdict, std::string_view>, 4> kVerdicts = {{
    {Verdict::None, ""},
    {Verdict::Pass, "pass"},
    {Verdict::Fail, "fail"},
    {Verdict::NoReading, "no reading"},
}};

constexpr std::array<std::pair<Ending, std::string_view>, 5> kEndings = {{
    {Ending::Open, ""},
    {Ending::Finished, "finished"},
    {Ending::Left, "left"},
    {Ending::NotApplicable, "not applicable"},
    {Ending::Interrupted, "interrupted"},
}};

template <typename Table, typename Value>
std::string_view NameIn(const Table& table, Value value) {
  for (const auto& [v, name] : table)
    if (v == value) return name;
  return "";
}

template <typename Table>
auto ValueIn(const Table& table, std::string_view name) -> std::optional<decltype(table[0].first)> {
  for (const auto& [v, n] : table)
    if (n == name) return v;
  return std::nullopt;
}

}  // namespace

std::string_view VerdictName(Verdict verdict) { return NameIn(kVerdicts, verdict); }
std::optional<Verdict> VerdictNamed(std::string_view name) { return ValueIn(kVerdicts, name); }
std::string_view EndingName(Ending ending) { return NameIn(kEndings, ending); }
std::optional<Ending> EndingNamed(std::string_view name) { return ValueIn(kEndings, name); }

// A run still open, with exit_status -1, counts as interrupted too.
bool Interrupted(const Run& run) { return run.exit_status != 0; }

int DistinctChecks(const std::vector<Attempt>& attempts) {
  std::set<std::string> procedures;
  for (const Attempt& a : attempts) procedures.insert(a.procedure);
  return static_cast<int>(procedures.size());
}

std::string ChecksAndAttempts(const Run& run) {
  auto count = [](int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
  // A run loaded without its attempts falls back on its stored count. Two attempts at one
  // procedure give "1 check, 2 attempts".
  const int distinct = run.attempts.empty() ? run.distinct_checks : DistinctChecks(run.attempts);
  return count(distinct, "check") + ", " + count(run.checks, "attempt");
}

std::string CertificateNumber(const std::string& year, int number) {
  std::string digits = std::to_string(number);
  // Pads but never cuts: 42 becomes "00042", 123456 keeps its six digits.
  if (digits.size() < 5) digits.insert(0, 5 - digits.size(), '0');
  return "K9-" + year + "-" + digits;
}

bool KnownAnnotationKind(std::string_view kind) {
  return kind == kOperatorVerdict || kind == kRemark || kind == kApproval || kind == kAsFoundLink;
}

Verdict OperatorVerdict(const Run& run, int attempt_seq) {
  Verdict verdict = Verdict::None;
  for (const Annotation& a : run.annotations) {
    if (a.kind != kOperatorVerdict || a.attempt_seq != attempt_seq) continue;
    // The last readable annotation wins; an unknown text leaves the earlier verdict standing, but
    // an empty one sets it back to None.
    verdict = VerdictNamed(a.value).value_or(verdict);
  }
  return verdict;
}

// The operator's verdict counts only where the attempt has none of its own.
Verdict StandingVerdict(const Run& run, const Attempt& attempt) {
  return attempt.verdict != Verdict::None ? attempt.verdict : OperatorVerdict(run, attempt.seq);
}

// The first approval in the list, or null; the pointer is into the run's annotations and must not
// outlive them.
const Annotation* Approval(const Run& run) {
  for (const Annotation& a : run.annotations)
    if (a.kind == kApproval) return &a;
  return nullptr;
}

}  // namespace results
