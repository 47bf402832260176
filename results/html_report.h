#pragma once
// The report of one run that a customer can be handed: one self-contained
// HTML file (no scripts, nothing from outside), laid out to print on A4 and
// on Letter, with inline SVG plots where a look beats reading.
#include <ostream>
#include <string>

#include "results/record.h"

namespace results {

// `paper`: "A4" or "Letter".
void WriteReport(const Run& run, std::ostream& out, const std::string& paper = "A4");
// Text made safe for HTML: & < > " and ' escaped.
std::string HtmlText(const std::string& text);

}  // namespace results
