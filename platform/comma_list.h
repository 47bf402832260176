#pragma once
// Comma-separated lists on the command line, such as a list of faults.
#include <string>
#include <vector>

namespace platform {

// The parts of `text` between commas, empty ones left out.
std::vector<std::string> SplitCommas(const std::string& text);

}  // namespace platform
