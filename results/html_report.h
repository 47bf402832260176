#pragma once
// The report of one run that a customer can be handed: one self-contained
// HTML file (no scripts, nothing from outside), laid out to print on A4 and
// on Letter, with inline SVG plots where a look beats reading.
#include <ostream>
#include <string>

#include "results/record.h"

namespace results {

struct ReportLook {
  // "A4" or "Letter".
  std::string paper = "A4";
  // The centre's logo as a data: address ("" for none).
  std::string logo;
};

void WriteReport(const Run& run, std::ostream& out, const ReportLook& look = {});
// An image file (PNG, JPEG, SVG; at most 1 MiB) as a data: address for the
// page's heading; throws StationFileError naming the file when it cannot be.
std::string LogoData(const std::string& path);
// Text made safe for HTML: & < > " and ' escaped.
std::string HtmlText(const std::string& text);

}  // namespace results
