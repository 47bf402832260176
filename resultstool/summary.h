#pragma once
// The centre's figures over a period, on one self-contained page: runs,
// units, pass rate and first-pass yield per station, operator, model and
// week; the checks that fail most; a control chart of each judged value per
// station, so that a drifting standard stands out before it passes a bad
// unit; the standards used, with their due dates.
#include <deque>
#include <map>
#include <ostream>
#include <string>
#include <unordered_set>
#include <vector>

#include "results/store.h"

namespace resultstool {

struct Counts {
  int runs = 0;
  // Runs that ended through QUIT with a computed PASS and no failed check.
  int passed = 0;
  // Kept by hash: a centre's every run adds its unit to five of them.
  std::unordered_set<std::string> units;
  // Units whose first run in the period was of this group, and of them
  // those whose first run passed.
  int first_runs = 0;
  int first_passed = 0;
};

// A value in the order the runs started.
struct ChartPoint {
  double value = 0;
  bool passed = false;
};

struct StationSeries {
  // The newest points (at most kChartPoints), oldest first.
  std::deque<ChartPoint> points;
  // The passing values, all of them: count, mean and spread (Welford).
  long long count = 0;
  double mean = 0;
  double m2 = 0;
};

struct Chart {
  std::string title;
  std::optional<double> low, high;
  std::map<std::string, StationSeries> stations;
};

// Points shown per station in a chart; the mean and spread take every one.
inline constexpr std::size_t kChartPoints = 400;

struct Figures {
  Counts all;
  std::map<std::string, Counts> by_station, by_operator, by_model, by_week;
  // The procedures of the failed checks, and in how many runs each failed.
  std::map<std::string, int> failing;
  std::map<std::string, Chart> charts;
  std::vector<results::StandardInUse> standards;
};

// "2026-W52" for a date "2026-12-24...", the ISO week.
std::string IsoWeek(const std::string& date);

// The figures of the runs that `filter` lets through, read one at a time.
Figures SummaryFigures(results::Store& store, const results::RunFilter& filter);

// The page; `today` marks the standards overdue by then.
void WriteSummaryPage(const Figures& figures, const results::RunFilter& filter, const std::string& today,
                      std::ostream& out);

}  // namespace resultstool
