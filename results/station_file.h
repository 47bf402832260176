#pragma once
// The station file: who the service centre is, what this station is called,
// the paper its reports print on, and the register of the standards on its
// bench (serial, last calibration, due date, certificate), so that every
// run records which standard each check used and whether it was in date.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/problem.h"

namespace results {

struct Standard {
  // As the checks name it: "AC 740", "LV 215", "LV 260".
  std::string type;
  std::string serial;
  // ISO dates, "2026-06-01"; calibrated may be "".
  std::string calibrated;
  std::string due;
  std::string certificate;
};

struct StationFile {
  // The file it was read from; "" when there is none.
  std::string path;
  std::string centre_name;
  std::string centre_address;
  // An image for the report's heading, as an absolute path; "" for none.
  std::string logo;
  std::string station;
  // "A4" or "Letter"; "" to take the locale's.
  std::string paper;
  std::vector<Standard> standards;
};

// A file that cannot be used: "FILE:LINE: reason", or "FILE: reason".
struct StationFileError : platform::Problem {
  using platform::Problem::Problem;
};

// The types of standard that the checks name.
const std::vector<std::string>& KnownStandardTypes();

// Reads and checks a station file; throws StationFileError.
StationFile ReadStationFile(const std::string& path);

// $XDG_CONFIG_HOME/k9xx-checkout/station.toml, else ~/.config/...
std::string DefaultStationPath();

enum class StandardState { InDate, Overdue, Unknown };

// The standard of a type in the register, if any.
const Standard* FindStandard(const StationFile& station, std::string_view type);
// A standard is overdue on the day after its due date.
StandardState StateOn(const StationFile& station, std::string_view type, std::string_view today);
// "overdue", "unknown", "" for a standard in date.
std::string_view StateName(StandardState state);

// The paper that the locale prints on: Letter in the United States and
// Canada (LC_PAPER, else LC_ALL or LANG), A4 elsewhere.
std::string LocalePaper();

}  // namespace results
