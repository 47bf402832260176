// The portmapper of the gateway's own programs, as rpcbind answers it:
// version 2 (GETPORT, DUMP) and versions 3 and 4 (GETADDR, DUMP, GETTIME;
// of version 4 also GETVERSADDR, GETADDRLIST and GETSTAT), over TCP and
// UDP. It keeps no registrations of others.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <ctime>

#include "sim/vxi11_server.h"

namespace sim {

namespace {

namespace v = platform::vxi11;
using platform::XdrWriter;

// rpcbind's procedures of versions 3 and 4.
enum : uint32_t {
  kRpcbSet = 1,
  kRpcbUnset = 2,
  kRpcbGetAddr = 3,
  kRpcbDump = 4,
  kRpcbGetTime = 6,
  kRpcbGetVersAddr = 9,
  kRpcbGetAddrList = 11,
  kRpcbGetStat = 12,
};
// Connection-oriented with orderly release, and connectionless (netconfig's semantics).
constexpr uint32_t kCotsOrd = 3;
constexpr uint32_t kClts = 1;
constexpr std::size_t kMaxText = 256;

const char* Netid(uint32_t protocol) { return protocol == v::kProtocolTcp ? "tcp" : "udp"; }

// "h1.h2.h3.h4.p1.p2": an address and port as rpcbind writes them.
std::string UniversalAddress(uint32_t host, uint16_t port) {
  char text[40];
  std::snprintf(text, sizeof text, "%u.%u.%u.%u.%u.%u", host >> 24, host >> 16 & 0xff, host >> 8 & 0xff, host & 0xff,
                port >> 8, port & 0xff);
  return text;
}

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

const std::vector<Vxi11Server::Procedure>& Vxi11Server::RpcbindProcedures(uint32_t version) {
  static const std::vector<Procedure> three = {
      {0, &Vxi11Server::Null},         {kRpcbSet, &Vxi11Server::Refuse},   {kRpcbUnset, &Vxi11Server::Refuse},
      {kRpcbGetAddr, &Vxi11Server::GetAddr}, {kRpcbDump, &Vxi11Server::RpcbDump}, {kRpcbGetTime, &Vxi11Server::GetTime},
  };
  static const std::vector<Procedure> four = [] {
    std::vector<Procedure> more = three;
    more.push_back({kRpcbGetVersAddr, &Vxi11Server::GetAddr});
    more.push_back({kRpcbGetAddrList, &Vxi11Server::GetAddrList});
    more.push_back({kRpcbGetStat, &Vxi11Server::GetStat});
    return more;
  }();
  return version == 3 ? three : four;
}

std::vector<Vxi11Server::Registration> Vxi11Server::Registrations() const {
  std::vector<Registration> entries;
  for (uint32_t version : {2u, 3u, 4u}) {
    for (uint32_t protocol : {v::kProtocolTcp, v::kProtocolUdp}) {
      entries.push_back({v::kPortmapperProgram, version, protocol, portmapper_port_});
    }
  }
  entries.push_back({v::kCoreProgram, v::kVersion, v::kProtocolTcp, core_port_});
  entries.push_back({v::kAbortProgram, v::kVersion, v::kProtocolTcp, abort_port_});
  return entries;
}

// As rpcbind: the exact version when registered, else any version of the program.
const Vxi11Server::Registration* Vxi11Server::FindRegistration(const std::vector<Registration>& entries,
                                                               uint32_t program, uint32_t version, uint32_t protocol,
                                                               bool exact) const {
  const Registration* any = nullptr;
  for (const Registration& e : entries) {
    if (e.program != program || e.protocol != protocol) continue;
    if (e.version == version) return &e;
    if (!any) any = &e;
  }
  return exact ? nullptr : any;
}

// The address by which the caller reached us: the listen address, or for a
// server on every interface the one of the caller's connection.
uint32_t Vxi11Server::HostAddress(const Request& r) const {
  if (listen_address_ != INADDR_ANY || !r.connection) return listen_address_;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(r.connection->fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return INADDR_LOOPBACK;
  return ntohl(local.sin_addr.s_addr);
}

Vxi11Server::Outcome Vxi11Server::GetPort(Request& r) {
  const uint32_t program = r.in.U32();
  const uint32_t version = r.in.U32();
  const uint32_t protocol = r.in.U32();
  r.in.U32();
  if (!r.in.Ok()) return Garbage();
  const std::vector<Registration> entries = Registrations();
  const Registration* found = FindRegistration(entries, program, version, protocol, false);
  XdrWriter w;
  w.U32(found ? found->port : 0);
  return Done(w.Take());
}

Vxi11Server::Outcome Vxi11Server::Dump(Request& /*r*/) {
  XdrWriter w;
  for (const Registration& e : Registrations()) {
    w.Bool(true);  // another entry follows
    for (uint32_t word : {e.program, e.version, e.protocol, static_cast<uint32_t>(e.port)}) w.U32(word);
  }
  w.Bool(false);
  return Done(w.Take());
}

// This portmapper knows only the gateway's own programs.
Vxi11Server::Outcome Vxi11Server::Refuse(Request& /*r*/) {
  XdrWriter w;
  w.Bool(false);
  return Done(w.Take());
}

// GETADDR (any version, as GETPORT) and GETVERSADDR (that version only):
// the universal address on the netid asked for (or the call's own), or
// nothing.
Vxi11Server::Outcome Vxi11Server::GetAddr(Request& r) {
  const uint32_t program = r.in.U32();
  const uint32_t version = r.in.U32();
  std::string netid = r.in.Opaque(kMaxText);
  r.in.Opaque(kMaxText);  // the address: the caller's hint, unused
  r.in.Opaque(kMaxText);  // the owner
  if (!r.in.Ok()) return Garbage();
  if (netid.empty()) netid = r.connection ? "tcp" : "udp";
  std::string address;
  if (netid == "tcp" || netid == "udp") {
    const std::vector<Registration> entries = Registrations();
    const uint32_t protocol = netid == "tcp" ? v::kProtocolTcp : v::kProtocolUdp;
    const bool exact = r.procedure == kRpcbGetVersAddr;
    if (const Registration* found = FindRegistration(entries, program, version, protocol, exact)) {
      address = UniversalAddress(HostAddress(r), found->port);
    }
  }
  XdrWriter w;
  w.Opaque(address);
  return Done(w.Take());
}

Vxi11Server::Outcome Vxi11Server::RpcbDump(Request& r) {
  const uint32_t host = HostAddress(r);
  XdrWriter w;
  for (const Registration& e : Registrations()) {
    w.Bool(true);
    w.U32(e.program);
    w.U32(e.version);
    w.Opaque(Netid(e.protocol));
    w.Opaque(UniversalAddress(host, e.port));
    w.Opaque("k9xx-sim");
  }
  w.Bool(false);
  return Done(w.Take());
}

Vxi11Server::Outcome Vxi11Server::GetTime(Request& /*r*/) {
  XdrWriter w;
  w.U32(static_cast<uint32_t>(std::time(nullptr)));
  return Done(w.Take());
}

// Every transport of that program and version, with its netconfig description.
Vxi11Server::Outcome Vxi11Server::GetAddrList(Request& r) {
  const uint32_t program = r.in.U32();
  const uint32_t version = r.in.U32();
  r.in.Opaque(kMaxText);
  r.in.Opaque(kMaxText);
  r.in.Opaque(kMaxText);
  if (!r.in.Ok()) return Garbage();
  const uint32_t host = HostAddress(r);
  XdrWriter w;
  for (const Registration& e : Registrations()) {
    if (e.program != program || e.version != version) continue;
    w.Bool(true);
    w.Opaque(UniversalAddress(host, e.port));
    w.Opaque(Netid(e.protocol));
    w.U32(e.protocol == v::kProtocolTcp ? kCotsOrd : kClts);
    w.Opaque("inet");
    w.Opaque(Netid(e.protocol));
  }
  w.Bool(false);
  return Done(w.Take());
}

// The calls counted per version and procedure; no lists of addresses or
// indirect calls (it makes none).
Vxi11Server::Outcome Vxi11Server::GetStat(Request& /*r*/) {
  XdrWriter w;
  for (const auto& counts : portmapper_calls_) {
    for (uint32_t count : counts) w.U32(count);
    w.U32(0);       // SET calls that succeeded
    w.U32(0);       // UNSET calls that succeeded
    w.Bool(false);  // GETADDR statistics
    w.Bool(false);  // CALLIT statistics
  }
  return Done(w.Take());
}

}  // namespace sim
