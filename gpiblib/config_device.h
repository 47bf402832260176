#pragma once
// Binding a configured device name to one of the found bus addresses by
// asking each unbound address an identity query.
#include <cstdint>
#include <string>

namespace gpiblib {

// Binds Device to the first unbound address whose reply to IDToDevice holds
// IDFromDevice, and records the binding in the address table; DEV is the
// bound identifier, or 0 when nothing was bound. A leading "!" on Device or
// IDFromDevice is removed and makes the matching failure silent. An empty
// Device binds DefaultDevice to the first address found, without a query.
void ConfigDevice(std::string& Device, std::string& IDToDevice, std::string& IDFromDevice, int16_t& DEV);

}  // namespace gpiblib
