// The procedures of the core and abort channels, one handler each, looked
// up by number.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>

#include "sim/vxi11_server.h"

namespace sim {

namespace {

namespace v = platform::vxi11;
using platform::XdrWriter;

constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr std::size_t kMaxHandle = 40;
constexpr std::size_t kMaxDeviceName = 256;

std::string Words(std::initializer_list<uint32_t> words) {
  XdrWriter w;
  for (uint32_t word : words) w.U32(word);
  return w.Take();
}

std::string Error(int32_t error) { return Words({static_cast<uint32_t>(error)}); }

// The same results with another error in front.
std::string WithError(std::string results, int32_t error) { return results.replace(0, 4, Error(error)); }

// "gpib0,5" -> 5, "gpib0,5,2" -> 5, "gpib0" -> 0, "inst0" -> the
// oscilloscope; nothing for another interface or an address out of range.
std::optional<int> LinkAddress(const std::string& device, const std::string& interface, int operated) {
  if (device == "inst0") return operated;
  if (device.rfind(interface, 0) != 0) return std::nullopt;
  std::string rest = device.substr(interface.size());
  if (rest.empty()) return 0;
  if (rest[0] != ',') return std::nullopt;
  rest.erase(0, 1);
  std::size_t comma = rest.find(',');
  auto number = [](const std::string& text) -> int {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(text);
  };
  int pad = number(rest.substr(0, comma));
  if (pad < 0 || pad > 30) return std::nullopt;
  if (comma != std::string::npos) {
    int sad = number(rest.substr(comma + 1));
    if (sad < 0 || sad > 30) return std::nullopt;
  }
  return pad;
}

}  // namespace

const std::vector<Vxi11Server::Procedure>& Vxi11Server::CoreProcedures() {
  static const std::vector<Procedure> procedures = {
      {0, &Vxi11Server::Null},
      {v::kCreateLink, &Vxi11Server::CreateLink},
      {v::kDeviceWrite, &Vxi11Server::DeviceWrite},
      {v::kDeviceRead, &Vxi11Server::DeviceRead},
      {v::kDeviceReadStb, &Vxi11Server::DeviceReadStb},
      {v::kDeviceTrigger, &Vxi11Server::DeviceTrigger},
      {v::kDeviceClear, &Vxi11Server::DeviceClear},
      {v::kDeviceRemote, &Vxi11Server::DeviceRemote},
      {v::kDeviceLocal, &Vxi11Server::DeviceLocal},
      {v::kDeviceLock, &Vxi11Server::DeviceLock},
      {v::kDeviceUnlock, &Vxi11Server::DeviceUnlock},
      {v::kDeviceEnableSrq, &Vxi11Server::DeviceEnableSrq},
      {v::kDeviceDocmd, &Vxi11Server::DeviceDocmd},
      {v::kDestroyLink, &Vxi11Server::DestroyLink},
      {v::kCreateIntrChan, &Vxi11Server::CreateIntrChan},
      {v::kDestroyIntrChan, &Vxi11Server::DestroyIntrChan},
  };
  return procedures;
}

const std::vector<Vxi11Server::Procedure>& Vxi11Server::AbortProcedures() {
  static const std::vector<Procedure> procedures = {
      {0, &Vxi11Server::Null},
      {v::kDeviceAbort, &Vxi11Server::DeviceAbort},
  };
  return procedures;
}

std::string Vxi11Server::Answer(Connection* connection, const std::string& record) {
  platform::RpcCall call;
  switch (platform::ParseCall(record, call)) {
    case platform::CallProblem::NotACall:
      return "";  // not RPC at all: the connection is closed
    case platform::CallProblem::Garbage:
      return platform::EncodeReply(call.xid, platform::kGarbageArgs);
    case platform::CallProblem::RpcVersion:
      return platform::EncodeRpcMismatch(call.xid);
    case platform::CallProblem::None:
      break;
  }
  const Channel channel = connection ? connection->channel : Channel::Portmapper;
  const uint32_t program = channel == Channel::Core    ? v::kCoreProgram
                           : channel == Channel::Abort ? v::kAbortProgram
                                                       : v::kPortmapperProgram;
  if (call.program != program) return platform::EncodeReply(call.xid, platform::kProgUnavail);
  // The portmapper speaks rpcbind's versions 2 to 4, the channels version 1.
  const uint32_t low = channel == Channel::Portmapper ? v::kPortmapperVersion : v::kVersion;
  const uint32_t high = channel == Channel::Portmapper ? 4 : v::kVersion;
  if (call.version < low || call.version > high) {
    return platform::EncodeReply(call.xid, platform::kProgMismatch, Words({low, high}));
  }
  if (channel == Channel::Portmapper && call.procedure < std::size(portmapper_calls_[0])) {
    ++portmapper_calls_[call.version - low][call.procedure];
  }
  const std::vector<Procedure>& table = channel == Channel::Core    ? CoreProcedures()
                                        : channel == Channel::Abort ? AbortProcedures()
                                        : call.version == low       ? PortmapperProcedures()
                                                                    : RpcbindProcedures(call.version);
  Outcome outcome = Dispatch(table, call, connection);
  if (outcome.parked) return "";
  return platform::EncodeReply(call.xid, outcome.stat, outcome.results);
}

Vxi11Server::Outcome Vxi11Server::Dispatch(const std::vector<Procedure>& table, const platform::RpcCall& call,
                                           Connection* connection) {
  auto found = std::find_if(table.begin(), table.end(), [&](const Procedure& p) { return p.number == call.procedure; });
  if (found == table.end()) return Outcome{platform::kProcUnavail, "", false};
  Request request{connection, platform::XdrReader(call.args), call.xid, call.procedure};
  return (this->*found->handler)(request);
}

Vxi11Server::Link* Vxi11Server::OwnLink(Request& request, int32_t lid) {
  auto found = links_.find(lid);
  if (found == links_.end() || found->second.owner != request.connection) return nullptr;
  return &found->second;
}

// A lock on an address holds that device; a lock on the interface the whole
// bus, and the interface is free only while no other link holds a lock.
bool Vxi11Server::MayUse(int32_t lid, int address) const {
  if (address == 0) {
    return std::all_of(locks_.begin(), locks_.end(), [&](const auto& lock) { return lock.second == lid; });
  }
  auto free_for = [&](int a) {
    auto held = locks_.find(a);
    return held == locks_.end() || held->second == lid;
  };
  return free_for(0) && free_for(address);
}

double Vxi11Server::Deadline(uint32_t milliseconds) const {
  if (milliseconds == v::kNoTimeLimit) return kNever;
  return network_.Now() + milliseconds / 1000.0;
}

// Runs `operation` once the link may use the device and, for an operation
// on the bus, once the earlier operations at its address have ended: at
// once, or parked until the lock is free (with waitlock, for lock_timeout)
// and, when the operation itself must wait (it gives nothing), until it can
// end, io_timeout passes or the abort channel ends it. `timed_out` is the
// call's results on a time-out; a refused lock and an abort give the same
// with their errors.
Vxi11Server::Outcome Vxi11Server::Guarded(Request& r, int32_t lid, int address, int32_t flags, uint32_t lock_timeout,
                                          uint32_t io_timeout, std::function<std::optional<std::string>()> operation,
                                          std::string timed_out, bool bus_operation) {
  const bool may = MayUse(lid, address);
  std::string locked = WithError(timed_out, v::kDeviceLocked);
  const bool wait_lock = (flags & v::kFlagWaitLock) && lock_timeout != 0;
  if (!may && !wait_lock) return Done(locked);
  if (may && !(bus_operation && AddressBusy(address))) {
    if (std::optional<std::string> results = operation()) return Done(*results);
  }
  // On a virtual bench time runs only while something waits. A wait that
  // no other client can end (none holds a link) ends by its time-out at
  // once; any other waits in real time as it would at a real gateway.
  if (!bench_.RealTime() && Alone(*r.connection)) {
    if (!may && lock_timeout != v::kNoTimeLimit) {
      bench_.ReadTimedOut(lock_timeout / 1000.0);
      return Done(locked);
    }
    if (may && io_timeout != v::kNoTimeLimit) {
      bench_.ReadTimedOut(io_timeout / 1000.0);
      return Done(timed_out);
    }
  }
  Parked parked;
  parked.xid = r.xid;
  parked.lid = lid;
  parked.address = address;
  parked.attempt = std::move(operation);
  parked.operation = bus_operation;
  parked.order = next_order_++;
  parked.needs_lock = !may;
  parked.wait_lock = wait_lock;
  parked.lock_timeout = lock_timeout;
  parked.lock_deadline = may ? kNever : Deadline(lock_timeout);
  parked.io_deadline = Deadline(io_timeout);
  parked.io_limit = io_timeout == v::kNoTimeLimit ? 0 : io_timeout / 1000.0;
  parked.aborted = WithError(timed_out, v::kAbort);
  parked.locked = std::move(locked);
  parked.timed_out = std::move(timed_out);
  r.connection->parked = std::move(parked);
  return Outcome{platform::kRpcSuccess, "", true};
}

int32_t Vxi11Server::NewLink(Connection& owner, int address) {
  int32_t lid = next_lid_++;
  Link link;
  link.owner = &owner;
  link.address = address;
  links_[lid] = link;
  owner.links.insert(lid);
  return lid;
}

void Vxi11Server::ForgetLink(int32_t lid) {
  auto found = links_.find(lid);
  if (found == links_.end()) return;
  std::erase_if(locks_, [&](const auto& lock) { return lock.second == lid; });
  if (auto waiting = waiters_.find(found->second.address); waiting != waiters_.end()) waiting->second.erase(lid);
  if (found->second.owner) found->second.owner->links.erase(lid);
  links_.erase(found);
}

Vxi11Server::Outcome Vxi11Server::Null(Request& /*r*/) { return Done(""); }

Vxi11Server::Outcome Vxi11Server::CreateLink(Request& r) {
  r.in.I32();  // clientId
  const bool lock_device = r.in.Bool();
  const uint32_t lock_timeout = r.in.U32();
  const std::string device = r.in.Opaque(kMaxDeviceName);
  if (!r.in.Ok()) return Garbage();
  const std::string refused = Words({0, 0, abort_port_, 0});
  std::optional<int> address = LinkAddress(device, config_.interface, bench_.OperatedAddress());
  if (!address) return Done(WithError(refused, v::kInvalidAddress));
  if (r.connection->links.size() >= config_.max_links_per_connection) {
    return Done(WithError(refused, v::kOutOfResources));
  }
  Connection* owner = r.connection;
  auto make = [this, owner, at = *address, lock_device]() -> std::optional<std::string> {
    int32_t lid = NewLink(*owner, at);
    if (lock_device) locks_[at] = lid;
    return Words({v::kNoError, static_cast<uint32_t>(lid), abort_port_, config_.max_recv_size});
  };
  if (!lock_device) return Done(*make());
  // With lockDevice the link is made only together with the lock; lid 0 is
  // no link's, so any lock on the device keeps it waiting.
  return Guarded(r, 0, *address, v::kFlagWaitLock, lock_timeout, v::kNoTimeLimit, make, refused, false);
}

Vxi11Server::Outcome Vxi11Server::DeviceWrite(Request& r) {
  const int32_t lid = r.in.I32();
  const uint32_t io_timeout = r.in.U32();
  const uint32_t lock_timeout = r.in.U32();
  const int32_t flags = r.in.I32();
  std::string data = r.in.Opaque(config_.max_recv_size);
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Words({v::kInvalidLink, 0}));
  if (link->address == 0) return Done(Words({v::kOperationNotSupported, 0}));
  bench_.BusCall();
  auto write = [this, lid, flags, data = std::move(data)]() -> std::optional<std::string> {
    Link& l = links_.at(lid);
    if (!port_.Listens(l.address)) {
      l.pending_write.clear();
      return Words({v::kIoError, 0});
    }
    // A gateway's buffer for a message without its end is not endless.
    if (l.pending_write.size() + data.size() > config_.max_pending_write) {
      l.pending_write.clear();
      return Words({v::kOutOfResources, 0});
    }
    l.pending_write += data;
    if (flags & v::kFlagEnd) {
      std::string message;
      message.swap(l.pending_write);
      port_.Deliver(l.address, message);
    }
    return Words({v::kNoError, static_cast<uint32_t>(data.size())});
  };
  return Guarded(r, lid, link->address, flags, lock_timeout, io_timeout, write, Words({v::kIoTimeout, 0}));
}

Vxi11Server::Outcome Vxi11Server::DeviceRead(Request& r) {
  const int32_t lid = r.in.I32();
  const uint32_t request_size = r.in.U32();
  const uint32_t io_timeout = r.in.U32();
  const uint32_t lock_timeout = r.in.U32();
  const int32_t flags = r.in.I32();
  const uint32_t term_char = r.in.U32();
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Words({v::kInvalidLink, 0, 0}));
  if (link->address == 0) return Done(Words({v::kOperationNotSupported, 0, 0}));
  bench_.BusCall();
  auto read = [this, lid, request_size, flags, term_char] { return ReadNow(lid, request_size, flags, term_char); };
  return Guarded(r, lid, link->address, flags, lock_timeout, io_timeout, read, Words({v::kIoTimeout, 0, 0}));
}

// The read's results when the device has something to say; nothing when it has not.
std::optional<std::string> Vxi11Server::ReadNow(int32_t lid, uint32_t request_size, int32_t flags, uint32_t term_char) {
  const int address = links_.at(lid).address;
  const std::string& pending = port_.Unread(address);
  if (pending.empty()) return std::nullopt;
  std::size_t take = std::min<std::size_t>({pending.size(), request_size, config_.max_recv_size});
  int32_t reason = 0;
  if (flags & v::kFlagTermCharSet) {
    std::size_t at = pending.find(static_cast<char>(term_char & 0xff));
    if (at != std::string::npos && at < take) take = at + 1, reason = v::kReasonChar;
  }
  BenchPort::Piece piece = port_.Take(address, take);
  if (piece.end) reason |= v::kReasonEnd;
  if (reason == 0) reason = v::kReasonRequestCount;
  XdrWriter out;
  out.I32(v::kNoError);
  out.I32(reason);
  out.Opaque(piece.bytes);
  return out.Take();
}

Vxi11Server::Outcome Vxi11Server::DeviceReadStb(Request& r) {
  const int32_t lid = r.in.I32();
  const int32_t flags = r.in.I32();
  const uint32_t lock_timeout = r.in.U32();
  const uint32_t io_timeout = r.in.U32();
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Words({v::kInvalidLink, 0}));
  if (link->address == 0) return Done(Words({v::kOperationNotSupported, 0}));
  bench_.BusCall();
  auto poll = [this, address = link->address]() -> std::optional<std::string> {
    // In real time an operation ends when its time is up, also for a
    // client that polls the status byte instead of waiting for an interrupt.
    if (bench_.RealTime()) bench_.WaitService(address, 0);
    Instrument* instrument = bench_.Listener(address);
    if (!instrument) return std::nullopt;
    return Words({v::kNoError, instrument->SerialPoll()});
  };
  return Guarded(r, lid, link->address, flags, lock_timeout, io_timeout, poll, Words({v::kIoTimeout, 0}));
}

Vxi11Server::Outcome Vxi11Server::DeviceTrigger(Request& r) { return Generic(r, &Instrument::GroupExecuteTrigger); }
Vxi11Server::Outcome Vxi11Server::DeviceClear(Request& r) { return Generic(r, &Instrument::DeviceClear); }
Vxi11Server::Outcome Vxi11Server::DeviceRemote(Request& r) { return Generic(r, &Instrument::GoToRemote); }
Vxi11Server::Outcome Vxi11Server::DeviceLocal(Request& r) { return Generic(r, &Instrument::GoToLocal); }

// trigger, clear, remote and local: the bus message to the link's device,
// or to every device when the link is the interface's.
Vxi11Server::Outcome Vxi11Server::Generic(Request& r, void (Instrument::*message)()) {
  const int32_t lid = r.in.I32();
  const int32_t flags = r.in.I32();
  const uint32_t lock_timeout = r.in.U32();
  const uint32_t io_timeout = r.in.U32();
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Error(v::kInvalidLink));
  bench_.BusCall();
  auto send = [this, lid, message]() -> std::optional<std::string> {
    Link& l = links_.at(lid);
    if (message == &Instrument::DeviceClear) {
      l.pending_write.clear();
      if (l.address == 0) {
        port_.ClearAll();
      } else {
        port_.Clear(l.address);
      }
    }
    bool heard = false;
    for (int a = l.address == 0 ? 1 : l.address; a <= (l.address == 0 ? 30 : l.address); ++a) {
      if (Instrument* instrument = bench_.Listener(a)) {
        (instrument->*message)();
        heard = true;
      }
    }
    return Error(heard ? v::kNoError : v::kIoError);
  };
  return Guarded(r, lid, link->address, flags, lock_timeout, io_timeout, send, Error(v::kIoTimeout));
}

Vxi11Server::Outcome Vxi11Server::DeviceLock(Request& r) {
  const int32_t lid = r.in.I32();
  const int32_t flags = r.in.I32();
  const uint32_t lock_timeout = r.in.U32();
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Error(v::kInvalidLink));
  auto take = [this, lid, address = link->address]() -> std::optional<std::string> {
    locks_[address] = lid;
    return Error(v::kNoError);
  };
  return Guarded(r, lid, link->address, flags, lock_timeout, v::kNoTimeLimit, take, Error(v::kIoTimeout), false);
}

Vxi11Server::Outcome Vxi11Server::DeviceUnlock(Request& r) {
  const int32_t lid = r.in.I32();
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Error(v::kInvalidLink));
  auto held = locks_.find(link->address);
  if (held == locks_.end() || held->second != lid) return Done(Error(v::kNoLockHeld));
  locks_.erase(held);  // a call parked for this lock goes on at the end of the turn
  return Done(Error(v::kNoError));
}

Vxi11Server::Outcome Vxi11Server::DeviceEnableSrq(Request& r) {
  const int32_t lid = r.in.I32();
  const bool enable = r.in.Bool();
  std::string handle = r.in.Opaque(kMaxHandle);
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Error(v::kInvalidLink));
  link->srq_enabled = enable && link->address != 0;
  link->wait_limit = -1;
  // Our own client says how long it waits; any other waits without limit.
  if (std::optional<uint32_t> ms = v::WaitHandleLimit(handle); ms && *ms != v::kNoTimeLimit) {
    link->wait_limit = *ms / 1000.0;
  }
  link->handle = std::move(handle);
  std::set<int32_t>& waiting = waiters_[link->address];
  waiting.erase(lid);
  if (link->srq_enabled) {
    waiting.insert(lid);
    begin_wait_ = lid;
  }
  return Done(Error(v::kNoError));
}

Vxi11Server::Outcome Vxi11Server::DeviceDocmd(Request& r) {
  const int32_t lid = r.in.I32();
  const int32_t flags = r.in.I32();
  const uint32_t io_timeout = r.in.U32();
  const uint32_t lock_timeout = r.in.U32();
  const int32_t command = r.in.I32();
  r.in.Bool();  // network_order: our data are 16-bit words in network order either way
  r.in.I32();   // datasize
  std::string data = r.in.Opaque(config_.max_recv_size);
  if (!r.in.Ok()) return Garbage();
  Link* link = OwnLink(r, lid);
  if (!link) return Done(Words({v::kInvalidLink, 0}));
  bench_.BusCall();
  auto run = [this, command, data = std::move(data)]() -> std::optional<std::string> { return Docmd(command, data); };
  return Guarded(r, lid, link->address, flags, lock_timeout, io_timeout, run, Words({v::kIoTimeout, 0}));
}

// The interface commands of a GPIB gateway that the bench has: interface
// clear, remote enable, the gateway's own bus address, and the bus status.
std::string Vxi11Server::Docmd(int32_t command, const std::string& data) {
  auto word = [&] {
    return data.size() == 2 ? static_cast<uint8_t>(data[0]) << 8 | static_cast<uint8_t>(data[1]) : -1;
  };
  auto answer = [](int32_t error, const std::string& out) {
    XdrWriter w;
    w.I32(error);
    w.Opaque(out);
    return w.Take();
  };
  switch (command) {
    case v::kDocmdSendIfc:
      return answer(v::kNoError, "");
    case v::kDocmdRenControl:
      if (word() < 0) return answer(v::kParameterError, "");
      remote_enable_ = word() != 0;
      return answer(v::kNoError, "");
    case v::kDocmdBusAddress:
      if (word() < 0 || word() > 30) return answer(v::kParameterError, "");
      bus_address_ = word();
      return answer(v::kNoError, "");
    case v::kDocmdBusStatus: {
      int value = 0;
      switch (word()) {
        case 1:
          value = remote_enable_;
          break;
        case 2:
          for (int a = 1; a <= 30; ++a)
            if (Instrument* i = bench_.Listener(a); i && i->RequestingService()) value = 1;
          break;
        case 3:
        case 6:
        case 7:
          break;  // NDAC, talker, listener: nothing is in progress between calls
        case 4:
        case 5:
          value = 1;  // the gateway is system controller and in charge
          break;
        case 8:
          value = bus_address_;
          break;
        default:
          return answer(v::kParameterError, "");
      }
      return answer(v::kNoError, std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)});
    }
    case v::kDocmdSimulatedBench:
      // So that a client never records this bench as a real instrument.
      if (!config_.says_simulated) return answer(v::kOperationNotSupported, "");
      return answer(v::kNoError, v::kSimulatedBenchReply);
    default:
      return answer(v::kOperationNotSupported, "");
  }
}

Vxi11Server::Outcome Vxi11Server::DestroyLink(Request& r) {
  const int32_t lid = r.in.I32();
  if (!r.in.Ok()) return Garbage();
  if (!OwnLink(r, lid)) return Done(Error(v::kInvalidLink));
  ForgetLink(lid);
  return Done(Error(v::kNoError));
}

Vxi11Server::Outcome Vxi11Server::CreateIntrChan(Request& r) {
  const uint32_t host = r.in.U32();
  const uint32_t port = r.in.U32();
  const uint32_t program = r.in.U32();
  const uint32_t version = r.in.U32();
  const uint32_t family = r.in.U32();
  if (!r.in.Ok()) return Garbage();
  Connection& core = *r.connection;
  if (!config_.interrupts) return Done(Error(v::kOperationNotSupported));
  if (core.interrupt) return Done(Error(v::kChannelAlreadyEstablished));
  // Call back only the host that this connection comes from: a peer must
  // not make the gateway connect to anyone else.
  if (host != core.peer_address || port == 0 || port > 65535 || program != v::kInterruptProgram ||
      version != v::kVersion || family != 0) {
    return Done(Error(v::kParameterError));
  }
  if (LiveConnections() >= config_.max_connections) return Done(Error(v::kOutOfResources));
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return Done(Error(v::kOutOfResources));
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(host);
  // The connect goes on while the gateway serves; the call waits for it.
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 && errno != EINPROGRESS) {
    close(fd);
    return Done(Error(v::kChannelNotEstablished));
  }
  Connection& back = Add(fd, Channel::InterruptOut, host);
  back.owner = &core;
  back.interrupt_state = InterruptState::Connecting;
  back.connect_deadline = network_.Now() + config_.connect_seconds;
  core.interrupt = &back;
  core.interrupt_state = InterruptState::Connecting;
  Parked parked;
  parked.xid = r.xid;
  parked.attempt = [&core]() -> std::optional<std::string> {
    if (core.interrupt_state == InterruptState::Connecting) return std::nullopt;
    return Error(core.interrupt_state == InterruptState::Up ? v::kNoError : v::kChannelNotEstablished);
  };
  parked.io_deadline = kNever;  // the connect's own limit ends it
  parked.aborted = parked.locked = parked.timed_out = Error(v::kChannelNotEstablished);
  core.parked = std::move(parked);
  return Outcome{platform::kRpcSuccess, "", true};
}

Vxi11Server::Outcome Vxi11Server::DestroyIntrChan(Request& r) {
  Connection& core = *r.connection;
  if (!core.interrupt) return Done(Error(v::kChannelNotEstablished));
  Close(*core.interrupt);
  return Done(Error(v::kNoError));
}

// The abort channel: ends the call in progress on a link at once.
Vxi11Server::Outcome Vxi11Server::DeviceAbort(Request& r) {
  const int32_t lid = r.in.I32();
  if (!r.in.Ok()) return Garbage();
  auto found = links_.find(lid);
  // Only the client's own host may abort its calls.
  if (found == links_.end() || !found->second.owner ||
      found->second.owner->peer_address != r.connection->peer_address) {
    return Done(Error(v::kInvalidLink));
  }
  Connection& owner = *found->second.owner;
  if (owner.parked && owner.parked->lid == lid) Finish(owner, owner.parked->aborted);
  return Done(Error(v::kNoError));
}

}  // namespace sim
