#pragma once
// The record as text for a terminal: the list of runs, a run check by
// check, and the short summary that a scripted checkout ends with.
#include <ostream>
#include <string>
#include <vector>

#include "results/record.h"

namespace results {

// Rows as columns padded to their widest cell, two blanks apart, each line after `indent`.
void WriteTable(const std::vector<std::vector<std::string>>& rows, const std::string& indent, std::ostream& out);
// The head line of the list, and one run's line under it.
std::string ListHeading();
std::string ListLine(const Run& run);
// "PASS", "FAIL" or "-", with ", interrupted" when the run did not end through QUIT.
std::string RunResult(const Run& run);
// An entry beside a run, in words: "approved, certificate K9-2027-00001 (eva, 2027-...)".
std::string AnnotationLine(const Annotation& annotation);
// The rows of a run's head that the station file and the centre add:
// customer, conditions, centre, standards, the run's entries.
void AddDetails(const Run& run, std::vector<std::vector<std::string>>& head);
// A run with its attempts and their measurements, a table per check.
void ShowRun(const Run& run, std::ostream& out);
// One line per check run: number, label, attempt, how it ended, verdict.
void ShowSummary(const Run& run, std::ostream& out);
// A number as its shortest text that reads back as the same double.
std::string NumberText(double value);
std::string NumberText(const std::optional<double>& value);
// A number for a reader: seven significant digits at most.
std::string ShortNumber(const std::optional<double>& value);

}  // namespace results
