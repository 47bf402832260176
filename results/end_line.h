#pragma once
// The one line a recorded checkout ends with on the terminal: which run it
// was, how it came out, and how to get its report.
#include <string>

#include "results/record.h"

namespace results {

// Checks that ended without a verdict: guided checks that the oscilloscope
// does not judge (finished, or left at the oscilloscope). Checks that do
// not apply or were interrupted are not counted.
int UnjudgedChecks(const Run& run);
// Checks without a computed verdict that the operator judged.
int OperatorJudgedChecks(const Run& run);
// Checks that failed, computed or by the operator's verdict.
int FailedChecks(const Run& run);

// "run 3f2a9c1e: FAIL, 1 failed, 5 unjudged of 12 checks; its report:
// k9xx-results report 3f2a9c1e -o report.pdf". `store_option` is the
// --results option the reader needs to find the record ("" for the default).
std::string EndOfRunLine(const Run& run, const std::string& store_option);

}  // namespace results
