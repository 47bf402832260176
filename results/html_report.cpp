/*
 * Turns a recorded run into one HTML page that carries its style, its plots (inline SVG) and its
 * logo within itself. The page goes straight into the stream from top to bottom: heading, summary,
 * run table, standards, a block for each attempt, and last the approval. Helpers that build a
 * piece of the page, such as VerdictCell and Plot, return finished markup that must not be escaped
 * again. Plain text from the record has to pass through HtmlText exactly once on its way into the
 * page.
 */
#include "results/html_report.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <ctime>
#include <map>
#include <set>
#include <vector>

#include "platform/visible_text.h"
#include "results/station_file.h"
#include "results/text_tables.h"

namespace results {

namespace {

// This is a template: Styled looks for "size: A4;" and for the footer mark and replaces both. It
// does not test whether they were found, and std::string::replace throws when they are not, so
// neither may be reworded here alone.
const char* const kStyle = R"css(
@page { size: A4; margin: 14mm 14mm 18mm 14mm;
  @bottom-right { content: "page " counter(page) " of " counter(pages); font-size: 8pt; }
  @bottom-left { content: "@@FOOTER@@"; font-size: 8pt; } }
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
.check { break-inside: avoid; page-break-inside: avoid; }
.logo { float: right; max-height: 18mm; max-width: 60mm; }
.centre { border-bottom: 0.5mm solid #000; padding-bottom: 2mm; margin-bottom: 3mm; }
.centre .name { font-size: 14pt; font-weight: bold; }
.centre .address { white-space: pre-line; font-size: 9pt; }
.certificate { font-size: 12pt; font-weight: bold; margin: 1mm 0; }
.draft { border: 0.6mm dashed #000; padding: 1mm 2mm; display: inline-block; }
.summary { border: 0.4mm solid #000; padding: 1.5mm 2mm; margin: 2mm 0; }
.signatures td { height: 12mm; vertical-align: bottom; }
.remarks { margin: 0 0 2mm 0; }
svg { display: block; margin: 1mm 0 3mm 0; }
.note { font-size: 8pt; color: #333; }
)css";

// The switch has no default label, so a compiler that warns about switches can point out a verdict
// added later.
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
  // No verdict gives no element at all. Whatever is not a pass, a missing reading included, gets
  // the bold and underlined style.
  if (v == Verdict::None) return "";
  return std::string("<span class=\"") + (v == Verdict::Pass ? "pass" : "fail") + "\">" + Upper(v) + "</span>";
}

// Formats a coordinate for the SVG text; a tenth of a unit is fine enough in a drawing 640 units
// wide.
std::string Num(double v) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", v);
  return text;
}

struct Series {
  std::string name;
  // Channel 1 a circle, channel 2 a square: told apart without colour.
  bool square = false;
  // One entry per category, in the same order as the categories. An empty entry leaves a gap, so
  // that later points stay in their own columns.
  std::vector<std::optional<double>> values;
};

// The series' names with their marks, right-aligned at `lx`.
std::string Legend(const std::vector<Series>& series, double lx) {
  std::string svg;
  // Goes from the last series to the first, because each name is anchored at its end and `lx`
  // moves left. Testing before the decrement lets the unsigned index reach 0 without wrapping
  // round.
  for (std::size_t s = series.size(); s-- > 0;) {
    svg += "<text x=\"" + Num(lx) + "\" y=\"14\" font-size=\"10\" text-anchor=\"end\">" + HtmlText(series[s].name) +
           "</text>\n";
    // The text's width is estimated at 6.5 units a character: for "CH2" the mark starts 8 + 19.5 =
    // 27.5 units left of the name's end, and the next name ends 14 units further left.
    lx -= 8 + 6.5 * static_cast<double>(series[s].name.size());
    if (series[s].square)
      svg += "<rect x=\"" + Num(lx) + "\" y=\"7\" width=\"7\" height=\"7\" fill=\"#fff\" stroke=\"#000\"/>\n";
    else
      svg += "<circle cx=\"" + Num(lx + 3.5) + "\" cy=\"10.5\" r=\"3.5\" fill=\"#000\"/>\n";
    lx -= 14;
  }
  return svg;
}

// A plot of values per category, with the limits as a band or a line.
std::string Plot(const std::string& title, const std::vector<std::string>& categories,
                 const std::vector<Series>& series, const std::vector<std::optional<double>>& lows,
                 const std::vector<std::optional<double>>& highs, const std::string& unit) {
  // Units of the viewBox, which the browser scales to the page's width. The margins leave 640 - 56
  // - 12 = 572 units for the columns and 220 - 22 - 38 = 160 for the values.
  const double width = 640, height = 220, left = 56, right = 12, top = 22, bottom = 38;
  // The range starts inside out, so the first finite value sets both ends. Limits widen it as well
  // as readings, which keeps the limit lines within the plot.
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
  // Still inside out when there was no finite value or limit; empty text then leaves the plot out
  // of the page.
  if (!(lo <= hi)) return "";
  // The least padding keeps `hi` above `lo` when all values are equal, since `y` divides by their
  // difference. Values from -2 to 2 get 4 * 0.15 = 0.6 on either side.
  const double pad = std::max((hi - lo) * 0.15, 1e-3);
  lo -= pad;
  hi += pad;
  const std::size_t n = categories.size();
  const double step = (width - left - right) / static_cast<double>(std::max<std::size_t>(n, 1));
  // The middle of a category's column: with four categories a column is 143 units wide and the
  // first middle lies at 56 + 71.5 = 127.5.
  auto x = [&](std::size_t i) { return left + step * (static_cast<double>(i) + 0.5); };
  // SVG counts y downward, so the scale is turned over: `hi` lies at 22 and `lo` at 182.
  auto y = [&](double v) { return top + (hi - v) / (hi - lo) * (height - top - bottom); };

  std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100%\" viewBox=\"0 0 " + Num(width) + " " +
                    Num(height) + "\" role=\"img\" aria-label=\"" + HtmlText(title) + "\">\n";
  svg +=
      "<text x=\"" + Num(left) + "\" y=\"14\" font-size=\"12\" font-weight=\"bold\">" + HtmlText(title) + "</text>\n";
  // The limits: a shaded band where both sides are known, dashed lines otherwise.
  for (std::size_t i = 0; i < n; ++i) {
    const double x0 = x(i) - step / 2, x1 = x(i) + step / 2;
    // The limit lists may be shorter than the categories; a column past their end has no limit.
    const std::optional<double> l = i < lows.size() ? lows[i] : std::nullopt;
    const std::optional<double> h = i < highs.size() ? highs[i] : std::nullopt;
    // The band that passes: between the limits, or from the one limit to
    // the edge of the plot on its passing side.
    if (l || h) {
      const double y_top = h ? y(*h) : top, y_bottom = l ? y(*l) : height - bottom;
      svg += "<rect class=\"band\" x=\"" + Num(x0) + "\" y=\"" + Num(y_top) + "\" width=\"" + Num(step) +
             "\" height=\"" + Num(y_bottom - y_top) + "\" fill=\"#ddd\" stroke=\"none\"/>\n";
    }
    for (const auto& limit : {l, h})
      if (limit)
        svg += "<line x1=\"" + Num(x0) + "\" x2=\"" + Num(x1) + "\" y1=\"" + Num(y(*limit)) + "\" y2=\"" +
               Num(y(*limit)) + "\" stroke=\"#000\" stroke-width=\"1\" stroke-dasharray=\"4 2\"/>\n";
  }
  // Axes, ticks at the ends and at zero where it is in range.
  svg += "<line x1=\"" + Num(left) + "\" x2=\"" + Num(left) + "\" y1=\"" + Num(top) + "\" y2=\"" +
         Num(height - bottom) + "\" stroke=\"#000\"/>\n";
  // With the padding taken off again, the two end ticks stand at the smallest and the largest
  // value, not at the edges of the plot.
  std::vector<double> ticks = {lo + pad, hi - pad};
  if (lo < 0 && hi > 0) ticks.push_back(0);
  for (double t : ticks) {
    // The label is rounded to three decimals, so that adding and taking off the padding leaves no
    // stray digits in it. The 4 units added to y bring the text level with its tick line.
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
    // Spreads the series evenly about the middle of the column, 8 units apart: two series lie at
    // -4 and +4, and a single one stays at 0.
    const double offset = (static_cast<double>(s) - (static_cast<double>(series.size()) - 1) / 2) * 8;
    for (std::size_t i = 0; i < series[s].values.size() && i < n; ++i) {
      // Such a reading did not count for the range either, so it has no place on the scale and
      // gets no mark.
      if (!series[s].values[i] || !std::isfinite(*series[s].values[i])) continue;
      const double px = x(i) + offset, py = y(*series[s].values[i]);
      if (series[s].square)
        svg += "<rect x=\"" + Num(px - 3.5) + "\" y=\"" + Num(py - 3.5) +
               "\" width=\"7\" height=\"7\" fill=\"#fff\" stroke=\"#000\" stroke-width=\"1.5\"/>\n";
      else
        svg += "<circle cx=\"" + Num(px) + "\" cy=\"" + Num(py) + "\" r=\"3.5\" fill=\"#000\"/>\n";
    }
  }
  svg += Legend(series, width - right - 10);
  svg += "<text x=\"" + Num(left) + "\" y=\"" + Num(height - 6) +
         "\" font-size=\"9\">dashed: the limits; shaded: the band that passes</text>\n";
  return svg + "</svg>\n";
}

// The measurements of an attempt named `name`, by setting (in order of
// first appearance) and channel.
struct Grid {
  // Kept beside the map because the map sorts by text, which would put "10 mV/div" before "2
  // mV/div".
  std::vector<std::string> settings;
  // The pointers lead into the attempt's own measurements, so a Grid is good only while that
  // attempt exists and its list is unchanged.
  std::map<std::pair<std::string, int>, const Measurement*> cells;
};

// The measurements of a plot: those named `name`, or those in `unit`.
Grid GridOf(const Attempt& a, const std::string& name, const std::string& unit) {
  Grid g;
  for (const Measurement& m : a.measurements) {
    // An empty `name` or `unit` sets no condition; when both are given, a measurement has to match
    // both.
    if (!name.empty() && m.name != name) continue;
    if (!unit.empty() && m.unit != unit) continue;
    if (std::find(g.settings.begin(), g.settings.end(), m.setting) == g.settings.end()) g.settings.push_back(m.setting);
    // A later measurement with the same setting and channel takes the place of the earlier one, so
    // the last one is plotted.
    g.cells[{m.setting, m.channel}] = &m;
  }
  return g;
}

// The plot of a check, for the checks where one helps.
std::string PlotOf(const Attempt& a) {
  // For vertical accuracy the name is needed, as that check records both a reading in V and an
  // error in % for each channel and setting. The other two leave `name` empty and choose by unit
  // alone.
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
  // The order matters: the loop below puts channel 1 into index 0 and channel 2 into index 1.
  std::vector<Series> series = {{"CH1", false, {}}, {"CH2", true, {}}};
  std::vector<std::optional<double>> lows, highs;
  for (const std::string& setting : g.settings) {
    std::optional<double> low, high;
    for (int ch = 1; ch <= 2; ++ch) {
      auto found = g.cells.find({setting, ch});
      const Measurement* m = found == g.cells.end() ? nullptr : found->second;
      // A channel without a measurement at this setting still adds an empty entry, which keeps
      // both series in step with the categories.
      series[static_cast<std::size_t>(ch - 1)].values.push_back(m ? m->value : std::nullopt);
      // A column has one pair of limits for both channels; where both carry a limit, that of
      // channel 2 is drawn.
      if (m && m->low) low = m->low;
      if (m && m->high) high = m->high;
    }
    lows.push_back(low);
    highs.push_back(high);
  }
  std::vector<std::string> categories = g.settings;
  // The settings without their common "/div", so that eleven fit side by side.
  for (std::string& c : categories) {
    // "2 mV/div" becomes "2 mV". The size test leaves a setting that is nothing but "/div" as it
    // is, so that its label does not end up empty.
    if (c.size() > 4 && c.compare(c.size() - 4, 4, "/div") == 0) c.erase(c.size() - 4);
    if (c.empty()) c = "-";
  }
  return Plot(title, categories, series, lows, highs, unit);
}

// Escapes the head but writes `value` as it comes, so the caller escapes any record text in it
// beforehand. Escaping here too would print the entities instead of the characters.
void Row(std::ostream& out, const std::string& head, const std::string& value) {
  out << "<tr><th>" << HtmlText(head) << "</th><td>" << value << "</td></tr>\n";
}

// Every standard that the run's checks used, once each, in order.
std::string StandardsText(const Run& run) {
  // The set drops repeats and sorts by text, so the standards come out in alphabetical order and
  // not in the order of their use.
  std::set<std::string> standards;
  for (const Attempt& a : run.attempts) {
    std::size_t start = 0;
    while (start < a.standards.size()) {
      std::size_t comma = a.standards.find(',', start);
      std::string s = a.standards.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // An entry of blanks alone makes the search return npos, and erasing npos characters empties
      // it; the test on the next line then drops it, as it drops the gap between two commas.
      s.erase(0, s.find_first_not_of(' '));
      if (!s.empty()) standards.insert(s);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::string text;
  for (const std::string& s : standards) text += (text.empty() ? "" : ", ") + s;
  return text;
}

}  // namespace

// Returns the image file as a data address in base64, so that the page needs no second file.
// Throws StationFileError for an ending it does not know, a file that does not open, or one that
// is too large.
std::string LogoData(const std::string& path) {
  auto ends = [&](const char* end) {
    const std::string e = end;
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  const char* type = ends(".png") || ends(".PNG")   ? "image/png"
                     : ends(".jpg") || ends(".jpeg") ? "image/jpeg"
                     : ends(".svg")                  ? "image/svg+xml"
                                                     : nullptr;
  if (!type) throw StationFileError(path + ": a logo is a .png, .jpg or .svg file");
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A file that could not be opened has its fail bit set without having reached an end, and is
  // caught here.
  if (!in.eof() && !in) throw StationFileError(path + ": the logo cannot be read");
  // The limit is 1048576 bytes; a file of exactly that size still passes.
  if (bytes.size() > (1u << 20)) throw StationFileError(path + ": a logo may be at most 1 MiB");
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text = std::string("data:") + type + ";base64,";
  // Three bytes make 24 bits, written as four digits of six bits. A last group that is short is
  // filled up with "=": the single byte "K" (0x4B) gives the values 18 and 48, and so "Sw==".
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Without the cast a byte from 0x80 up could be negative as a char, and its sign would fill
    // the bits above it.
    unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
    text += digits[(v >> 18) & 63];
    text += digits[(v >> 12) & 63];
    text += i + 1 < bytes.size() ? digits[(v >> 6) & 63] : '=';
    text += i + 2 < bytes.size() ? digits[v & 63] : '=';
  }
  return text;
}

// Goes through the text once, character by character, so the "&" of an entity just written is not
// escaped again. Both kinds of quote are replaced as well, because the result also stands in
// attribute values such as the plot's label and the logo's source.
std::string HtmlText(const std::string& text) {
  // Control bytes (C0, DEL, C1) and bytes that are no UTF-8 shown as
  // escapes first, as on a terminal: a report is printed and read, and such
  // a byte would be invisible there or break the page.
  std::string safe;
  for (char c : platform::VisibleText(text, std::string::npos)) {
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
        // Bytes of longer UTF-8 characters come through here unchanged; none of them can equal one
        // of the five ASCII characters above.
        safe += c;
    }
  }
  return safe;
}

namespace {

// The checks by name, as words for a reader (the menu's labels are
// hyphenated to fit the oscilloscope's bezel labels).
std::string CheckName(const Attempt& a) {
  static const std::map<std::string, std::string> names = {
      {"attenuator", "Attenuator compensation"},
      {"position-effect", "Position effect"},
      {"sample-skew", "Sample skew"},
      {"ccd-charge-transfer", "CCD charge transfer"},
      {"ccd-linearity", "CCD linearity"},
      {"vertical-accuracy", "Vertical accuracy"},
      {"common-mode", "Common-mode rejection"},
      {"bandwidth", "Bandwidth"},
      {"timing", "Timing"},
      {"calibrator", "Calibrator"},
      {"a-trigger", "A trigger"},
      {"b-trigger", "B trigger"},
      {"external-trigger", "External triggers"},
  };
  auto found = names.find(a.procedure);
  // A procedure that is not in the table goes by the label recorded with the attempt.
  return found != names.end() ? found->second : a.label;
}

// A recorded time (UTC) as local time with its zone: "2026-12-24 11:00:00 CET".
std::string LocalTime(const std::string& iso) {
  // Set to zero first, because strptime fills in only the fields that its format names.
  std::tm utc{};
  // Only the first 19 characters, date and time to the second, are read, and what follows them is
  // dropped. A text that is too short or does not fit the format is returned as it was recorded.
  if (iso.size() < 19 || !strptime(iso.substr(0, 19).c_str(), "%Y-%m-%dT%H:%M:%S", &utc)) return iso;
  // timegm takes the fields as UTC; mktime would take them as local time and shift the result by
  // the zone's offset.
  const std::time_t when = timegm(&utc);
  std::tm local{};
  // Uses the time zone of the machine that makes the report, so the same run can show other clock
  // times elsewhere.
  localtime_r(&when, &local);
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %Z", &local);
  return text;
}

void WriteHeading(const Run& run, const std::string& logo, std::ostream& out) {
  if (!logo.empty()) out << "<img class=\"logo\" alt=\"\" src=\"" << HtmlText(logo) << "\">\n";
  if (!run.centre.empty()) {
    // The first line is the name and the rest the address, whose line breaks the style keeps.
    // Without a line break the search gives npos, and the whole text becomes the name.
    const std::size_t line = run.centre.find('\n');
    out << "<div class=\"centre\"><div class=\"name\">" << HtmlText(run.centre.substr(0, line)) << "</div>";
    if (line != std::string::npos)
      out << "<div class=\"address\">" << HtmlText(run.centre.substr(line + 1)) << "</div>";
    out << "</div>\n";
  }
  // WriteApproval asks the same function, so the certificate number at the top and the approval at
  // the end come from the same annotation.
  if (const Annotation* approval = Approval(run)) {
    out << "<p class=\"certificate\">Certificate " << HtmlText(approval->value) << "</p>\n";
  } else {
    out << "<p class=\"certificate\"><span class=\"draft\">DRAFT: not yet approved, no certificate number</span></p>\n";
  }
}

void WriteSummary(const Run& run, std::ostream& out) {
  std::vector<std::string> failed, unjudged;
  for (const Attempt& a : run.attempts) {
    const Verdict v = StandingVerdict(run, a);
    // Escaped here, so that `joined` can put the names into the page as they are.
    const std::string name =
        HtmlText(CheckName(a)) + (a.verdict == Verdict::None && v != Verdict::None ? " (the operator's verdict)" : "");
    // A check whose reading is missing is listed as failed, so it also turns the overall result to
    // FAIL.
    if (v == Verdict::Fail || v == Verdict::NoReading) failed.push_back(name);
    // Interrupted checks, and others that neither finished nor were left, do not appear in this
    // list.
    if (v == Verdict::None && (a.ending == Ending::Finished || a.ending == Ending::Left)) unjudged.push_back(name);
  }
  auto joined = [](const std::vector<std::string>& names) {
    std::string text;
    for (const std::string& n : names) text += (text.empty() ? "" : ", ") + n;
    return text;
  };
  // A run without a computed pass still counts as passed when one of its checks has a standing
  // pass, for instance by the operator. The failed list is asked before this flag, so it matters
  // only when that list is empty.
  bool passed = run.verdict == Verdict::Pass;
  for (const Attempt& a : run.attempts) passed = passed || StandingVerdict(run, a) == Verdict::Pass;
  std::string result = !failed.empty() ? VerdictCell(Verdict::Fail)
                       : passed        ? VerdictCell(Verdict::Pass)
                                       : std::string("no measured check");
  if (Interrupted(run))
    result += " (the run was interrupted" + (run.end_reason.empty() ? "" : ": " + HtmlText(run.end_reason)) + ")";
  out << "<div class=\"summary\"><p class=\"result\">Overall result: " << result << ", " << ChecksAndAttempts(run)
      << "</p>\n";
  out << "<p>Failed: " << (failed.empty() ? "none" : joined(failed)) << "</p>\n";
  if (!unjudged.empty()) out << "<p>Not judged (no verdict given): " << joined(unjudged) << "</p>\n";
  out << "</div>\n";
}

void WriteStandards(const Run& run, std::ostream& out) {
  if (run.standards_used.empty()) return;
  out << "<h2>Standards</h2>\n<table>\n<tr><th>Type</th><th>Serial</th><th>Calibrated</th><th>Due</th>"
         "<th>Certificate</th><th>State</th></tr>\n";
  // An empty state stands for a standard in date; any other state is shown in the style of a
  // failure.
  for (const StandardUse& u : run.standards_used) {
    out << "<tr><td>" << HtmlText(u.type) << "</td><td>" << HtmlText(u.serial) << "</td><td>" << HtmlText(u.calibrated)
        << "</td><td>" << HtmlText(u.due) << "</td><td>" << HtmlText(u.certificate) << "</td><td>"
        << (u.state.empty() ? std::string("in date") : "<span class=\"fail\">" + HtmlText(u.state) + "</span>")
        << "</td></tr>\n";
  }
  out << "</table>\n";
}

// The page's style for `paper`, with the run in each page's foot.
std::string Styled(const Run& run, const std::string& paper) {
  std::string style = kStyle;
  const std::string size = "size: A4;";
  // Only the exact word "Letter" changes the paper; any other value, an empty one included, keeps
  // A4.
  style.replace(style.find(size), size.size(), paper == "Letter" ? "size: letter;" : "size: A4;");
  std::string foot = "K9XX checkout, " + run.model + " serial " + run.serial + ", run " + run.id.substr(0, 8);
  // A CSS string inside the style element, where markup is not read: every
  // ASCII character but letters, digits and blanks as a CSS escape, so that
  // no quote ends the string and no "<" ends the element; no control characters.
  std::string css;
  for (char c : foot) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) continue;
    // Bytes from 0x80 up are let through, so that letters outside ASCII in a model or serial
    // number stay whole.
    if (byte >= 0x80 || std::isalnum(byte) || c == ' ') {
      css += c;
    } else {
      char escape[8];
      // The blank ends the escape: "-5" becomes "\2d 5", where "\2d5" would be read as one escape
      // for a different character.
      std::snprintf(escape, sizeof escape, "\\%x ", byte);
      css += escape;
    }
  }
  const std::string mark = "@@FOOTER@@";
  style.replace(style.find(mark), mark.size(), css);
  return style;
}

// The procedures' revision as the program named itself: "VERSION 1.33 (DEC 99)".
std::string ProcedureRevision(const Run& run) {
  // Takes what lies between the first opening and the last closing bracket, so brackets nested
  // inside stay in the text. Without such a pair the whole version text is returned.
  const std::size_t open = run.program_version.find('(');
  const std::size_t close = run.program_version.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return run.program_version;
  return run.program_version.substr(open + 1, close - open - 1);
}

void WriteApproval(const Run& run, std::ostream& out) {
  out << "<h2>Approval</h2>\n<table class=\"signatures\">\n";
  // Without an approval the row is printed empty, for a name and date by hand. The signature row
  // below is blank in either case.
  if (const Annotation* approval = Approval(run)) {
    Row(out, "Approved by",
        HtmlText(approval->author) + ", " + HtmlText(LocalTime(approval->at)) +
            (approval->text.empty() ? "" : " (" + HtmlText(approval->text) + ")"));
  } else {
    Row(out, "Approved by (name, date)", "");
  }
  Row(out, "Signature", "");
  Row(out, "Checked by (operator)", HtmlText(run.operator_name));
  out << "</table>\n";
}

}  // namespace

namespace {

// A check's table of values.
void WriteValues(const std::vector<const Measurement*>& values, std::ostream& out) {
  if (values.empty()) return;
  out << "<table class=\"values\">\n<tr><th>Measurement</th><th>Ch</th><th>Setting</th><th>Shown</th><th>Value</th>"
         "<th>Unit</th><th>Low limit</th><th>High limit</th><th>Verdict</th></tr>\n";
  // Channel 0 leaves its cell blank. "Shown" and "Value" stand side by side, because the text on
  // the screen may be rounded where the number is not.
  for (const Measurement* m : values) {
    out << "<tr><td>" << HtmlText(m->name) << "</td><td>" << (m->channel ? std::to_string(m->channel) : "")
        << "</td><td>" << HtmlText(m->setting) << "</td><td class=\"num\">" << HtmlText(m->shown)
        << "</td><td class=\"num\">" << HtmlText(ShortNumber(m->value)) << "</td><td>" << HtmlText(m->unit)
        << "</td><td class=\"num\">" << HtmlText(ShortNumber(m->low)) << "</td><td class=\"num\">"
        << HtmlText(ShortNumber(m->high)) << "</td><td>" << VerdictCell(m->verdict) << "</td></tr>\n";
  }
  out << "</table>\n";
}

// The remarks on a check.
void WriteRemarks(const Run& run, int attempt_seq, std::ostream& out) {
  std::vector<const Annotation*> remarks;
  // Remarks belong to a check by its sequence number in the run, not by its attempt count, so a
  // repeated check keeps its remarks apart.
  for (const Annotation& n : run.annotations)
    if (n.attempt_seq == attempt_seq && n.kind == kRemark) remarks.push_back(&n);
  if (!remarks.empty()) {
    out << "<ul class=\"remarks\">\n";
    for (const Annotation* n : remarks)
      out << "<li>Remark: " << HtmlText(n->text) << " (" << HtmlText(n->author) << ", " << HtmlText(LocalTime(n->at))
          << ")</li>\n";
    out << "</ul>\n";
  }
}

}  // namespace

void WriteReport(const Run& run, std::ostream& out, const ReportLook& look) {
  const std::string unit = run.model.empty() ? "unknown model" : run.model;
  // The policy lets the page use nothing but its inline style and images given as data. A logo
  // therefore has to come as the kind of address that LogoData returns; a plain file path would
  // not be loaded.
  out << "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      << "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'; "
         "img-src data:\">\n"
      << "<title>Checkout report: " << HtmlText(unit) << ", serial " << HtmlText(run.serial) << "</title>\n"
      << "<style>" << Styled(run, look.paper) << "</style>\n</head>\n<body>\n";
  WriteHeading(run, look.logo, out);
  out << "<h1>K9XX checkout report: " << HtmlText(unit) << ", serial " << HtmlText(run.serial) << "</h1>\n";
  if (run.simulated)
    out << "<div class=\"simulated\">SIMULATED RUN: no instrument was checked"
        << (run.sim_faults.empty() ? "" : " (simulated faults: " + HtmlText(run.sim_faults) + ")") << "</div>\n";

  const std::string standards_text = StandardsText(run);

  WriteSummary(run, out);
  out << "<table>\n";
  if (!run.customer.empty()) Row(out, "Customer", HtmlText(run.customer));
  Row(out, "Unit", HtmlText(unit));
  Row(out, "Serial number", HtmlText(run.serial));
  Row(out, "Firmware", HtmlText(run.firmware.empty() ? "(not reported)" : run.firmware));
  Row(out, "Identity reply", HtmlText(run.identity));
  Row(out, "Procedure", "K9XX DSO checkout, procedures " + HtmlText(ProcedureRevision(run)));
  Row(out, "Date",
      HtmlText(LocalTime(run.started)) +
          (run.ended.empty() ? " (did not end)" : " to " + HtmlText(LocalTime(run.ended))));
  // The row appears when at least one of the two is known, and the comma only when both are.
  if (run.temperature || run.humidity)
    Row(out, "Conditions",
        HtmlText((run.temperature ? ShortNumber(run.temperature) + " °C" : "") +
                 (run.temperature && run.humidity ? ", " : "") +
                 (run.humidity ? ShortNumber(run.humidity) + " % relative humidity" : "")));
  Row(out, "Station", HtmlText(run.station));
  Row(out, "Operator", HtmlText(run.operator_name));
  Row(out, "Program", HtmlText(run.program_version) + ", build " + HtmlText(run.build));
  Row(out, "Bus", HtmlText(run.bus) + (run.simulated ? " (simulated)" : ""));
  Row(out, "Standards used", HtmlText(standards_text.empty() ? "none" : standards_text));
  Row(out, "Run", HtmlText(run.id));
  for (const Annotation& n : run.annotations)
    if (n.kind == kAsFoundLink) Row(out, "As found", "run " + HtmlText(n.value) + " (this run: as left after repair)");
  out << "</table>\n";
  WriteStandards(run, out);

  for (const Attempt& a : run.attempts) {
    // As in the CSV export, an attempt still open counts as interrupted, without a change to the
    // record.
    const Ending ending = a.ending == Ending::Open ? Ending::Interrupted : a.ending;
    const Verdict judged = OperatorVerdict(run, a.seq);
    // The computed verdict goes first, then the operator's, marked as such, and with neither the
    // heading says how the check ended.
    const std::string verdict = a.verdict != Verdict::None ? VerdictCell(a.verdict)
                                : judged != Verdict::None  ? VerdictCell(judged) + " by the operator"
                                                           : HtmlText(std::string(EndingName(ending)));
    out << "<div class=\"check\">\n<h2>" << a.seq << ". " << HtmlText(CheckName(a)) << " (" << HtmlText(a.procedure)
        << (a.attempt > 1 ? ", attempt " + std::to_string(a.attempt) : "") << "): " << verdict << "</h2>\n";
    out << "<p class=\"note\">" << HtmlText(LocalTime(a.started)) << " to "
        << HtmlText(a.ended.empty() ? "-" : LocalTime(a.ended)) << "; " << HtmlText(std::string(EndingName(ending)))
        << (a.standards.empty() ? "" : "; standards " + HtmlText(a.standards)) << "</p>\n";
    std::vector<const Measurement*> values, steps;
    // An entry with neither a unit nor a value is a step that the check reached and goes into the
    // numbered list. One with a unit but no value stays in the table, so that a reading that gave
    // no number remains visible there.
    for (const Measurement& m : a.measurements) (m.unit.empty() && !m.value ? steps : values).push_back(&m);
    WriteValues(values, out);
    WriteRemarks(run, a.seq, out);
    if (!steps.empty()) {
      out << "<p>Steps reached:</p>\n<ol>\n";
      for (const Measurement* m : steps)
        out << "<li>" << HtmlText(m->setting.empty() ? m->name : m->setting) << "</li>\n";
      out << "</ol>\n";
    }
    // PlotOf returns empty text for a check without a plot, so nothing but the closing tag is
    // written then.
    out << PlotOf(a) << "</div>\n";
  }
  WriteApproval(run, out);
  out << "<p class=\"note\">Values as the oscilloscope computed them; \"Shown\" is the text on its screen. "
         "Times are local times of the place where this report was made.</p>\n"
      << "</body>\n</html>\n";
}

}  // namespace results
