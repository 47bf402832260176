#pragma once
// The portmapper's calls (program 100000 version 2 over TCP port 111) that
// VXI-11 peers need: a client asks for the core channel's port, a server
// registers it.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/vxi11_protocol.h"

namespace platform {

// The TCP port of `program`/`version` at `host`; nothing when the portmapper
// cannot be reached or the program is not registered (port 0).
std::optional<uint16_t> PortmapperGetPort(const std::string& host, uint32_t program, uint32_t version,
                                          double timeout, uint16_t portmapper_port = vxi11::kPortmapperPort);
// Registers (or with port 0 unregisters) a TCP program at the local
// portmapper; true when it agreed.
bool PortmapperSet(uint32_t program, uint32_t version, uint16_t port, double timeout,
                   uint16_t portmapper_port = vxi11::kPortmapperPort);

}  // namespace platform
