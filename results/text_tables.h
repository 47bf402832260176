#pragma once
// The record as text for a terminal: the list of runs, a run check by
// check, and the short summary that a scripted checkout ends with.
#include <ostream>
#include <string>

#include "results/record.h"

namespace results {

// The head line of the list, and one run's line under it.
std::string ListHeading();
std::string ListLine(const Run& run);
// "PASS", "FAIL" or "-", with ", interrupted" when the run did not end through QUIT.
std::string RunResult(const Run& run);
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
