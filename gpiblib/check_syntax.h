#pragma once
// The check, through the device's status byte, that a message just sent was
// accepted.
#include <cstdint>
#include <string>

namespace gpiblib {

// Gives the device time to flag a rejected command (status byte 97 or 113),
// then polls it; sets SyntaxErrorFlag and reports a rejected command.
void CheckSyntax(int16_t& DEV, const std::string& WRT);

}  // namespace gpiblib
