/*
 * Turns the runs of a store into figures and writes them as one HTML page. SummaryFigures goes
 * through the runs once, oldest first, and adds each to its groups, to its unit's first run and to
 * the charts of its values; after the last run it credits the first runs to their groups and asks
 * the store for the standards. WriteSummaryPage then works from the finished Figures, with the
 * filter for the heading and today's date for the overdue marks. The helpers draw tables and
 * inline SVG from Counts and Chart and keep no state between calls.
 */
#include "resultstool/summary.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>

#include "results/html_report.h"
#include "results/text_tables.h"

namespace resultstool {

namespace {

// A unit's first run of the period: where it ran, and whether it passed.
struct FirstRun {
  // Model and week are kept as SummaryFigures worked them out, "(unknown)" included, so that its
  // closing loop finds the groups that Count has already made.
  std::string started, station, operator_name, model, week;
  bool passed = false;
};

// A chart of a value at its place in the last run: a station's runs judge
// the same values in the same order, so that most values find their chart
// here without building its key.
struct Placed {
  std::string procedure, name, setting;
  int channel = 0;
  // Points into Figures::charts, a std::map, whose elements stay where they are while others are
  // added. Null marks a place that no value has filled yet.
  Chart* chart = nullptr;
};

// The verdict alone is not enough: a PASS with a failed check, or of an interrupted run, counts as
// a run but not as passed.
bool Passed(const results::Run& run) {
  return run.verdict == results::Verdict::Pass && run.failed_checks.empty() && !results::Interrupted(run);
}

// A run whose serial reads "not given" counts as a run but adds no unit: five runs, two of them
// without a serial, can show as three units.
void Count(Counts& c, const results::Run& run, bool passed) {
  ++c.runs;
  c.passed += passed;
  if (run.serial != "not given") c.units.insert(run.serial);
}

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

// A dash stands for a rate of nothing, which differs from 0 %: 2 of 3 gives "67 %", 0 of 3 "0 %",
// 0 of 0 "-".
std::string Percent(int part, int whole) {
  if (whole == 0) return "-";
  char text[16];
  std::snprintf(text, sizeof text, "%.0f %%", 100.0 * part / whole);
  return text;
}

// The classes figure, num, overdue and note are written by the functions below, so a new name has
// to go into both places. The drawings carry their look in their own attributes and need no rule
// here.
const char* const kStyle = R"css(
@page { size: A4; margin: 14mm; @bottom-right { content: "page " counter(page) " of " counter(pages); font-size: 8pt; } }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; max-width: 180mm; margin: 0 auto; }
h1 { font-size: 16pt; } h2 { font-size: 12pt; margin: 5mm 0 1mm 0; break-after: avoid; }
table { border-collapse: collapse; width: 100%; font-size: 9pt; margin: 1mm 0 2mm 0; }
th, td { border: 0.3mm solid #888; padding: 0.4mm 1.5mm; text-align: left; }
th { background: #eee; } td.num { text-align: right; }
.figure { break-inside: avoid; } .overdue { font-weight: bold; text-decoration: underline; }
.note { font-size: 8pt; color: #333; }
)css";

// A bar chart of the pass rate (and first-pass yield) of each group.
std::string Bars(const std::string& title, const std::map<std::string, Counts>& groups) {
  // Units of the viewBox, which the page scales to its width. A rate of 100 % is 640 - 150 - 60 =
  // 430 long; the margin on the right leaves room for the text after a full bar.
  const double width = 640, row = 16, left = 150, right = 60;
  // Two rows for each group: three groups give 24 + 16 * 2 * 3 + 16 = 136.
  const double height = 24 + row * 2 * static_cast<double>(groups.size()) + 16;
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"bars\" width=\"100%\" viewBox=\"0 0 " +
                    Num(width) + " " + Num(height) + "\" role=\"img\" aria-label=\"" + results::HtmlText(title) + "\">\n";
  double y = 20;
  for (const auto& [name, c] : groups) {
    const double rate = c.runs ? static_cast<double>(c.passed) / c.runs : 0;
    // A group can have runs and yet no first run, when all its units ran elsewhere first. Its bar
    // then has no length and its text shows a dash.
    const double yield = c.first_runs ? static_cast<double>(c.first_passed) / c.first_runs : 0;
    svg += "<text x=\"" + Num(left - 6) + "\" y=\"" + Num(y + 11) + "\" font-size=\"10\" text-anchor=\"end\">" +
           results::HtmlText(name) + "</text>\n";
    svg += "<rect class=\"bar\" x=\"" + Num(left) + "\" y=\"" + Num(y) + "\" width=\"" +
           Num(rate * (width - left - right)) + "\" height=\"" + Num(row - 4) + "\" fill=\"#555\"/>\n";
    svg += "<text x=\"" + Num(left + rate * (width - left - right) + 4) + "\" y=\"" + Num(y + 10) +
           "\" font-size=\"9\">pass " + Percent(c.passed, c.runs) + "</text>\n";
    y += row;
    svg += "<rect class=\"bar\" x=\"" + Num(left) + "\" y=\"" + Num(y) + "\" width=\"" +
           Num(yield * (width - left - right)) + "\" height=\"" + Num(row - 4) +
           "\" fill=\"#fff\" stroke=\"#000\"/>\n";
    svg += "<text x=\"" + Num(left + yield * (width - left - right) + 4) + "\" y=\"" + Num(y + 10) +
           "\" font-size=\"9\">first pass " + Percent(c.first_passed, c.first_runs) + "</text>\n";
    y += row;
  }
  return svg + "</svg>\n";
}

// The heading of the first column is the last word of the title: "Per station" gives "station". A
// title without a space is taken whole, as npos + 1 is 0.
void GroupTable(const std::string& title, const std::map<std::string, Counts>& groups, std::ostream& out) {
  out << "<div class=\"figure\">\n<h2>" << results::HtmlText(title) << "</h2>\n<table>\n<tr><th>"
      << results::HtmlText(title.substr(title.rfind(' ') + 1)) << "</th><th>Runs</th><th>Units</th>"
      << "<th>Passed</th><th>Pass rate</th><th>First-pass yield</th></tr>\n";
  for (const auto& [name, c] : groups) {
    out << "<tr><td>" << results::HtmlText(name) << "</td><td class=\"num\">" << c.runs << "</td><td class=\"num\">"
        << c.units.size() << "</td><td class=\"num\">" << c.passed << "</td><td class=\"num\">"
        << Percent(c.passed, c.runs) << "</td><td class=\"num\">" << Percent(c.first_passed, c.first_runs)
        << " (" << c.first_passed << " of " << c.first_runs << ")</td></tr>\n";
  }
  out << "</table>\n" << Bars(title, groups) << "</div>\n";
}

// One station's points: a shape of its own, told apart without colour.
std::string Mark(std::size_t shape, double x, double y, bool passed) {
  // Filled for a pass, open for a failure, so the fill is not free to tell stations apart. With
  // three shapes, a fourth station gets the circle again.
  const std::string fill = passed ? "#000" : "#fff";
  const std::string common = " class=\"point\" fill=\"" + fill + "\" stroke=\"#000\"";
  switch (shape % 3) {
    case 0:
      return "<circle cx=\"" + Num(x) + "\" cy=\"" + Num(y) + "\" r=\"2.5\"" + common + "/>\n";
    case 1:
      return "<rect x=\"" + Num(x - 2.5) + "\" y=\"" + Num(y - 2.5) + "\" width=\"5\" height=\"5\"" + common + "/>\n";
    default:
      return "<path d=\"M" + Num(x) + " " + Num(y - 3) + " L" + Num(x + 3) + " " + Num(y + 2.5) + " L" + Num(x - 3) +
             " " + Num(y + 2.5) + " Z\"" + common + "/>\n";
  }
}

// Scales the chart to its points and limits, then draws the limits, each station's band and mean,
// its points and its entry in the legend. Gives an empty string when there is neither a point nor
// a limit.
std::string ControlChart(const Chart& chart) {
  const double width = 640, height = 200, left = 60, right = 12, top = 24, bottom = 30;
  double lo = INFINITY, hi = -INFINITY;
  std::size_t most = 0;
  for (const auto& [station, s] : chart.stations) {
    most = std::max(most, s.points.size());
    for (const ChartPoint& p : s.points) lo = std::min(lo, p.value), hi = std::max(hi, p.value);
  }
  // The limits widen the scale too, so that both lines lie inside the plot even when all the
  // points keep well away from them.
  for (const auto& limit : {chart.low, chart.high})
    if (limit) lo = std::min(lo, *limit), hi = std::max(hi, *limit);
  // Still infinity against minus infinity when nothing was found to scale by.
  if (!(lo <= hi)) return "";
  // A tenth of the range on either side. The least value gives equal values a range, which y
  // divides by.
  const double pad = std::max((hi - lo) * 0.1, 1e-6);
  lo -= pad, hi += pad;
  // SVG counts downwards, so the highest value comes to the top. Limits of 4.9 and 5.1 alone give
  // a scale from 4.88 to 5.12, and 5.1 lies at 24 + 0.02 / 0.24 * 146, about 36.2.
  auto y = [&](double v) { return top + (hi - v) / (hi - lo) * (height - top - bottom); };
  // The station with the most points sets the step for all. The place of a point is its number in
  // its own station's series, not its date: the tenth points of two stations stand above each
  // other though they may be weeks apart.
  const double step = (width - left - right) / static_cast<double>(std::max<std::size_t>(most, 1));
  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" class=\"control\" width=\"100%\" viewBox=\"0 0 " +
                    Num(width) + " " + Num(height) + "\" role=\"img\" aria-label=\"" + results::HtmlText(chart.title) +
                    "\">\n<text x=\"" + Num(left) + "\" y=\"14\" font-size=\"11\" font-weight=\"bold\">" +
                    results::HtmlText(chart.title) + "</text>\n";
  for (const auto& limit : {chart.low, chart.high}) {
    if (!limit) continue;
    svg += "<line class=\"limit\" x1=\"" + Num(left) + "\" x2=\"" + Num(width - right) + "\" y1=\"" + Num(y(*limit)) +
           "\" y2=\"" + Num(y(*limit)) + "\" stroke=\"#000\" stroke-dasharray=\"5 3\"/>\n";
    svg += "<text x=\"" + Num(left - 4) + "\" y=\"" + Num(y(*limit) + 3) + "\" font-size=\"9\" text-anchor=\"end\">" +
           results::HtmlText(results::ShortNumber(*limit)) + "</text>\n";
  }
  // Shapes go by the order of the station names within this chart, which is why each chart draws a
  // legend of its own.
  std::size_t shape = 0;
  double legend = left;
  for (const auto& [station, s] : chart.stations) {
    if (s.count > 0) {
      // The sample standard deviation, from the sums that SummaryFigures keeps. A single value has
      // no spread, and dividing by count - 1 would divide by zero.
      const double spread = s.count > 1 ? std::sqrt(s.m2 / static_cast<double>(s.count - 1)) : 0;
      // The upper edge is the mean plus twice the spread, since y gets smaller as values grow; the
      // height is the lower edge less the upper.
      svg += "<rect class=\"spread\" x=\"" + Num(left) + "\" y=\"" + Num(y(s.mean + 2 * spread)) + "\" width=\"" +
             Num(width - left - right) + "\" height=\"" + Num(y(s.mean - 2 * spread) - y(s.mean + 2 * spread)) +
             "\" fill=\"#000\" fill-opacity=\"0.06\"/>\n";
      svg += "<line class=\"mean\" x1=\"" + Num(left) + "\" x2=\"" + Num(width - right) + "\" y1=\"" + Num(y(s.mean)) +
             "\" y2=\"" + Num(y(s.mean)) + "\" stroke=\"#000\" stroke-width=\"0.6\"/>\n";
    }
    std::size_t i = 0;
    // Half a step in, so that each point stands in the middle of its slot and the first is clear
    // of the left edge.
    for (const ChartPoint& p : s.points) svg += Mark(shape, left + step * (static_cast<double>(i++) + 0.5), y(p.value), p.passed);
    svg += Mark(shape, legend + 4, height - 10, true);
    svg += "<text x=\"" + Num(legend + 10) + "\" y=\"" + Num(height - 6) + "\" font-size=\"9\">" +
           results::HtmlText(station) + "</text>\n";
    // There is no measuring of text here: six units are reckoned for each byte of the name, so
    // "ST1" moves the next entry by 20 + 18 = 38.
    legend += 20 + 6 * static_cast<double>(station.size());
    ++shape;
  }
  return svg + "</svg>\n";
}

// An empty bound leaves its side open: since "2026-01-01" without an until reads "from 2026-01-01
// to the last".
std::string Period(const results::RunFilter& f) {
  std::string text = f.since.empty() ? "from the first run" : "from " + f.since;
  text += f.until.empty() ? " to the last" : " to " + f.until;
  if (!f.station.empty()) text += ", stations matching " + f.station;
  return text;
}

}  // namespace

// Text too short to hold a date comes back as it is, and a date not in the calendar, such as
// 2026-02-30, as its first ten characters; such runs then form a group under that text.
std::string IsoWeek(const std::string& date) {
  using namespace std::chrono;
  if (date.size() < 10) return date;
  const year_month_day day{year{std::stoi(date.substr(0, 4))}, month{static_cast<unsigned>(std::stoi(date.substr(5, 2)))},
                           std::chrono::day{static_cast<unsigned>(std::stoi(date.substr(8, 2)))}};
  if (!day.ok()) return date.substr(0, 10);
  const sys_days days{day};
  // The week's Thursday decides its year.
  const int iso_weekday = static_cast<int>(weekday{days}.iso_encoding());
  const sys_days thursday = days + std::chrono::days{4 - iso_weekday};
  const year_month_day t{thursday};
  const sys_days first{year_month_day{t.year(), January, std::chrono::day{1}}};
  // Whole weeks between 1 January and the Thursday, counted from one. 2027-01-01 is a Friday, so
  // its Thursday is 2026-12-31, 364 days after 1 January: 364 / 7 + 1 = 53, which gives
  // "2026-W53".
  const int week = static_cast<int>((thursday - first).count() / 7 + 1);
  char text[40];
  // Two digits for the week keep the text order of the map the order of time: W09 comes before
  // W10.
  std::snprintf(text, sizeof text, "%d-W%02d", static_cast<int>(t.year()), week);
  return text;
}

Figures SummaryFigures(results::Store& store, const results::RunFilter& filter) {
  Figures f;
  results::RunFilter runs = filter;
  // The caller's limit is set aside for the figures, in a copy that also goes to StandardsInUse,
  // so that the standards are asked for with the same filter as the runs.
  runs.limit = 0;
  std::map<std::string, FirstRun> first;
  std::string key, day, week;
  std::vector<Placed> placed;
  // Oldest first: the first run seen of a unit is its first in the period,
  // and each chart's points come in the order the runs started.
  store.ListRunsWithJudgedValues(runs, [&](const results::Run& run, std::span<const results::JudgedValue> values) {
    const bool passed = Passed(run);
    // The week is the day's (runs of a day come one after another).
    if (run.started.compare(0, 10, day) != 0) day = run.started.substr(0, 10), week = IsoWeek(run.started);
    const std::string model = run.model.empty() ? "(unknown)" : run.model;
    Count(f.all, run, passed);
    Count(f.by_station[run.station], run, passed);
    Count(f.by_operator[run.operator_name], run, passed);
    Count(f.by_model[model], run, passed);
    Count(f.by_week[week], run, passed);
    for (const std::string& check : run.failed_checks) ++f.failing[check];
    if (run.serial != "not given") {
      // try_emplace leaves an entry that is there alone, so later runs of the same unit change
      // nothing.
      auto [unit, added] = first.try_emplace(run.serial);
      if (added) unit->second = {run.started, run.station, run.operator_name, model, week, passed};
    }
    // Grows only: a run with fewer values leaves the places behind them filled for the next longer
    // run.
    if (placed.size() < values.size()) placed.resize(values.size());
    for (std::size_t i = 0; i < values.size(); ++i) {
      const results::JudgedValue& v = values[i];
      Placed& p = placed[i];
      // All four parts must agree, or the value would land in another value's chart. A place that
      // does not match is looked up by key and taken over by this value.
      if (!p.chart || p.channel != v.channel || p.name != v.name || p.procedure != v.procedure ||
          p.setting != v.setting) {
        key.assign(v.procedure).append("|").append(v.name).append("|").append(std::to_string(v.channel)).append("|");
        key.append(v.setting);
        p = {v.procedure, v.name, v.setting, v.channel, &f.charts[key]};
        if (p.chart->title.empty()) {
          // Channel 0 and an empty setting are left out of the title: procedure P, name N and
          // channel 2 give "P: N, CH2".
          p.chart->title = v.procedure + ": " + v.name + (v.channel ? ", CH" + std::to_string(v.channel) : "") +
                           (v.setting.empty() ? "" : ", " + v.setting);
        }
      }
      Chart& chart = *p.chart;
      // Overwritten by each value, so the chart ends up with the limits of the newest run that
      // judged it.
      chart.low = v.low, chart.high = v.high;
      StationSeries& s = chart.stations[run.station];
      const bool value_passed = v.verdict == results::Verdict::Pass;
      s.points.push_back({v.value, value_passed});
      // Only the drawn points are dropped; count, mean and m2 go on covering the older values.
      if (s.points.size() > kChartPoints) s.points.pop_front();
      if (value_passed) {
        ++s.count;
        // Needs the mean from before this value here and the one after it for m2, so the order of
        // the three steps matters. Values 2 and 4: the mean goes from 2 to 3, m2 from 0 to 2 * (4
        // - 3) = 2, and the variance is 2 / (2 - 1) = 2.
        const double delta = v.value - s.mean;
        s.mean += delta / static_cast<double>(s.count);
        s.m2 += delta * (v.value - s.mean);
      }
    }
  });
  for (const auto& [serial, r] : first) {
    // The credit goes to the groups of the first run alone. A unit that fails at station A and
    // then passes at B lowers A's first-pass yield and leaves B's as it was, though B's pass rate
    // counts the run.
    for (Counts* c : {&f.all, &f.by_station[r.station], &f.by_operator[r.operator_name], &f.by_model[r.model],
                      &f.by_week[r.week]}) {
      ++c->first_runs;
      c->first_passed += r.passed;
    }
  }
  f.standards = store.StandardsInUse(runs);
  return f;
}

// Everything the page shows is in the page itself: its policy allows no source but the inline
// style, so a script, font or linked picture added here would not load.
void WriteSummaryPage(const Figures& f, const results::RunFilter& filter, const std::string& today,
                      std::ostream& out) {
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">\n"
      << "<title>K9XX checkouts: the centre's figures</title>\n<style>" << kStyle << "</style>\n</head>\n<body>\n"
      << "<h1>K9XX checkouts: the centre's figures</h1>\n<p>" << results::HtmlText(Period(filter)) << ": "
      << f.all.runs << " runs of " << f.all.units.size() << " units; pass rate " << Percent(f.all.passed, f.all.runs)
      << ", first-pass yield " << Percent(f.all.first_passed, f.all.first_runs) << " (" << f.all.first_passed
      << " of " << f.all.first_runs << " units passed at their first run).</p>\n";
  GroupTable("Per station", f.by_station, out);
  GroupTable("Per operator", f.by_operator, out);
  GroupTable("Per model", f.by_model, out);
  GroupTable("Per week", f.by_week, out);
  std::vector<std::pair<std::string, int>> failing(f.failing.begin(), f.failing.end());
  // Stable, so that checks with equal counts stay in the order of their names, as the map gave
  // them.
  std::stable_sort(failing.begin(), failing.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
  out << "<div class=\"figure\">\n<h2>The checks that fail most</h2>\n<table>\n<tr><th>Check</th><th>Runs in which it "
         "failed</th></tr>\n";
  for (const auto& [check, count] : failing)
    out << "<tr><td>" << results::HtmlText(check) << "</td><td class=\"num\">" << count << "</td></tr>\n";
  if (failing.empty()) out << "<tr><td colspan=\"2\">none failed</td></tr>\n";
  out << "</table>\n</div>\n<div class=\"figure\">\n<h2>Standards used</h2>\n<table>\n<tr><th>Type</th><th>Serial</th>"
         "<th>Calibrated</th><th>Due</th><th>Certificate</th><th>Runs</th><th>Last used</th></tr>\n";
  for (const results::StandardInUse& u : f.standards) {
    // Compared as text, which is right for dates written year first and in the same form. A
    // standard due today is not yet overdue, and one without a due date never is.
    const bool overdue = !u.standard.due.empty() && today > u.standard.due;
    out << "<tr><td>" << results::HtmlText(u.standard.type) << "</td><td>" << results::HtmlText(u.standard.serial)
        << "</td><td>" << results::HtmlText(u.standard.calibrated) << "</td><td>"
        << (overdue ? "<span class=\"overdue\">" + results::HtmlText(u.standard.due) + " OVERDUE</span>"
                    : results::HtmlText(u.standard.due))
        << "</td><td>" << results::HtmlText(u.standard.certificate) << "</td><td class=\"num\">" << u.runs
        << "</td><td>" << results::HtmlText(u.last_used.substr(0, 10)) << "</td></tr>\n";
  }
  if (f.standards.empty()) out << "<tr><td colspan=\"7\">no standards recorded</td></tr>\n";
  out << "</table>\n</div>\n<h2>Control charts</h2>\n<p class=\"note\">Each judged value per station over time, one "
         "point a run (the newest "
      << kChartPoints << " of each station), against its limits: a drift of a station's standard moves its points "
                         "away from the others' long before they fail. Dashed: the limits; a line and its shade: a station's mean and "
         "twice the spread of its passing values; an open mark: a value that failed.</p>\n";
  for (const auto& [key, chart] : f.charts) out << "<div class=\"figure\">\n" << ControlChart(chart) << "</div>\n";
  out << "</body>\n</html>\n";
}

}  // namespace resultstool
