#pragma once
// Holding the program until a device requests service.
#include <cstdint>

namespace gpiblib {

// Clears the device's queue of old status bytes, then waits without a time
// limit for a service request. A negative DEV stands for -DEV and skips the
// clearing; DEV is left positive.
void WaitForSRQ(int16_t& DEV);
// As WaitForSRQ, but the wait also ends at the device's time limit: TMO (a
// driver time-out code) for this wait when not 0, after which the device is
// set back to Timeout.
void WaitTimeSRQ(int16_t& DEV, int16_t TMO);

}  // namespace gpiblib
