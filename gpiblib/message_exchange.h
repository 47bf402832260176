#pragma once
// Writing a message to a device, reading its reply, and a query that does
// both. Failures are reported on the PC screen, not returned.
#include <cstdint>
#include <string>

namespace gpiblib {

// Writes WRT. A failed write is reported and asks the operator to quit
// (Escape) or go on.
void WriteDevice(int16_t& DEV, const std::string& WRT);
// Reads one reply of at most 255 bytes into RD, without its line end; after
// failed attempts RD is empty.
void ReadDevice(int16_t& DEV, std::string& RD);
// Writes the query WRT and gives the reply ("" when none came).
std::string AskDevice(int16_t& DEV, const std::string& WRT);

}  // namespace gpiblib
