/*
 * Gathers the runs of one serial, joins each with its approval and its repair links, and writes
 * them as JSON lines, CSV or a padded table. The listed runs are first put oldest first, then each
 * is loaded again by id for its annotations. All three formats read the same finished entries, so
 * the links must be complete before the first line is written.
 */
#include "resultstool/history.h"

#include <algorithm>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/csv_export.h"
#include "results/record_json.h"
#include "results/text_tables.h"

namespace resultstool {

namespace {

// One run of the history with what its annotations add; an empty text means that there is no such
// entry.
struct Entry {
  results::Run run;
  std::string approval, approved_by, as_found, as_left;
};

std::string Joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& n : names) text += (text.empty() ? "" : ",") + n;
  return text;
}

std::string Result(const results::Run& run) {
  // A failed check decides FAIL whatever the verdict says. The "-" is left for a run that has no
  // failed check but no Pass verdict either.
  std::string result = run.failed_checks.empty() ? (run.verdict == results::Verdict::Pass ? "PASS" : "-") : "FAIL";
  if (results::Interrupted(run)) result += ", interrupted";
  return result;
}

}  // namespace

void WriteHistory(results::Store& store, const std::string& serial, const std::string& format, std::ostream& out) {
  results::RunFilter filter;
  filter.unit = serial;
  std::vector<Entry> entries;
  store.ListRuns(filter, [&](const results::Run& run) { entries.push_back({run, "", "", "", ""}); });
  // ListRuns gives the newest first, and the history is told from the oldest on.
  std::reverse(entries.begin(), entries.end());
  for (Entry& e : entries) {
    std::optional<results::Run> whole = store.LoadRun(e.run.id);
    // A run that no longer loads stays in the history, with its approval and links blank.
    if (!whole) continue;
    for (const results::Annotation& a : whole->annotations) {
      if (a.kind == results::kApproval) e.approval = a.value, e.approved_by = a.author;
      if (a.kind != results::kAsFoundLink) continue;
      e.as_found = a.value;
      // A link is stored only beside the as-left run, so the other direction is filled in here: an
      // entry of run B naming run A sets B's as_found to A and A's as_left to B. If two runs name
      // the same A, the later one stays.
      for (Entry& earlier : entries)
        if (earlier.run.id == a.value) earlier.as_left = e.run.id;
    }
  }
  // Without runs this format writes nothing, while CSV still writes its head row.
  if (format == "json") {
    for (const Entry& e : entries) {
      nlohmann::json j = {{"started", e.run.started},   {"run", e.run.id},           {"result", Result(e.run)},
                          {"failed_checks", e.run.failed_checks}, {"station", e.run.station},
                          {"operator", e.run.operator_name},      {"model", e.run.model},
                          {"serial", e.run.serial},   {"approval", e.approval}, {"approved_by", e.approved_by},
                          {"as_found", e.as_found},   {"as_left", e.as_left}};
      out << results::JsonLine(j) << "\n";
    }
    return;
  }
  if (format == "csv") {
    const std::vector<std::string> head = {"started", "run",      "result",      "failed_checks", "station", "operator",
                                           "model",   "approval", "approved_by", "as_found",      "as_left"};
    results::WriteCsvRow(head, out);
    for (const Entry& e : entries) {
      const std::vector<std::string> row = {e.run.started, e.run.id,     Result(e.run), Joined(e.run.failed_checks),
                                            e.run.station, e.run.operator_name,        e.run.model,
                                            e.approval,    e.approved_by, e.as_found,    e.as_left};
      results::WriteCsvRow(row, out);
    }
    return;
  }
  if (entries.empty()) {
    out << "no runs of serial " << serial << "\n";
    return;
  }
  std::vector<std::vector<std::string>> rows = {
      {"DATE (UTC)", "RUN", "RESULT", "FAILED", "STATION", "OPERATOR", "APPROVAL", "AS FOUND", "AS LEFT"}};
  for (const Entry& e : entries) {
    // A start of 2026-12-24T13:00:05 is cut to 2026-12-24T13:00 and the ids to eight characters. A
    // cut from position 0 is also valid on an empty text, as for a missing link.
    rows.push_back({e.run.started.substr(0, 16), e.run.id.substr(0, 8), Result(e.run), Joined(e.run.failed_checks),
                    e.run.station, e.run.operator_name, e.approval.empty() ? "-" : e.approval + " " + e.approved_by,
                    e.as_found.substr(0, 8), e.as_left.substr(0, 8)});
  }
  // The empty list has returned above, so there is a first entry; it is the oldest run, and its
  // model heads the table.
  out << "unit " << entries.front().run.model << ", serial "
      << entries.front().run.serial << ": " << entries.size() << " run(s)\n";
  results::WriteTable(rows, "  ", out);
}

}  // namespace resultstool
