/*
 * Asks an ONC RPC portmapper over TCP which port serves a program and version, and edits the
 * entries of the one on this machine. Requests to it share one helper that opens a fresh
 * connection, sends a four-word mapping and reads back one word, whose meaning is left to the
 * caller. Registering looks up the current entry, probes its holder with a null call, clears the
 * entry if nobody answers, then sets the new one.
 */
#include "platform/vxi11_portmapper.h"

#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"

namespace platform {

namespace {

// Nothing means no usable reply; 0 is a real answer. `timeout` is given to the connect and again
// to the call, so both together can exceed it.
std::optional<uint32_t> MappingCall(const std::string& host, uint32_t procedure, uint32_t program, uint32_t version,
                                    uint16_t port, double timeout, uint16_t portmapper_port,
                                    std::string* why = nullptr) {
  RpcConnection portmapper;
  if (!portmapper.Open(host, portmapper_port, vxi11::kPortmapperProgram, vxi11::kPortmapperVersion, timeout, why)) {
    return std::nullopt;
  }
  XdrWriter mapping;
  mapping.U32(program);
  mapping.U32(version);
  mapping.U32(vxi11::kProtocolTcp);
  mapping.U32(port);
  RpcConnection::Failure failure;
  std::optional<std::string> results = portmapper.Call(procedure, mapping.Bytes(), timeout, failure);
  if (!results) {
    if (why) *why = failure == RpcConnection::Failure::TimedOut ? "no answer" : "no portmapper answers";
    return std::nullopt;
  }
  XdrReader in(*results);
  uint32_t value = in.U32();
  if (!in.Ok()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint16_t> PortmapperGetPort(const std::string& host, uint32_t program, uint32_t version, double timeout,
                                          uint16_t portmapper_port, std::string* why) {
  std::optional<uint32_t> port =
      MappingCall(host, vxi11::kPortmapperGetPort, program, version, 0, timeout, portmapper_port, why);
  // Zero means not registered. The upper bound keeps the cast below from wrapping: 65537 would
  // become port 1.
  if (port && (*port == 0 || *port > 65535)) {
    if (why) *why = "the portmapper has no entry for the gateway";
    return std::nullopt;
  }
  if (!port) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

// Port 0 removes the entry instead. A refusal and an unreachable portmapper both give false.
bool PortmapperSet(uint32_t program, uint32_t version, uint16_t port, double timeout, uint16_t portmapper_port) {
  uint32_t procedure = port ? vxi11::kPortmapperSet : vxi11::kPortmapperUnset;
  std::optional<uint32_t> agreed =
      MappingCall("127.0.0.1", procedure, program, version, port, timeout, portmapper_port);
  return agreed && *agreed != 0;
}

// By RPC convention procedure 0 does no work, so a successful reply shows a live server.
bool AnswersNullCall(const std::string& host, uint16_t port, uint32_t program, uint32_t version, double timeout) {
  RpcConnection server;
  if (!server.Open(host, port, program, version, timeout)) return false;
  RpcConnection::Failure failure;
  return server.Call(0, "", timeout, failure).has_value();
}

Registration PortmapperRegister(uint32_t program, uint32_t version, uint16_t port, double timeout,
                                uint16_t portmapper_port) {
  Registration r;
  std::optional<uint32_t> held =
      MappingCall("127.0.0.1", vxi11::kPortmapperGetPort, program, version, 0, timeout, portmapper_port);
  if (!held) return r;
  if (*held != 0 && *held <= 65535) {
    // Stays set even when the entry proves stale and is replaced, so check `outcome` first.
    r.other_port = static_cast<uint16_t>(*held);
    if (AnswersNullCall("127.0.0.1", r.other_port, program, version, timeout)) {
      r.outcome = Registration::HeldByAnother;
      return r;
    }
    // A portmapper refuses to set a mapping that already exists. If this removal fails, the set
    // below reports Refused.
    PortmapperSet(program, version, 0, timeout, portmapper_port);
  }
  r.outcome = PortmapperSet(program, version, port, timeout, portmapper_port) ? Registration::Registered
                                                                              : Registration::Refused;
  return r;
}

}  // namespace platform
