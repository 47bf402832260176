// The centre's figures on a small hand-made set whose counts are worked out
// here: repeated runs of a unit, an interrupted run, a check that does not
// apply, an operator's FAIL. Each command gives the same answer on the
// station's SQLite file and on a PostgreSQL server of the test's own.
#include "resultstool/summary.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include "pg_cluster.h"
#include "results/postgres_store.h"
#include "results/store.h"
#include "results_fixture.h"
#include "results_command.h"

namespace {

using ::testing::HasSubstr;

// Makes one attempt for the set. A given value becomes a calibrator signal reading with limits 396
// to 404 and the attempt's own verdict; without one the attempt has no measurements.
results::Attempt Check(int seq, const std::string& procedure, results::Ending ending, results::Verdict verdict,
                       std::optional<double> value = std::nullopt) {
  results::Attempt a;
  a.seq = seq;
  a.procedure = procedure;
  a.label = procedure;
  a.started = "2026-12-01T08:00:00.000Z";
  // An open attempt has no end yet; any other ends a minute after its start.
  a.ended = ending == results::Ending::Open ? "" : "2026-12-01T08:01:00.000Z";
  a.ending = ending;
  a.verdict = verdict;
  // Only calibrator checks name a standard, which decides whether a run counts as having used it.
  a.standards = procedure == "calibrator" ? "AC 740" : "";
  if (value) {
    a.measurements.push_back({.seq = 1, .name = "calibrator signal", .value = value, .shown = "", .unit = "mV",
                              .low = 396.0, .high = 404.0, .verdict = verdict});
  }
  return a;
}

// Starts from the sample run and replaces what the figures are grouped by. The overall verdict
// stays the sample's Fail even for runs meant to pass, so the passed counts expected below must
// come from the checks.
results::Run UnitRun(const std::string& id, const std::string& started, const std::string& serial,
                     const std::string& station, const std::string& op, const std::string& model, int status,
                     std::vector<results::Attempt> attempts) {
  results::Run run = SampleRun(id, started);
  // The first 11 characters are the date with its T, so a start at 08:00 gets an end at 09:00 on
  // the same day. Status -1 would leave the run open.
  run.ended = status == -1 ? "" : started.substr(0, 11) + "09:00:00.000Z";
  run.exit_status = status;
  run.serial = serial;
  run.station = station;
  run.operator_name = op;
  run.model = model;
  run.attempts = std::move(attempts);
  // Each bench has its own serial of the standard, due on 2026-12-05. It is listed even for a run
  // without a calibrator check.
  run.standards_used = {{"AC 740", station == "bench-A" ? "AC740-0001" : "AC740-0002", "", "2026-12-05", "", ""}};
  return run;
}

// U1 fails and then passes at bench-A; u2 passes at once at bench-B; U3 is interrupted there and
// then comes back. The first three runs fall in ISO week 49 and the last two in week 50. The
// serial u2 is in lower case so that searches meet both cases.
std::vector<results::Run> Centre() {
  using results::Ending;
  using results::Verdict;
  return {
      UnitRun("10000000-0000-4000-8000-000000000001", "2026-12-01T08:00:00.000Z", "U1", "bench-A", "anna", "K935B", 0,
              {Check(1, "calibrator", Ending::Finished, Verdict::Fail, 412.0)}),
      UnitRun("10000000-0000-4000-8000-000000000002", "2026-12-02T08:00:00.000Z", "U1", "bench-A", "anna", "K935B", 0,
              {Check(1, "calibrator", Ending::Finished, Verdict::Pass, 400.1),
               Check(2, "sample-skew", Ending::NotApplicable, Verdict::None)}),
      UnitRun("10000000-0000-4000-8000-000000000003", "2026-12-03T08:00:00.000Z", "u2", "bench-B", "bert", "K933S", 0,
              {Check(1, "calibrator", Ending::Finished, Verdict::Pass, 399.8)}),
      UnitRun("10000000-0000-4000-8000-000000000004", "2026-12-08T08:00:00.000Z", "U3", "bench-B", "bert", "K935B",
              130, {Check(1, "bandwidth", Ending::Interrupted, Verdict::None)}),
      UnitRun("10000000-0000-4000-8000-000000000005", "2026-12-09T08:00:00.000Z", "U3", "bench-B", "anna", "K935B", 0,
              {Check(1, "calibrator", Ending::Finished, Verdict::Pass, 400.0),
               Check(2, "timing", Ending::Finished, Verdict::None)}),
  };
}

// Writes the set to either kind of store through the same calls, so any difference in the answers
// comes from the store.
void Fill(results::Store& store) {
  for (results::Run run : Centre()) {
    std::vector<results::Attempt> attempts = run.attempts;
    run.attempts.clear();
    // Written as a checkout writes it: open, then its checks, then its end.
    results::Run head = run;
    head.ended = "";
    head.exit_status = -1;
    store.BeginRun(head);
    for (const results::Attempt& a : attempts) {
      store.BeginAttempt(run.id, a);
      for (const results::Measurement& m : a.measurements) store.AddMeasurement(run.id, a.seq, m);
      // An interrupted check is begun but never ended, so it is still open when EndRun arrives.
      if (a.ending != results::Ending::Interrupted) store.EndAttempt(run.id, a);
    }
    store.EndRun(run);
  }
  // The operator failed the timing check of U3's second run.
  store.Annotate("10000000-0000-4000-8000-000000000005",
                 {"n1", 2, results::kOperatorVerdict, "fail", "", "anna", "2026-12-09T08:30:00.000Z"});
}

using Output = ResultsOutput;

// Puts the location before the words. This overload hides the global function of the same name, so
// the call needs the leading colons.
Output Results(const std::string& location, std::vector<std::string> words) {
  words.insert(words.begin(), {"--results", location});
  return ::Results(words);
}

// Counts occurrences that do not overlap. The text sought must not be empty, or the position would
// never advance.
std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = 0; (at = text.find(what, at)) != std::string::npos; at += what.size()) ++n;
  return n;
}

TEST(Summary, TheCountsOfAHandMadeCentre) {
  TempDir dir;
  auto store = results::OpenStore(dir / "r.db");
  Fill(*store);
  const resultstool::Figures f = resultstool::SummaryFigures(*store, {});
  // 5 runs of 3 units; passed: U1's second, u2's first (U3's second has the
  // operator's FAIL, its first was interrupted); first-pass: only u2.
  EXPECT_EQ(f.all.runs, 5);
  EXPECT_EQ(f.all.units.size(), 3u);
  EXPECT_EQ(f.all.passed, 2);
  // One first run for each unit: U1's failed, U3's was interrupted, and only u2's passed.
  EXPECT_EQ(f.all.first_runs, 3);
  EXPECT_EQ(f.all.first_passed, 1);
  const resultstool::Counts& a = f.by_station.at("bench-A");
  const resultstool::Counts& b = f.by_station.at("bench-B");
  // In order: runs, passed, units, first runs, first passed. bench-A saw only U1, which passed on
  // its second visit.
  EXPECT_EQ(std::vector<int>({a.runs, a.passed, static_cast<int>(a.units.size()), a.first_runs, a.first_passed}),
            std::vector<int>({2, 1, 1, 1, 0}));
  EXPECT_EQ(std::vector<int>({b.runs, b.passed, static_cast<int>(b.units.size()), b.first_runs, b.first_passed}),
            std::vector<int>({3, 1, 2, 2, 1}));
  // anna ran U1 twice and U3 once; bert's two runs are u2, which passed at first, and U3's
  // interrupted one.
  EXPECT_EQ(f.by_operator.at("anna").runs, 3);
  EXPECT_EQ(f.by_operator.at("bert").first_passed, 1);
  EXPECT_EQ(f.by_week.at("2026-W49").runs, 3);
  EXPECT_EQ(f.by_week.at("2026-W50").runs, 2);
  // calibrator comes from U1's first run and timing from the operator's FAIL alone. The
  // interrupted bandwidth check is not counted as failing.
  EXPECT_EQ(f.failing, (std::map<std::string, int>{{"calibrator", 1}, {"timing", 1}}));
  ASSERT_EQ(f.charts.size(), 1u);
  const resultstool::Chart& chart = f.charts.begin()->second;
  EXPECT_EQ(chart.stations.at("bench-A").points.size(), 2u);
  // The failed 412.0 is drawn as a point but left out of the mean; with it the mean would be
  // 406.05. bench-B averages 399.8 and 400.0.
  EXPECT_DOUBLE_EQ(chart.stations.at("bench-A").mean, 400.1);
  EXPECT_DOUBLE_EQ(chart.stations.at("bench-B").mean, 399.9);
  ASSERT_EQ(f.standards.size(), 2u);
  EXPECT_EQ(f.standards[0].standard.serial, "AC740-0001");
  EXPECT_EQ(f.standards[1].runs, 2);  // U3's interrupted run used no calibrator

  std::ostringstream page;
  // The day is passed in, so the page does not depend on the clock; 2027-01-02 lies past the due
  // date and gives OVERDUE below.
  resultstool::WriteSummaryPage(f, {}, "2027-01-02", page);
  const std::string html = page.str();
  EXPECT_EQ(CountOf(html, "class=\"point\""), 4u + 2u);  // the values, and a legend mark a station
  // Two lines for the low and high limits, then one mean for each station.
  EXPECT_EQ(CountOf(html, "class=\"limit\""), 2u);
  EXPECT_EQ(CountOf(html, "class=\"mean\""), 2u);
  EXPECT_THAT(html, HasSubstr("2026-12-05 OVERDUE"));
  // The page must stand alone and load nothing from elsewhere.
  for (const char* outside : {"src=", "href=", "<script", "url("}) EXPECT_EQ(html.find(outside), std::string::npos);
  // An ISO week belongs to the year of its Thursday. 1 January 2027 is a Friday, so its week
  // counts to 2026; 30 December 2024 is a Monday whose Thursday falls in 2025.
  EXPECT_EQ(resultstool::IsoWeek("2027-01-01"), "2026-W53");
  EXPECT_EQ(resultstool::IsoWeek("2024-12-30"), "2025-W01");
}

// Fills both stores with the same set and compares the printed answers as whole texts, so order,
// spacing and case must agree too.
TEST(Summary, BothStoresGiveTheSameAnswers) {
  TempDir dir;
  PgCluster pg;
  pg.CreateCentre("centre", "station1", "pw1");
  const std::string sqlite = dir / "r.db", server = pg.Uri("centre");
  Fill(*results::OpenStore(sqlite));
  Fill(*results::OpenPostgresStore(server, false));
  // Several filters give part of a name in another case. The databases differ there: LIKE ignores
  // ASCII case in SQLite but not in PostgreSQL.
  const std::vector<std::vector<std::string>> commands = {
      {"list"},
      {"list", "--serial", "u"},
      {"list", "--model", "k935"},
      {"list", "--station", "B", "--operator", "ANN"},
      {"list", "--failed"},
      {"list", "--passed"},
      {"list", "--latest"},
      {"list", "--since", "2026-12-02", "--until", "2026-12-08"},
      {"history", "u1"},
      {"history", "U3", "--format", "csv"},
      {"history", "U1", "--format", "json"},
      {"traced", "AC740-0002"},
  };
  for (const std::vector<std::string>& command : commands) {
    const Output a = Results(sqlite, command), b = Results(server, command);
    EXPECT_EQ(a.status, 0) << command[0] << ": " << a.err;
    EXPECT_EQ(a.out, b.out) << command[0] << " " << (command.size() > 1 ? command[1] : "");
  }
  const Output summary_a = Results(sqlite, {"summary", "-o", dir / "a.html"});
  const Output summary_b = Results(server, {"summary", "-o", dir / "b.html"});
  ASSERT_EQ(summary_a.status, 0) << summary_a.err;
  ASSERT_EQ(summary_b.status, 0) << summary_b.err;
  std::ifstream a(dir / "a.html"), b(dir / "b.html");
  std::stringstream ta, tb;
  ta << a.rdbuf();
  tb << b.rdbuf();
  // The pages must be identical, so nothing in them may tell which store they came from.
  EXPECT_EQ(ta.str(), tb.str());

  // What the filters let through, by the worked-out set.
  const std::string latest = Results(sqlite, {"list", "--latest"}).out;
  EXPECT_EQ(CountOf(latest, "\n"), 4u);  // the heading and U1, u2, U3
  // The timing check has no verdict of its own; it is listed because of the operator's FAIL.
  EXPECT_THAT(Results(sqlite, {"list", "--failed"}).out, HasSubstr("timing"));
  // The heading and the two passed runs, U1's second and u2's.
  EXPECT_EQ(CountOf(Results(sqlite, {"list", "--passed"}).out, "\n"), 3u);
  // The date has the right shape but does not exist, and is refused as a usage error.
  EXPECT_EQ(Results(sqlite, {"list", "--since", "2026-02-30"}).status, 2);
  const std::string history = Results(sqlite, {"history", "u1"}).out;
  // Asked for as u1, the unit is found without regard to case and printed as it was recorded.
  EXPECT_THAT(history, HasSubstr("unit K935B, serial U1: 2 run(s)"));
  EXPECT_LT(history.find("2026-12-01"), history.find("2026-12-02"));  // oldest first
}

}  // namespace
