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
// cannot be reached or the program is not registered (port 0), with `why`
// (when given) saying which.
std::optional<uint16_t> PortmapperGetPort(const std::string& host, uint32_t program, uint32_t version, double timeout,
                                          uint16_t portmapper_port = vxi11::kPortmapperPort,
                                          std::string* why = nullptr);
// Registers (or with port 0 unregisters) a TCP program at the local
// portmapper; true when it agreed.
bool PortmapperSet(uint32_t program, uint32_t version, uint16_t port, double timeout,
                   uint16_t portmapper_port = vxi11::kPortmapperPort);

// Does a server of `program`/`version` answer a NULL call at host:port?
bool AnswersNullCall(const std::string& host, uint16_t port, uint32_t program, uint32_t version, double timeout);

struct Registration {
  enum Outcome { Registered, NoPortmapper, Refused, HeldByAnother } outcome = NoPortmapper;
  // HeldByAnother: the port of the live server registered for the program;
  // Registered: the port of a dead server's entry that was replaced (0: none).
  uint16_t other_port = 0;
};
// Registers a TCP program at the local portmapper. An entry left for the
// program by a server that is gone (its port answers no NULL call) is
// removed first; one of a live server is left alone.
Registration PortmapperRegister(uint32_t program, uint32_t version, uint16_t port, double timeout,
                                uint16_t portmapper_port = vxi11::kPortmapperPort);

}  // namespace platform
