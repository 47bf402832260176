#include "app/station.h"

#include <sys/stat.h>

#include <ctime>
#include <optional>

#include "platform/comma_list.h"
#include "platform/problem.h"

namespace app {

namespace {

std::optional<results::StationFile> station;

}  // namespace

void LoadStation(const Options& options, bool keeps_record) {
  station.reset();
  std::string path = options.station_file;
  if (path.empty()) {
    struct stat st {};
    const std::string fallback = results::DefaultStationPath();
    if (!keeps_record || stat(fallback.c_str(), &st) != 0) return;
    path = fallback;
  }
  try {
    station = results::ReadStationFile(path);
  } catch (const results::StationFileError& e) {
    throw platform::Problem(std::string("the station file ") + e.what());
  }
}

const results::StationFile* Station() { return station ? &*station : nullptr; }

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &local);
  return text;
}

std::vector<results::StandardUse> StandardsOnRecord(const results::StationFile& file, const std::string& today) {
  std::vector<results::StandardUse> uses;
  for (const results::Standard& s : file.standards) {
    uses.push_back({s.type, s.serial, s.calibrated, s.due, s.certificate,
                    std::string(results::StateName(results::StateOn(file, s.type, today)))});
  }
  return uses;
}

std::string StandardWarning(const results::StationFile& file, const std::string& standards, const std::string& today) {
  std::string warning;
  for (std::string type : platform::SplitCommas(standards)) {
    type.erase(0, type.find_first_not_of(' '));
    const results::Standard* s = results::FindStandard(file, type);
    std::string said;
    if (!s) {
      said = type + " is not in the station's register";
    } else if (results::StateOn(file, type, today) == results::StandardState::Overdue) {
      said = type + " " + s->serial + " was due for calibration on " + s->due;
    }
    if (!said.empty()) warning += (warning.empty() ? "" : "; ") + said;
  }
  return warning.empty() ? "" : "NOTE: " + warning + " (the record marks it)";
}

}  // namespace app
