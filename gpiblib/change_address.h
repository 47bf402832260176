#pragma once
// Pointing a bound device identifier at another bus address.
#include <cstdint>

namespace gpiblib {

// Moves DEV to NewAddress (1 to 30; 0 asks the operator), checked against
// the address table: an address held by another bound device is refused, one
// where the bus scan found a device is taken, any other only when the
// operator confirms. On return NewAddress is positive when DEV uses it (now
// or already), negative when the address was not changed.
void ChangeAddress(int16_t& DEV, int16_t& NewAddress);

}  // namespace gpiblib
