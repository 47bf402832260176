#pragma once
// The check of a device identifier before any driver call.
#include <cstdint>

namespace gpiblib {

// 0 when DEV is above 0. Otherwise reports the undefined identifier and asks:
// Y (Swedish J) gives 1, any other key ends the program.
int16_t DeviceNotDefined(int16_t DEV);

}  // namespace gpiblib
