#include "results/html_report.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <set>
#include <vector>

#include "results/text_tables.h"

namespace results {

namespace {

const char* const kStyle = R"css(
@page { margin: 14mm; }
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; color: #000; max-width: 180mm; margin: 0 auto; }
h1 { font-size: 16pt; margin: 0 0 2mm 0; }
h2 { font-size: 12pt; margin: 5mm 0 1mm 0; }
table { border-collapse: collapse; width: 100%; margin: 1mm 0 2mm 0; font-size: 9pt; }
th, td { border: 0.3mm solid #888; padding: 0.4mm 1.5mm; text-align: left; vertical-align: top; }
table.values td { white-space: nowrap; }
tr { break-inside: avoid; page-break-inside: avoid; }
th { background: #eee; }
td.num { text-align: right; font-variant-numeric: tabular-nums; }
.fail { font-weight: bold; text-decoration: underline; }
.pass { font-weight: normal; }
.simulated { border: 0.8mm solid #000; padding: 2mm; font-size: 14pt; font-weight: bold; text-align: center; margin: 2mm 0; }
.result { font-size: 14pt; margin: 2mm 0; }
h2 { break-after: avoid; page-break-after: avoid; }
svg { display: block; margin: 1mm 0 3mm 0; }
.note { font-size: 8pt; color: #333; }
.annotation { border-left: 3px solid #000; padding-left: 6px; font-style: italic; }
)css";

std::string Upper(Verdict v) {
  switch (v) {
    case Verdict::Pass:
      return "PASS";
    case Verdict::Fail:
      return "FAIL";
    case Verdict::NoReading:
      return "NO READING";
    case Verdict::None:
      break;
  }
  return "";
}

// A verdict marked by word and weight, not by colour.
std::string VerdictCell(Verdict v) {
  if (v == Verdict::None) return "";
  return std::string("<span class=\"") + (v == Verdict::Pass ? "pass" : "fail") + "\">" + Upper(v) + "</span>";
}

std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

struct Series {
  std::string name;
  // Channel 1 a circle, channel 2 a square: told apart without colour.
  bool square = false;
  std::vector<std::optional<double>> values;
};

// A plot of values per category, with the limits as a band or a line.
std::string Plot(const std::string& title, const std::vector<std::string>& categories,
                 const std::vector<Series>& series, const std::vector<std::optional<double>>& lows,
                 const std::vector<std::optional<double>>& highs, const std::string& unit) {
  const double width = 640, height = 220, left = 56, right = 12, top = 22, bottom = 38;
  double lo = INFINITY, hi = -INFINITY;
  auto widen = [&](const std::optional<double>& v) {
    if (v && std::isfinite(*v)) {
      lo = std::min(lo, *v);
      hi = std::max(hi, *v);
    }
  };
  for (const Series& s : series)
    for (const auto& v : s.values) widen(v);
  for (const auto& v : lows) widen(v);
  for (const auto& v : highs) widen(v);
  if (!(lo <= hi)) return "";
  const double pad = std::max((hi - lo) * 0.15, 1e-3);
  lo -= pad;
  hi += pad;
  const std::size_t n = categories.size();
  const double step = (width - left - right) / static_cast<double>(std::max<std::size_t>(n, 1));
  auto x = [&](std::size_t i) { return left + step * (static_cast<double>(i) + 0.5); };
  auto y = [&](double v) { return top + (hi - v) / (hi - lo) * (height - top - bottom); };

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 " + Num(width) + " " +
                    Num(height) + "\" role=\"img\" aria-label=\"" + HtmlText(title) + "\">\n";
  svg +=
      "<text x=\"" + Num(left) + "\" y=\"14\" font-size=\"12\" font-weight=\"bold\">" + HtmlText(title) + "</text>\n";
  // The limits: a shaded band where both sides are known, dashed lines otherwise.
  for (std::size_t i = 0; i < n; ++i) {
    const double x0 = x(i) - step / 2, x1 = x(i) + step / 2;
    const std::optional<double> l = i < lows.size() ? lows[i] : std::nullopt;
    const std::optional<double> h = i < highs.size() ? highs[i] : std::nullopt;
    if (l && h) {
      svg += "<rect x=\"" + Num(x0) + "\" y=\"" + Num(y(*h)) + "\" width=\"" + Num(step) + "\" height=\"" +
             Num(y(*l) - y(*h)) + "\" fill=\"#ddd\" stroke=\"none\"/>\n";
    }
    for (const auto& limit : {l, h})
      if (limit)
        svg += "<line x1=\"" + Num(x0) + "\" x2=\"" + Num(x1) + "\" y1=\"" + Num(y(*limit)) + "\" y2=\"" +
               Num(y(*limit)) + "\" stroke=\"#000\" stroke-width=\"1\" stroke-dasharray=\"4 2\"/>\n";
  }
  // Axes, ticks at the ends and at zero where it is in range.
  svg += "<line x1=\"" + Num(left) + "\" x2=\"" + Num(left) + "\" y1=\"" + Num(top) + "\" y2=\"" +
         Num(height - bottom) + "\" stroke=\"#000\"/>\n";
  std::vector<double> ticks = {lo + pad, hi - pad};
  if (lo < 0 && hi > 0) ticks.push_back(0);
  for (double t : ticks) {
    svg += "<text x=\"" + Num(left - 4) + "\" y=\"" + Num(y(t) + 4) + "\" font-size=\"10\" text-anchor=\"end\">" +
           HtmlText(ShortNumber(std::round(t * 1000) / 1000)) + "</text>\n";
    svg += "<line x1=\"" + Num(left) + "\" x2=\"" + Num(width - right) + "\" y1=\"" + Num(y(t)) + "\" y2=\"" +
           Num(y(t)) + "\" stroke=\"#bbb\" stroke-width=\"0.5\"/>\n";
  }
  svg += "<text x=\"12\" y=\"" + Num((top + height - bottom) / 2) + "\" font-size=\"10\" transform=\"rotate(-90 12 " +
         Num((top + height - bottom) / 2) + ")\" text-anchor=\"middle\">" + HtmlText(unit) + "</text>\n";
  for (std::size_t i = 0; i < n; ++i)
    svg += "<text x=\"" + Num(x(i)) + "\" y=\"" + Num(height - bottom + 14) +
           "\" font-size=\"9\" text-anchor=\"middle\">" + HtmlText(categories[i]) + "</text>\n";
  // The points, a little apart per series.
  for (std::size_t s = 0; s < series.size(); ++s) {
    const double offset = (static_cast<double>(s) - (static_cast<double>(series.size()) - 1) / 2) * 8;
    for (std::size_t i = 0; i < series[s].values.size() && i < n; ++i) {
      if (!series[s].values[i] || !std::isfinite(*series[s].values[i])) continue;
      const double px = x(i) + offset, py = y(*series[s].values[i]);
      if (series[s].square)
        svg += "<rect x=\"" + Num(px - 3.5) + "\" y=\"" + Num(py - 3.5) +
               "\" width=\"7\" height=\"7\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.5\"/>\n";
      else
        svg += "<circle cx=\"" + Num(px) + "\" cy=\"" + Num(py) + "\" r=\"3.5\" fill=\"#000\"/>\n";
    }
  }
  // Legend.
  double lx = width - right - 10;
  for (std::size_t s = series.size(); s-- > 0;) {
    svg += "<text x=\"" + Num(lx) + "\" y=\"14\" font-size=\"10\" text-anchor=\"end\">" + HtmlText(series[s].name) +
           "</text>\n";
    lx -= 8 + 6.5 * static_cast<double>(series[s].name.size());
    if (series[s].square)
      svg += "<rect x=\"" + Num(lx) + "\" y=\"7\" width=\"7\" height=\"7\" fill=\"#fff\" stroke=\"#000\"/>\n";
    else
      svg += "<circle cx=\"" + Num(lx + 3.5) + "\" cy=\"10.5\" r=\"3.5\" fill=\"#000\"/>\n";
    lx -= 14;
  }
  svg += "<text x=\"" + Num(left) + "\" y=\"" + Num(height - 6) +
         "\" font-size=\"9\">dashed: the limits; shaded: the band that passes</text>\n";
  return svg + "</svg>\n";
}

// The measurements of an attempt named `name`, by setting (in order of
// first appearance) and channel.
struct Grid {
  std::vector<std::string> settings;
  std::map<std::pair<std::string, int>, const Measurement*> cells;
};

// The measurements of a plot: those named `name`, or those in `unit`.
Grid GridOf(const Attempt& a, const std::string& name, const std::string& unit) {
  Grid g;
  for (const Measurement& m : a.measurements) {
    if (!name.empty() && m.name != name) continue;
    if (!unit.empty() && m.unit != unit) continue;
    if (std::find(g.settings.begin(), g.settings.end(), m.setting) == g.settings.end()) g.settings.push_back(m.setting);
    g.cells[{m.setting, m.channel}] = &m;
  }
  return g;
}

// The plot of a check, for the checks where one helps.
std::string PlotOf(const Attempt& a) {
  std::string name, title, unit;
  if (a.procedure == "vertical-accuracy") {
    name = "error", title = "Vertical accuracy: error per setting (volts/div) against the limits", unit = "%";
  } else if (a.procedure == "ccd-linearity") {
    title = "CCD linearity: readings against the lower limit", unit = "%";
  } else if (a.procedure == "bandwidth") {
    title = "Bandwidth: test amplitude / reference against 0.7", unit = "ratio";
  } else {
    return "";
  }
  Grid g = GridOf(a, name, unit);
  if (g.settings.empty()) return "";
  std::vector<Series> series = {{"CH1", false, {}}, {"CH2", true, {}}};
  std::vector<std::optional<double>> lows, highs;
  for (const std::string& setting : g.settings) {
    std::optional<double> low, high;
    for (int ch = 1; ch <= 2; ++ch) {
      auto found = g.cells.find({setting, ch});
      const Measurement* m = found == g.cells.end() ? nullptr : found->second;
      series[static_cast<std::size_t>(ch - 1)].values.push_back(m ? m->value : std::nullopt);
      if (m && m->low) low = m->low;
      if (m && m->high) high = m->high;
    }
    lows.push_back(low);
    highs.push_back(high);
  }
  std::vector<std::string> categories = g.settings;
  // The settings without their common "/div", so that eleven fit side by side.
  for (std::string& c : categories) {
    if (c.size() > 4 && c.compare(c.size() - 4, 4, "/div") == 0) c.erase(c.size() - 4);
    if (c.empty()) c = "-";
  }
  return Plot(title, categories, series, lows, highs, unit);
}

void Row(std::ostream& out, const std::string& head, const std::string& value) {
  out << "<tr><th>" << HtmlText(head) << "</th><td>" << value << "</td></tr>\n";
}

}  // namespace

std::string HtmlText(const std::string& text) {
  std::string safe;
  for (char c : text) {
    switch (c) {
      case '&':
        safe += "&amp;";
        break;
      case '<':
        safe += "&lt;";
        break;
      case '>':
        safe += "&gt;";
        break;
      case '"':
        safe += "&quot;";
        break;
      case '\'':
        safe += "&#39;";
        break;
      default:
        safe += c;
    }
  }
  return safe;
}

void WriteReport(const Run& run, std::ostream& out) {
  const std::string unit = run.model.empty() ? "unknown model" : run.model;
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:\">\n"
      << "<title>Checkout report: " << HtmlText(unit) << ", serial " << HtmlText(run.serial) << "</title>\n"
      << "<style>" << kStyle << "</style>\n</head>\n<body>\n";
  out << "<h1>K9XX checkout report: " << HtmlText(unit) << ", serial " << HtmlText(run.serial) << "</h1>\n";
  if (run.simulated)
    out << "<div class=\"simulated\">SIMULATED RUN: no instrument was checked"
        << (run.sim_faults.empty() ? "" : " (simulated faults: " + HtmlText(run.sim_faults) + ")") << "</div>\n";

  std::set<std::string> standards;
  for (const Attempt& a : run.attempts) {
    std::size_t start = 0;
    while (start < a.standards.size()) {
      std::size_t comma = a.standards.find(',', start);
      std::string s = a.standards.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      s.erase(0, s.find_first_not_of(' '));
      if (!s.empty()) standards.insert(s);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string standards_text;
  for (const std::string& s : standards) standards_text += (standards_text.empty() ? "" : ", ") + s;

  out << "<table>\n";
  Row(out, "Unit", HtmlText(unit));
  Row(out, "Serial number", HtmlText(run.serial));
  Row(out, "Firmware", HtmlText(run.firmware.empty() ? "(not reported)" : run.firmware));
  Row(out, "Identity reply", HtmlText(run.identity));
  Row(out, "Date (UTC)", HtmlText(run.started) + (run.ended.empty() ? " (did not end)" : " to " + HtmlText(run.ended)));
  Row(out, "Station", HtmlText(run.station));
  Row(out, "Operator", HtmlText(run.operator_name));
  Row(out, "Program", HtmlText(run.program_version) + ", build " + HtmlText(run.build));
  Row(out, "Bus", HtmlText(run.bus) + (run.simulated ? " (simulated)" : ""));
  Row(out, "Standards used", HtmlText(standards_text.empty() ? "none" : standards_text));
  Row(out, "Run", HtmlText(run.id));
  out << "</table>\n";

  std::string result = run.verdict == Verdict::None ? "no measured check" : VerdictCell(run.verdict);
  if (Interrupted(run))
    result += " (the run was interrupted" + (run.end_reason.empty() ? "" : ": " + HtmlText(run.end_reason)) + ")";
  out << "<p class=\"result\">Overall result: " << result << ", " << ChecksAndAttempts(run) << "</p>\n";
  // Corrections and remarks beside the original, which stays as it was.
  for (const Annotation& n : run.annotations)
    if (n.attempt_seq == 0) out << "<p class=\"annotation\">" << HtmlText(AnnotationLine(n)) << "</p>\n";

  for (const Attempt& a : run.attempts) {
    const Ending ending = a.ending == Ending::Open ? Ending::Interrupted : a.ending;
    out << "<div class=\"check\">\n<h2>" << a.seq << ". " << HtmlText(a.label) << " (" << HtmlText(a.procedure)
        << (a.attempt > 1 ? ", attempt " + std::to_string(a.attempt) : "")
        << "): " << (a.verdict == Verdict::None ? HtmlText(std::string(EndingName(ending))) : VerdictCell(a.verdict))
        << "</h2>\n";
    out << "<p class=\"note\">" << HtmlText(a.started) << " to " << HtmlText(a.ended.empty() ? "-" : a.ended) << "; "
        << HtmlText(std::string(EndingName(ending)))
        << (a.standards.empty() ? "" : "; standards " + HtmlText(a.standards)) << "</p>\n";
    std::vector<const Measurement*> values, steps;
    for (const Measurement& m : a.measurements) (m.unit.empty() && !m.value ? steps : values).push_back(&m);
    if (!values.empty()) {
      out << "<table class=\"values\">\n<tr><th>Measurement</th><th>Ch</th><th>Setting</th><th>Shown</th><th>Value</th>"
             "<th>Unit</th><th>Low limit</th><th>High limit</th><th>Verdict</th></tr>\n";
      for (const Measurement* m : values) {
        out << "<tr><td>" << HtmlText(m->name) << "</td><td>" << (m->channel ? std::to_string(m->channel) : "")
            << "</td><td>" << HtmlText(m->setting) << "</td><td class=\"num\">" << HtmlText(m->shown)
            << "</td><td class=\"num\">" << HtmlText(ShortNumber(m->value)) << "</td><td>" << HtmlText(m->unit)
            << "</td><td class=\"num\">" << HtmlText(ShortNumber(m->low)) << "</td><td class=\"num\">"
            << HtmlText(ShortNumber(m->high)) << "</td><td>" << VerdictCell(m->verdict) << "</td></tr>\n";
      }
      out << "</table>\n";
    }
    if (!steps.empty()) {
      out << "<p>Steps reached:</p>\n<ol>\n";
      for (const Measurement* m : steps)
        out << "<li>" << HtmlText(m->setting.empty() ? m->name : m->setting) << "</li>\n";
      out << "</ol>\n";
    }
    for (const Annotation& n : run.annotations)
      if (n.attempt_seq == a.seq) out << "<p class=\"annotation\">" << HtmlText(AnnotationLine(n)) << "</p>\n";
    out << PlotOf(a) << "</div>\n";
  }
  out << "<p class=\"note\">Values as the oscilloscope computed them; \"Shown\" is the text on its screen.</p>\n"
      << "</body>\n</html>\n";
}

}  // namespace results
