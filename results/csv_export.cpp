/*
 * Flattens a run into CSV, where each measurement's row repeats the fields of its run and its
 * check. Header and data go through the same row writer, which quotes each field itself, so
 * callers hand over raw text. The header's names and the row's values are matched by position
 * alone: a column added to one list must be added at the same place in the other.
 */
#include "results/csv_export.h"

#include <vector>

#include "results/text_tables.h"

namespace results {

void WriteCsvRow(const std::vector<std::string>& fields, std::ostream& out) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i) out << ',';
    out << CsvField(fields[i]);
  }
  out << "\r\n";
}

namespace {

// A plain decimal number ("-2.8", "+5", "1e-3"): a spreadsheet reads it as
// the number it is, and it needs no guard.
bool PlainNumber(const std::string& text) {
  std::size_t i = text[0] == '-' || text[0] == '+' ? 1 : 0;
  bool digits = false, point = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      digits = true;
    } else if (c == '.' && !point) {
      point = true;
    } else if ((c == 'e' || c == 'E') && digits) {
      // An exponent needs a digit before it and at least one after it, and nothing may follow its
      // digits: "-1e5" passes, "-e5" and "-1e" do not.
      std::size_t j = i + 1;
      if (j < text.size() && (text[j] == '-' || text[j] == '+')) ++j;
      if (j == text.size()) return false;
      for (; j < text.size(); ++j)
        if (text[j] < '0' || text[j] > '9') return false;
      return true;
    } else {
      return false;
    }
  }
  // A sign or a point alone has no digit and is no number, so "-" gets the apostrophe.
  return digits;
}

}  // namespace

std::string CsvField(const std::string& given) {
  // A cell that a spreadsheet would take for a formula (=, +, -, @, a tab or
  // a carriage return first) gets the usual leading apostrophe, so that it
  // is read as the text it is; numbers stay numbers.
  const bool formula = !given.empty() && std::string("=+-@\t\r").find(given[0]) != std::string::npos;
  // The apostrophe goes on before the test for quotes, so it ends up inside them: =A1,B1 is
  // written as "'=A1,B1".
  const std::string text = formula && !PlainNumber(given) ? "'" + given : given;
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  // Quotes go around the whole field and each quote within it is written twice: 5" wide becomes
  // "5"" wide".
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

void WriteCsvHeader(std::ostream& out) {
  WriteCsvRow({"run_id",
               "run_started",
               "run_ended",
               "interrupted",
               "program_version",
               "build",
               "bus",
               "simulated",
               "sim_faults",
               "station",
               "operator",
               "identity",
               "model",
               "firmware",
               "serial",
               "run_verdict",
               "check_seq",
               "procedure",
               "label",
               "attempt",
               "check_started",
               "check_ended",
               "ending",
               "standards",
               "check_verdict",
               "measurement_seq",
               "name",
               "channel",
               "setting",
               "value",
               "shown",
               "unit",
               "low",
               "high",
               "verdict",
               "reply"},
              out);
}

void WriteCsvRows(const Run& r, std::ostream& out) {
  for (const Attempt& a : r.attempts) {
    // An attempt still open in the record is written as interrupted; the record itself is left as
    // it is.
    const Ending ending = a.ending == Ending::Open ? Ending::Interrupted : a.ending;
    // A check without measurements (not applicable, or one that ended
    // first) has a row of its own with the measurement's fields empty.
    const std::vector<Measurement> none(1);
    // Both sides of the choice are const vectors, so the loop goes over the measurements in place
    // and copies nothing. The single blank entry of `none` makes the loop run once for a check
    // without measurements.
    for (const Measurement& m : a.measurements.empty() ? none : a.measurements) {
      // The blank entry still has a sequence number and a verdict of its own, which would read as
      // data, so both are left out when this is true.
      const bool empty = a.measurements.empty();
      WriteCsvRow({r.id,
                   r.started,
                   r.ended,
                   Interrupted(r) ? "1" : "0",
                   r.program_version,
                   r.build,
                   r.bus,
                   r.simulated ? "1" : "0",
                   r.sim_faults,
                   r.station,
                   r.operator_name,
                   r.identity,
                   r.model,
                   r.firmware,
                   r.serial,
                   std::string(VerdictName(r.verdict)),
                   std::to_string(a.seq),
                   a.procedure,
                   a.label,
                   std::to_string(a.attempt),
                   a.started,
                   a.ended,
                   std::string(EndingName(ending)),
                   a.standards,
                   std::string(VerdictName(a.verdict)),
                   empty ? "" : std::to_string(m.seq),
                   m.name,
                   m.channel ? std::to_string(m.channel) : "",
                   m.setting,
                   NumberText(m.value),
                   m.shown,
                   m.unit,
                   NumberText(m.low),
                   NumberText(m.high),
                   empty ? "" : std::string(VerdictName(m.verdict)),
                   m.reply},
                  out);
    }
  }
}

}  // namespace results
