/*
 * Renders recorded runs as plain text for a terminal: a list with one line for a run, a full view
 * and a short summary. The list uses fixed column widths, so ListLine can format a run without
 * knowing the others. ShowRun and ShowSummary first collect their rows and leave the alignment to
 * WriteTable, which has to see them all to find the widths. The functions keep no state between
 * calls; they return text or write to the stream they are given.
 */
#include "results/text_tables.h"

#include "platform/visible_text.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

namespace results {

// Columns padded to their widest cell, two blanks apart.
void WriteTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent, std::ostream& out) {
  // Rows may differ in length: the list of widths grows to the longest row, and a shorter row
  // simply ends early.
  std::vector<std::size_t> widths;
  for (const auto& row : rows) {
    widths.resize(std::max(widths.size(), row.size()));
    for (std::size_t i = 0; i < row.size(); ++i) widths[i] = std::max(widths[i], row[i].size());
  }
  for (const auto& row : rows) {
    std::string line = indent;
    for (std::size_t i = 0; i < row.size(); ++i) {
      line += row[i];
      // The last cell of a row gets no padding. With a column width of 7, a cell of 4 characters
      // is followed by 5 blanks.
      if (i + 1 < row.size()) line += std::string(widths[i] - row[i].size() + 2, ' ');
    }
    // Removes the blanks left by empty cells at the end. For a line of blanks alone, npos + 1
    // wraps to 0 and the whole line is cleared.
    line.erase(line.find_last_not_of(' ') + 1);
    out << line << '\n';
  }
}

namespace {

std::string Upper(std::string_view verdict) {
  if (verdict == "pass") return "PASS";
  if (verdict == "fail") return "FAIL";
  return std::string(verdict);
}

// The date and time of an ISO stamp as a person reads it: "2026-12-24 11:02".
std::string ShortTime(const std::string& iso) {
  // Minutes end at character 16, so a shorter stamp, such as a bare date, is returned as it is.
  // The character at index 10, the "T", is replaced by a blank.
  if (iso.size() < 16) return iso;
  return iso.substr(0, 10) + " " + iso.substr(11, 5);
}

// A cell of `width` columns with at least one blank after it: a longer
// text is cut and ends with "~", so that columns never run together.
std::string Fixed(const std::string& text, std::size_t width) {
  // `width` must be at least 2, or the subtraction wraps. At width 7, a text of 6 still fits with
  // its blank, while "ABCDEFG" becomes "ABCDE~ ".
  if (text.size() + 1 > width) return text.substr(0, width - 2) + "~ ";
  return text + std::string(width - text.size(), ' ');
}

// The failed checks' procedures, cut to `width` with "~".
std::string FailedNames(const Run& run, std::size_t width) {
  std::string names;
  for (const std::string& n : run.failed_checks) names += (names.empty() ? "" : ",") + n;
  // This is the last column, so no blank is kept after it: at width 40, a longer text becomes 39
  // characters and "~".
  if (names.size() > width) names = names.substr(0, width - 1) + "~";
  return names;
}

}  // namespace

// Without a precision, to_chars gives the shortest text that reads back as the same double, and it
// ignores the locale. Use this where the exact value matters and ShortNumber for people.
std::string NumberText(double value) {
  char text[64];
  auto [end, ec] = std::to_chars(text, text + sizeof text, value);
  return ec == std::errc() ? std::string(text, end) : "";
}

std::string NumberText(const std::optional<double>& value) { return value ? NumberText(*value) : ""; }

// Seven significant digits hide binary rounding: 0.1 + 0.2 shows as "0.3", where NumberText gives
// "0.30000000000000004".
std::string ShortNumber(const std::optional<double>& value) {
  if (!value) return "";
  char text[32];
  std::snprintf(text, sizeof text, "%.7g", *value);
  return text;
}

std::string RunResult(const Run& run) {
  std::string result = run.verdict == Verdict::None ? "-" : Upper(VerdictName(run.verdict));
  if (Interrupted(run)) result += ", interrupted";
  return result;
}

// The spacing repeats by hand the widths that ListLine passes to Fixed (18, 10, 7, 14, 14, 14, 8,
// 10, 32); change both together.
std::string ListHeading() {
  return "DATE (UTC)        RUN       MODEL  SERIAL        STATION       OPERATOR      CHECKS  ATTEMPTS  "
         "RESULT                          FAILED";
}

// CHECKS shows the distinct checks and ATTEMPTS the run's `checks`. The longest pass or fail
// result, "PASS, interrupted (simulated)", has 29 characters and fits its column of 32 uncut.
std::string ListLine(const Run& run) {
  std::string line = Fixed(ShortTime(run.started), 18) + Fixed(run.id.substr(0, 8), 10) + Fixed(run.model, 7) +
         Fixed(run.serial, 14) + Fixed(run.station, 14) + Fixed(run.operator_name, 14) +
         Fixed(std::to_string(run.distinct_checks), 8) + Fixed(std::to_string(run.checks), 10) +
         Fixed(RunResult(run) + (run.simulated ? " (simulated)" : ""), 32) + FailedNames(run, 40);
  line.erase(line.find_last_not_of(' ') + 1);
  return line;
}

namespace {

// " (overdue)" where the run's register had the standard of a check overdue
// or did not hold it; "" otherwise, and for a run without a register.
std::string StandardState(const Run& run, const std::string& type) {
  if (run.standards_used.empty()) return "";
  for (const StandardUse& u : run.standards_used) {
    // The serial is shown in either case and the state when it is not empty: serial 1234 gives "
    // 1234" or " 1234 (overdue)".
    if (u.type == type) return " " + u.serial + (u.state.empty() ? "" : " (" + u.state + ")");
  }
  return " (not in the register)";
}

}  // namespace

std::string AnnotationLine(const Annotation& n) {
  // A kind that none of the tests below knows is still shown, under its own name. `value` holds a
  // verdict, a certificate number or a run id, depending on the kind.
  std::string what = n.kind;
  if (n.kind == kOperatorVerdict) what = "the operator's verdict: " + Upper(n.value);
  if (n.kind == kRemark) what = "remark: " + n.text;
  if (n.kind == kApproval) what = "approved, certificate " + n.value + (n.text.empty() ? "" : ": " + n.text);
  if (n.kind == kAsFoundLink) what = "as left after repair; as found: run " + n.value;
  return what + " (" + n.author + ", " + n.at + ")";
}

// Appends to the rows that ShowRun has begun, so that they share one column width. Details that
// were not recorded get no row.
void AddDetails(const Run& run, std::vector<std::vector<std::string>>& head) {
  if (!run.customer.empty()) head.push_back({"customer", run.customer});
  if (run.temperature || run.humidity) {
    head.push_back({"conditions", (run.temperature ? ShortNumber(run.temperature) + " °C" : "") +
                                      (run.temperature && run.humidity ? ", " : "") +
                                      (run.humidity ? ShortNumber(run.humidity) + " % RH" : "")});
  }
  if (!run.centre.empty()) head.push_back({"centre", run.centre});
  for (const StandardUse& u : run.standards_used) {
    head.push_back({"standard", u.type + " " + u.serial + ", due " + u.due +
                                    (u.state.empty() ? "" : " (" + u.state + ")") +
                                    (u.certificate.empty() ? "" : ", certificate " + u.certificate)});
  }
  for (const Annotation& n : run.annotations) {
    // Sequence 0 marks an entry about the whole run; ShowRun prints the others under the attempt
    // they name.
    if (n.attempt_seq == 0) head.push_back({"entry", AnnotationLine(n)});
  }
}

void ShowRun(const Run& run, std::ostream& out) {
  out << "run " << run.id << (run.simulated ? "  SIMULATED" : "") << "\n";
  std::vector<std::vector<std::string>> head = {
      {"unit", (run.model.empty() ? "(unknown)" : run.model) + ", serial " + run.serial + ", firmware " +
                   (run.firmware.empty() ? "(not reported)" : run.firmware)},
      {"identity", run.identity},
      {"started", run.started + ", ended " + (run.ended.empty() ? std::string("(did not end)") : run.ended)},
      {"station", run.station + ", operator " + run.operator_name},
      {"program", run.program_version + ", build " + run.build},
      {"bus", run.bus + (run.sim_faults.empty() ? "" : ", faults " + run.sim_faults)},
      {"result",
       RunResult(run) + ", " + ChecksAndAttempts(run) + (run.end_reason.empty() ? "" : " (" + run.end_reason + ")")},
  };
  AddDetails(run, head);
  WriteTable(head, "  ", out);
  for (const Attempt& a : run.attempts) {
    // An attempt still open in the record was never ended, so it is shown as interrupted;
    // ShowSummary does the same.
    const Ending ending = a.ending == Ending::Open ? Ending::Interrupted : a.ending;
    // The operator's verdict is printed after the recorded one and does not replace it, so a
    // reader sees both when they differ.
    const Verdict judged = OperatorVerdict(run, a.seq);
    out << "\n"
        << a.seq << ". " << a.label << " (" << a.procedure << ", attempt " << a.attempt << "): " << EndingName(ending)
        << (a.verdict == Verdict::None ? "" : ", " + Upper(VerdictName(a.verdict)))
        << (judged == Verdict::None ? "" : ", " + Upper(VerdictName(judged)) + " by the operator")
        << (a.standards.empty() ? "" : "; standards " + a.standards + StandardState(run, a.standards)) << "\n";
    for (const Annotation& n : run.annotations) {
      if (n.attempt_seq == a.seq) out << "   " << AnnotationLine(n) << "\n";
    }
    std::vector<std::vector<std::string>> rows = {
        {"measurement", "ch", "setting", "shown", "value", "unit", "low", "high", "verdict"}};
    for (const Measurement& m : a.measurements) {
      // A step of a guided check has no value: a line of its own.
      if (!m.value && m.unit.empty()) {
        // Steps are written at once while measured rows wait for WriteTable, so an attempt's steps
        // come before its table even if they were recorded between measurements.
        out << "   - " << (m.setting.empty() ? m.name : m.setting) << "\n";
        continue;
      }
      // Channel 0 stands for no channel and leaves the cell blank.
      rows.push_back({m.name, m.channel ? std::to_string(m.channel) : "", m.setting, m.shown, ShortNumber(m.value),
                      m.unit, ShortNumber(m.low), ShortNumber(m.high), Upper(VerdictName(m.verdict))});
    }
    // The first row is the heading; an attempt with nothing but steps, or with no measurements,
    // gets no table.
    if (rows.size() > 1) WriteTable(rows, "   ", out);
  }
}

void ShowSummary(const Run& run, std::ostream& out) {
  std::vector<std::vector<std::string>> rows = {{"#", "check", "attempt", "ended", "verdict"}};
  for (const Attempt& a : run.attempts) {
    const Ending ending = a.ending == Ending::Open ? Ending::Interrupted : a.ending;
    rows.push_back({std::to_string(a.seq), a.label, std::to_string(a.attempt), std::string(EndingName(ending)),
                    a.verdict == Verdict::None ? "-" : Upper(VerdictName(a.verdict))});
  }
  // The model comes from the instrument's reply: shown safely on a terminal.
  out << "record " << run.id << ": " << platform::VisibleText(run.model, std::string::npos) << ", serial "
      << platform::VisibleText(run.serial, std::string::npos) << ", " << RunResult(run) << "\n";
  WriteTable(rows, "  ", out);
}

}  // namespace results
