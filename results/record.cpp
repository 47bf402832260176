#include "results/record.h"

#include <array>
#include <set>
#include <string>
#include <utility>

namespace results {

namespace {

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

bool KnownAnnotationKind(const std::string& kind) { return kind == "correction" || kind == "remark"; }

std::string AnnotationText(const Annotation& a) {
  std::string value = a.value;
  for (char& c : value) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return a.kind + " #" + std::to_string(a.id) + " by " + a.author + ", " + a.made + ": " +
         (value.empty() ? "" : "verdict " + value + ": ") + a.text;
}

bool Interrupted(const Run& run) { return run.exit_status != 0; }

int DistinctChecks(const std::vector<Attempt>& attempts) {
  std::set<std::string> procedures;
  for (const Attempt& a : attempts) procedures.insert(a.procedure);
  return static_cast<int>(procedures.size());
}

std::string ChecksAndAttempts(const Run& run) {
  auto count = [](int n, const char* one) { return std::to_string(n) + " " + one + (n == 1 ? "" : "s"); };
  const int distinct = run.attempts.empty() ? run.distinct_checks : DistinctChecks(run.attempts);
  return count(distinct, "check") + ", " + count(run.checks, "attempt");
}

}  // namespace results
