#pragma once
// Opening the interface board and device names of the driver configuration,
// and the scan of bus addresses 1 to 30 into the address table.
#include <cstdint>
#include <string>

namespace gpiblib {

// Board = the board's identifier. A board that cannot be found is reported
// and ends the program.
void FindBoard(const std::string& BdName, int16_t& Board);
// DEV = the identifier of the configured name Device. A leading "!" is
// removed from Device and makes a missing name silent (DEV negative);
// otherwise a missing name is reported and ends the program.
void FindDevice(std::string& Device, int16_t& DEV);
// Scans the bus and fills the address table, keeping the bound positions;
// returns once the number of devices meets the expectation (decoded from
// Expect while the table is empty), else reports and asks to retry or quit.
void FindAddress(int16_t Expect);

}  // namespace gpiblib
