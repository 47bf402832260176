// The portmapper's procedures for the gateway's own programs: GETPORT and
// DUMP, over TCP and UDP. It keeps no registrations of others.
#include "sim/vxi11_server.h"

namespace sim {

namespace {

namespace v = platform::vxi11;

}  // namespace

// Answer uses this table also when it is given no connection, so a handler listed here must not
// rely on r.connection. A number that is not in it gets kProcUnavail from Dispatch.
const std::vector<Vxi11Server::Procedure>& Vxi11Server::PortmapperProcedures() {
  static const std::vector<Procedure> procedures = {
      {0, &Vxi11Server::Null},
      {v::kPortmapperSet, &Vxi11Server::Refuse},
      {v::kPortmapperUnset, &Vxi11Server::Refuse},
      {v::kPortmapperGetPort, &Vxi11Server::GetPort},
      {v::kPortmapperDump, &Vxi11Server::Dump},
  };
  return procedures;
}

// Port 0 is the portmapper's way to say "not registered", and it stays the answer unless program,
// version and protocol all match: the core program asked for over UDP gives 0.
Vxi11Server::Outcome Vxi11Server::GetPort(Request& r) {
  const uint32_t program = r.in.U32();
  const uint32_t version = r.in.U32();
  const uint32_t protocol = r.in.U32();
  // The port field of the mapping means nothing in a query, but reading it lets Ok() catch
  // arguments cut short.
  r.in.U32();
  if (!r.in.Ok()) return Garbage();
  uint32_t port = 0;
  if (program == v::kPortmapperProgram && version == v::kPortmapperVersion &&
      (protocol == v::kProtocolTcp || protocol == v::kProtocolUdp)) {
    port = portmapper_port_;
  } else if (version == v::kVersion && protocol == v::kProtocolTcp) {
    if (program == v::kCoreProgram) port = core_port_;
    if (program == v::kAbortProgram) port = abort_port_;
  }
  platform::XdrWriter w;
  w.U32(port);
  return Done(w.Take());
}

// The results are an XDR linked list: four entries of 4 + 16 bytes and the closing word make 84
// bytes.
Vxi11Server::Outcome Vxi11Server::Dump(Request& /*r*/) {
  const uint32_t entries[][4] = {
      {v::kPortmapperProgram, v::kPortmapperVersion, v::kProtocolTcp, portmapper_port_},
      {v::kPortmapperProgram, v::kPortmapperVersion, v::kProtocolUdp, portmapper_port_},
      {v::kCoreProgram, v::kVersion, v::kProtocolTcp, core_port_},
      {v::kAbortProgram, v::kVersion, v::kProtocolTcp, abort_port_},
  };
  platform::XdrWriter w;
  for (const auto& entry : entries) {
    w.Bool(true);  // another entry follows
    for (uint32_t word : entry) w.U32(word);
  }
  // Ends the list; without it a client would look for a fifth entry.
  w.Bool(false);
  return Done(w.Take());
}

// This portmapper knows only the gateway's own programs.
Vxi11Server::Outcome Vxi11Server::Refuse(Request& /*r*/) {
  platform::XdrWriter w;
  // A false result, not an RPC error; the arguments go unread, so malformed ones get it too.
  w.Bool(false);
  return Done(w.Take());
}

}  // namespace sim
