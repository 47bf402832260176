#pragma once
// The sockets the simulated bench's servers listen on: on an IPv4 address
// or a host name, as --listen takes either.
#include <cstdint>
#include <string>

namespace sim {

// A non-blocking socket bound to address:port (a listening one for TCP),
// with the port it got in bound; -1 (errno says why) when it cannot be had.
// The address is an IPv4 one or a host name, whose first IPv4 address it
// takes; throws std::runtime_error ("cannot listen on ADDRESS: ...") for a
// name that has none.
int Bind(const std::string& address, uint16_t port, int type, uint16_t& bound);

}  // namespace sim
