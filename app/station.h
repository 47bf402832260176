#pragma once
// The station file of this run: read once at the start, checked before the
// banner, and asked before each check whether its standards are in date.
#include <string>
#include <vector>

#include "app/options.h"
#include "results/record.h"
#include "results/station_file.h"

namespace app {

// Reads --station FILE, else the default station file where the run keeps a
// record and one is there; throws platform::Problem for a file that cannot
// be used.
void LoadStation(const Options& options, bool keeps_record);
// The station file of the run; none without one.
const results::StationFile* Station();

// Today's date at the station, "2027-01-02".
std::string Today();

// The register as the run records it: each standard with its state today.
std::vector<results::StandardUse> StandardsOnRecord(const results::StationFile& station, const std::string& today);

// One line for the PC's screen before a check whose standards (as the
// record names them: "AC 740", "LV 215, LV 260") are overdue or not in the
// register; "" when all are in date.
std::string StandardWarning(const results::StationFile& station, const std::string& standards,
                            const std::string& today);

}  // namespace app
