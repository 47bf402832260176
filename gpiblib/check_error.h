#pragma once
// The report of a driver error on the PC screen.

namespace gpiblib {

// Reads ibsta and iberr: " timeout" for a time-out without ERR, else for ERR
// " GPIB ERROR #", the code, "-" and the code's text.
void CheckError();

}  // namespace gpiblib
