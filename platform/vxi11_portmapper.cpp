#include "platform/vxi11_portmapper.h"

#include "platform/vxi11_protocol.h"
#include "platform/vxi11_rpc.h"
#include "platform/vxi11_xdr.h"

namespace platform {

namespace {

std::optional<uint32_t> MappingCall(const std::string& host, uint32_t procedure, uint32_t program, uint32_t version,
                                    uint16_t port, double timeout, uint16_t portmapper_port) {
  RpcConnection portmapper;
  if (!portmapper.Open(host, portmapper_port, vxi11::kPortmapperProgram, vxi11::kPortmapperVersion, timeout)) {
    return std::nullopt;
  }
  XdrWriter mapping;
  mapping.U32(program);
  mapping.U32(version);
  mapping.U32(vxi11::kProtocolTcp);
  mapping.U32(port);
  RpcConnection::Failure failure;
  std::optional<std::string> results = portmapper.Call(procedure, mapping.Bytes(), timeout, failure);
  if (!results) return std::nullopt;
  XdrReader in(*results);
  uint32_t value = in.U32();
  if (!in.Ok()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<uint16_t> PortmapperGetPort(const std::string& host, uint32_t program, uint32_t version,
                                          double timeout, uint16_t portmapper_port) {
  std::optional<uint32_t> port =
      MappingCall(host, vxi11::kPortmapperGetPort, program, version, 0, timeout, portmapper_port);
  if (!port || *port == 0 || *port > 65535) return std::nullopt;
  return static_cast<uint16_t>(*port);
}

bool PortmapperSet(uint32_t program, uint32_t version, uint16_t port, double timeout, uint16_t portmapper_port) {
  uint32_t procedure = port ? vxi11::kPortmapperSet : vxi11::kPortmapperUnset;
  std::optional<uint32_t> agreed = MappingCall("127.0.0.1", procedure, program, version, port, timeout,
                                               portmapper_port);
  return agreed && *agreed != 0;
}

}  // namespace platform
