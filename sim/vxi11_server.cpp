#include "sim/vxi11_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "platform/end_program.h"
#include "platform/vxi11_protocol.h"
#include "platform/vxi11_xdr.h"

namespace sim {

namespace {

namespace v = platform::vxi11;
using platform::XdrReader;
using platform::XdrWriter;

// Enough for a bench of test clients; more are turned away, so that no
// peer can make the server hold unbounded buffers.
constexpr std::size_t kMaxConnections = 64;
constexpr std::size_t kMaxHandle = 40;
constexpr std::size_t kMaxDeviceName = 256;

int Listen(const std::string& address, uint16_t port, uint16_t& bound) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1) {
    throw std::runtime_error("cannot listen on " + address + ": not an IPv4 address");
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  int one = 1;
  setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  socklen_t length = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) != 0) {
    close(fd);
    return -1;
  }
  bound = ntohs(a.sin_port);
  return fd;
}

std::string Results(std::initializer_list<uint32_t> words) {
  XdrWriter w;
  for (uint32_t word : words) w.U32(word);
  return w.Take();
}

std::string DeviceError(int32_t error) { return Results({static_cast<uint32_t>(error)}); }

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
  std::string primary = rest.substr(0, comma);
  auto number = [](const std::string& text) -> int {
    if (text.empty() || text.size() > 2 || text.find_first_not_of("0123456789") != std::string::npos) return -1;
    return std::stoi(text);
  };
  int pad = number(primary);
  if (pad < 0 || pad > 30) return std::nullopt;
  if (comma != std::string::npos && (number(rest.substr(comma + 1)) < 0 || number(rest.substr(comma + 1)) > 30)) {
    return std::nullopt;
  }
  return pad;
}

}  // namespace

Vxi11Server::Vxi11Server(Bench& bench, Config config) : bench_(bench), config_(std::move(config)) {
  core_listener_ = Listen(config_.listen, config_.port, core_port_);
  if (core_listener_ < 0) {
    throw std::runtime_error("cannot listen on " + config_.listen + ":" + std::to_string(config_.port) + ": " +
                             std::strerror(errno));
  }
  abort_listener_ = Listen(config_.listen, 0, abort_port_);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (abort_listener_ < 0 || wake_fd_ < 0) {
    throw std::runtime_error(std::string("cannot set up the gateway: ") + std::strerror(errno));
  }
}

Vxi11Server::~Vxi11Server() {
  DropAll();
  for (int fd : {core_listener_, abort_listener_, portmapper_listener_, wake_fd_})
    if (fd >= 0) close(fd);
}

bool Vxi11Server::ServePortmapper(uint16_t port) {
  uint16_t bound = 0;
  if (portmapper_listener_ >= 0) return true;
  portmapper_listener_ = Listen(config_.listen, port, bound);
  return portmapper_listener_ >= 0;
}

void Vxi11Server::Stop() {
  stop_ = true;
  Wake();
}

void Vxi11Server::Wake() {
  uint64_t one = 1;
  [[maybe_unused]] ssize_t n = write(wake_fd_, &one, sizeof one);
}

void Vxi11Server::Watch(int fd, std::function<bool()> ready) {
  watched_fd_ = ready ? fd : -1;
  watched_ready_ = std::move(ready);
}

void Vxi11Server::DropAll() {
  while (!connections_.empty()) Close(connections_.size() - 1);
  links_.clear();
  unread_.clear();
}

void Vxi11Server::Accept(int listener, Channel channel) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) return;
  if (connections_.size() >= kMaxConnections) {
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A client that stops reading must not stall the bench for the others.
  timeval limit{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->channel = channel;
  connection->peer_address = ntohl(peer.sin_addr.s_addr);
  connections_.push_back(std::move(connection));
}

void Vxi11Server::Close(std::size_t index) {
  Connection& c = *connections_[index];
  const int fd = c.fd;
  int interrupt_fd = -1;
  if (c.channel == Channel::Core) {
    for (auto it = links_.begin(); it != links_.end();) it = it->second.owner == fd ? links_.erase(it) : ++it;
    // The interrupt channel goes with the core connection that made it.
    interrupt_fd = c.interrupt_fd;
  } else if (c.channel == Channel::InterruptOut) {
    for (auto& other : connections_)
      if (other->interrupt_fd == fd) other->interrupt_fd = -1;
  }
  close(fd);
  connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(index));
  for (std::size_t i = 0; interrupt_fd >= 0 && i < connections_.size(); ++i) {
    if (connections_[i]->fd == interrupt_fd) {
      close(interrupt_fd);
      connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
}

void Vxi11Server::Receive(std::size_t index) {
  Connection& c = *connections_[index];
  char buffer[65536];
  ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0 || !c.assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
    Close(index);
    return;
  }
  if (c.channel == Channel::InterruptOut) {
    while (c.assembler.Next()) {
    }  // the client's replies to device_intr_srq carry nothing
    return;
  }
  const int fd = c.fd;
  for (;;) {
    // A handler may close connections; find this one again each time.
    std::size_t at = 0;
    while (at < connections_.size() && connections_[at]->fd != fd) ++at;
    if (at == connections_.size()) return;
    Connection& connection = *connections_[at];
    std::optional<std::string> record = connection.assembler.Next();
    if (!record) return;
    std::optional<int32_t> waiting_lid;
    std::string reply = Answer(connection, *record, waiting_lid);
    if (reply.empty() || !platform::SendAll(connection.fd, platform::FrameRecord(reply))) {
      Close(at);
      return;
    }
    if (waiting_lid) {
      if (auto link = links_.find(*waiting_lid); link != links_.end()) BeginWait(link->second);
    }
    SignalRequests();
  }
}

std::string Vxi11Server::Answer(Connection& connection, const std::string& record,
                                std::optional<int32_t>& waiting_lid) {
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
  uint32_t program = connection.channel == Channel::Core         ? v::kCoreProgram
                     : connection.channel == Channel::Abort      ? v::kAbortProgram
                                                                 : v::kPortmapperProgram;
  uint32_t version = connection.channel == Channel::Portmapper ? v::kPortmapperVersion : v::kVersion;
  if (call.program != program) return platform::EncodeReply(call.xid, platform::kProgUnavail);
  if (call.version != version) {
    return platform::EncodeReply(call.xid, platform::kProgMismatch, Results({version, version}));
  }
  if (call.procedure == 0) return platform::EncodeReply(call.xid, platform::kRpcSuccess);
  switch (connection.channel) {
    case Channel::Core:
      return Core(connection, call, waiting_lid);
    case Channel::Abort: {
      XdrReader in(call.args);
      int32_t lid = in.I32();
      if (call.procedure != v::kDeviceAbort) return platform::EncodeReply(call.xid, platform::kProcUnavail);
      if (!in.Ok()) return platform::EncodeReply(call.xid, platform::kGarbageArgs);
      // Calls are answered one at a time, so there is never one to abort.
      return platform::EncodeReply(call.xid, platform::kRpcSuccess,
                                   DeviceError(links_.count(lid) ? v::kNoError : v::kInvalidLink));
    }
    case Channel::Portmapper:
      return PortmapperAnswer(call);
    case Channel::InterruptOut:
      break;
  }
  return "";
}

std::string Vxi11Server::PortmapperAnswer(const platform::RpcCall& call) {
  XdrReader in(call.args);
  uint32_t program = in.U32();
  uint32_t version = in.U32();
  uint32_t protocol = in.U32();
  in.U32();
  if (call.procedure == v::kPortmapperGetPort) {
    if (!in.Ok()) return platform::EncodeReply(call.xid, platform::kGarbageArgs);
    uint32_t port = 0;
    if (version == v::kVersion && protocol == v::kProtocolTcp) {
      if (program == v::kCoreProgram) port = core_port_;
      if (program == v::kAbortProgram) port = abort_port_;
    }
    return platform::EncodeReply(call.xid, platform::kRpcSuccess, Results({port}));
  }
  if (call.procedure == v::kPortmapperSet || call.procedure == v::kPortmapperUnset) {
    // This portmapper knows only the gateway's own programs.
    return platform::EncodeReply(call.xid, platform::kRpcSuccess, Results({0}));
  }
  return platform::EncodeReply(call.xid, platform::kProcUnavail);
}

std::string Vxi11Server::Core(Connection& connection, const platform::RpcCall& call,
                              std::optional<int32_t>& waiting_lid) {
  XdrReader in(call.args);
  XdrWriter out;
  auto reply = [&](const std::string& results) { return platform::EncodeReply(call.xid, platform::kRpcSuccess, results); };
  auto garbage = [&] { return platform::EncodeReply(call.xid, platform::kGarbageArgs); };

  if (call.procedure == v::kCreateLink) {
    in.I32();
    in.Bool();
    in.U32();
    std::string device = in.Opaque(kMaxDeviceName);
    if (!in.Ok()) return garbage();
    std::optional<int> address = LinkAddress(device, config_.interface, bench_.OperatedAddress());
    if (!address) return reply(Results({static_cast<uint32_t>(v::kInvalidAddress), 0, abort_port_, 0}));
    int32_t lid = next_lid_++;
    Link link;
    link.owner = connection.fd;
    link.address = *address;
    links_[lid] = link;
    return reply(Results({v::kNoError, static_cast<uint32_t>(lid), abort_port_, config_.max_recv_size}));
  }
  if (call.procedure == v::kCreateIntrChan) {
    uint32_t host = in.U32();
    uint32_t port = in.U32();
    uint32_t program = in.U32();
    uint32_t version = in.U32();
    uint32_t family = in.U32();
    if (!in.Ok()) return garbage();
    if (!config_.interrupts) return reply(DeviceError(v::kOperationNotSupported));
    if (connection.interrupt_fd >= 0) return reply(DeviceError(v::kChannelAlreadyEstablished));
    // Call back only the host that this connection comes from: a peer must
    // not make the gateway connect to anyone else.
    if (host != connection.peer_address || port == 0 || port > 65535 || program != v::kInterruptProgram ||
        version != v::kVersion || family != 0) {
      return reply(DeviceError(v::kParameterError));
    }
    in_addr a{htonl(host)};
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &a, text, sizeof text);
    int fd = platform::ConnectTcp(text, static_cast<uint16_t>(port), 2);
    if (fd < 0) return reply(DeviceError(v::kChannelNotEstablished));
    if (connections_.size() >= kMaxConnections) {
      close(fd);
      return reply(DeviceError(v::kOutOfResources));
    }
    timeval limit{5, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    auto back = std::make_unique<Connection>();
    back->fd = fd;
    back->channel = Channel::InterruptOut;
    back->assembler = platform::RecordAssembler(4096);
    connection.interrupt_fd = fd;
    connections_.push_back(std::move(back));  // `connection` stays valid: it is owned by pointer
    return reply(DeviceError(v::kNoError));
  }
  if (call.procedure == v::kDestroyIntrChan) {
    if (connection.interrupt_fd < 0) return reply(DeviceError(v::kChannelNotEstablished));
    for (std::size_t i = 0; i < connections_.size(); ++i) {
      if (connections_[i]->fd == connection.interrupt_fd) {
        close(connections_[i]->fd);
        connections_.erase(connections_.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    connection.interrupt_fd = -1;
    return reply(DeviceError(v::kNoError));
  }

  // Every other call names a link first.
  int32_t lid = in.I32();
  auto found = links_.find(lid);
  bool known = in.Ok() && found != links_.end() && found->second.owner == connection.fd;

  switch (call.procedure) {
    case v::kDeviceWrite: {
      in.U32();
      in.U32();
      int32_t flags = in.I32();
      std::string data = in.Opaque(config_.max_recv_size);
      if (!in.Ok()) return garbage();
      if (!known) return reply(Results({v::kInvalidLink, 0}));
      Link& link = found->second;
      if (link.address == 0) return reply(Results({v::kOperationNotSupported, 0}));
      bench_.BusCall();
      if (!bench_.Listener(link.address)) {
        link.pending_write.clear();
        return reply(Results({v::kIoError, 0}));
      }
      link.pending_write += data;
      if (flags & v::kFlagEnd) {
        std::string message;
        message.swap(link.pending_write);
        unread_.erase(link.address);
        bench_.Deliver(link.address, message);
      }
      return reply(Results({v::kNoError, static_cast<uint32_t>(data.size())}));
    }
    case v::kDeviceRead: {
      uint32_t request_size = in.U32();
      uint32_t io_timeout = in.U32();
      in.U32();
      int32_t flags = in.I32();
      uint32_t term_char = in.U32();
      if (!in.Ok()) return garbage();
      if (!known) return reply(Results({v::kInvalidLink, 0, 0}));
      Link& link = found->second;
      if (link.address == 0) return reply(Results({v::kOperationNotSupported, 0, 0}));
      bench_.BusCall();
      Instrument* instrument = bench_.Listener(link.address);
      std::string& pending = unread_[link.address];
      if (instrument && pending.empty()) {
        if (std::optional<std::string> answer = instrument->Reply()) pending = *answer;
      }
      if (pending.empty()) {
        if (io_timeout == v::kNoTimeLimit && !bench_.RealTime()) {
          platform::EndProgram(3, "end of scenario: the program waits with no time limit for bytes from address " +
                                      std::to_string(link.address) + ", which has nothing to send");
        }
        // In real time a read without limit is answered at once rather than
        // holding every other client for ever.
        if (io_timeout != v::kNoTimeLimit) bench_.ReadTimedOut(io_timeout / 1000.0);
        return reply(Results({v::kIoTimeout, 0, 0}));
      }
      std::size_t take = std::min<std::size_t>({pending.size(), request_size, config_.max_recv_size});
      int32_t reason = 0;
      if (flags & v::kFlagTermCharSet) {
        std::size_t at = pending.find(static_cast<char>(term_char & 0xff));
        if (at != std::string::npos && at < take) take = at + 1, reason = v::kReasonChar;
      }
      std::string data = pending.substr(0, take);
      pending.erase(0, take);
      if (pending.empty()) reason |= v::kReasonEnd;
      if (reason == 0) reason = v::kReasonRequestCount;
      out.I32(v::kNoError);
      out.I32(reason);
      out.Opaque(data);
      return reply(out.Take());
    }
    case v::kDeviceReadStb: {
      in.I32();
      in.U32();
      uint32_t io_timeout = in.U32();
      if (!in.Ok()) return garbage();
      if (!known) return reply(Results({v::kInvalidLink, 0}));
      Link& link = found->second;
      if (link.address == 0) return reply(Results({v::kOperationNotSupported, 0}));
      bench_.BusCall();
      // In real time an operation ends when its time is up, also for a
      // client that polls the status byte instead of waiting for an interrupt.
      if (bench_.RealTime()) bench_.WaitService(link.address, 0);
      Instrument* instrument = bench_.Listener(link.address);
      if (!instrument) {
        if (io_timeout != v::kNoTimeLimit) bench_.ReadTimedOut(io_timeout / 1000.0);
        return reply(Results({v::kIoTimeout, 0}));
      }
      return reply(Results({v::kNoError, instrument->SerialPoll()}));
    }
    case v::kDeviceTrigger:
    case v::kDeviceClear:
    case v::kDeviceRemote:
    case v::kDeviceLocal:
    case v::kDeviceLock:
    case v::kDeviceUnlock:
      if (!in.Ok()) return garbage();
      if (!known) return reply(DeviceError(v::kInvalidLink));
      if (call.procedure == v::kDeviceClear) {
        found->second.pending_write.clear();
        unread_.erase(found->second.address);
      }
      return reply(DeviceError(v::kNoError));
    case v::kDeviceEnableSrq: {
      bool enable = in.Bool();
      std::string handle = in.Opaque(kMaxHandle);
      if (!in.Ok()) return garbage();
      if (!known) return reply(DeviceError(v::kInvalidLink));
      Link& link = found->second;
      link.waiting = enable && link.address != 0;
      link.signalled = false;
      link.handle = handle;
      link.wait_limit = -1;
      // Our own client says how long it waits; any other waits without limit.
      if (std::optional<uint32_t> ms = v::WaitHandleLimit(handle); ms && *ms != v::kNoTimeLimit) {
        link.wait_limit = *ms / 1000.0;
      }
      if (link.waiting) waiting_lid = lid;
      return reply(DeviceError(v::kNoError));
    }
    case v::kDeviceDocmd: {
      in.I32();
      in.U32();
      in.U32();
      int32_t command = in.I32();
      in.Bool();
      in.I32();
      std::string data = in.Opaque(config_.max_recv_size);
      if (!in.Ok()) return garbage();
      if (!known) return reply(Results({v::kInvalidLink, 0}));
      bench_.BusCall();
      if (command == v::kDocmdSendIfc) return reply(Results({v::kNoError, 0}));
      if (command == v::kDocmdBusStatus && data.size() == 2) {
        int request = static_cast<uint8_t>(data[1]) | static_cast<uint8_t>(data[0]) << 8;
        int value = 0;
        if (request == 2) {
          for (int a = 1; a <= 30; ++a)
            if (Instrument* i = bench_.Listener(a); i && i->RequestingService()) value = 1;
        } else if (request == 4 || request == 5) {
          value = 1;  // the gateway is system controller and in charge
        }
        out.I32(v::kNoError);
        out.Opaque(std::string{static_cast<char>(value >> 8), static_cast<char>(value & 0xff)});
        return reply(out.Take());
      }
      return reply(Results({v::kOperationNotSupported, 0}));
    }
    case v::kDestroyLink:
      if (!in.Ok()) return garbage();
      if (!known) return reply(DeviceError(v::kInvalidLink));
      links_.erase(found);
      return reply(DeviceError(v::kNoError));
    default:
      return platform::EncodeReply(call.xid, platform::kProcUnavail);
  }
}

void Vxi11Server::BeginWait(Link& link) {
  if (bench_.RealTime()) return;  // CatchUp sees to it as time runs
  bench_.WaitService(link.address, link.wait_limit);
}

void Vxi11Server::CatchUp() {
  for (auto& [lid, link] : links_)
    if (link.waiting && !link.signalled) bench_.WaitService(link.address, 0);
}

int Vxi11Server::NextDue() const {
  if (!bench_.RealTime()) return -1;
  double next = -1;
  for (const auto& [lid, link] : links_) {
    if (!link.waiting || link.signalled) continue;
    Instrument* instrument = bench_.At(link.address);
    std::optional<double> due = instrument ? instrument->OperationDue() : std::nullopt;
    if (due && (next < 0 || *due < next)) next = *due;
  }
  if (next < 0) return -1;
  double left = next - bench_.Time().Now();
  return left <= 0 ? 0 : static_cast<int>(std::ceil(left * 1000));
}

void Vxi11Server::SignalRequests() {
  for (auto& [lid, link] : links_) {
    if (!link.waiting || link.signalled) continue;
    Instrument* instrument = bench_.Listener(link.address);
    if (!instrument || !instrument->RequestingService()) continue;
    for (auto& c : connections_) {
      if (c->fd != link.owner || c->interrupt_fd < 0) continue;
      XdrWriter w;
      w.Opaque(link.handle);
      std::string call = platform::EncodeCall(++c->interrupt_xid, v::kInterruptProgram, v::kVersion,
                                              v::kDeviceIntrSrq, w.Bytes());
      // The reply is read later in the loop: waiting for it here could meet
      // a client that is itself waiting for us.
      platform::SendAll(c->interrupt_fd, platform::FrameRecord(call));
      link.signalled = true;
    }
  }
}

void Vxi11Server::Run() {
  // However the serving ends, the clients see their connections close.
  try {
    Serve();
  } catch (...) {
    DropAll();
    throw;
  }
  DropAll();
}

void Vxi11Server::Serve() {
  while (!stop_) {
    std::vector<pollfd> fds;
    fds.push_back(pollfd{wake_fd_, POLLIN, 0});
    fds.push_back(pollfd{core_listener_, POLLIN, 0});
    fds.push_back(pollfd{abort_listener_, POLLIN, 0});
    fds.push_back(pollfd{portmapper_listener_, POLLIN, 0});
    std::vector<int> serving;
    for (const auto& c : connections_) {
      fds.push_back(pollfd{c->fd, POLLIN, 0});
      serving.push_back(c->fd);
    }
    const std::size_t watched_at = fds.size();
    if (watched_fd_ >= 0) fds.push_back(pollfd{watched_fd_, POLLIN, 0});
    int n = poll(fds.data(), fds.size(), NextDue());
    const bool interrupted = n < 0 && errno == EINTR;
    if (n < 0 && !interrupted) throw std::runtime_error(std::string("the gateway failed: ") + std::strerror(errno));
    if (watched_fd_ >= 0 && (interrupted || fds[watched_at].revents)) {
      if (!watched_ready_()) watched_fd_ = -1;
    }
    if (fds[0].revents) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(wake_fd_, &count, sizeof count);
      if (stop_) break;
      bench_.BusCall();  // a person's action takes effect
    }
    if (fds[1].revents) Accept(core_listener_, Channel::Core);
    if (fds[2].revents) Accept(abort_listener_, Channel::Abort);
    if (portmapper_listener_ >= 0 && fds[3].revents) Accept(portmapper_listener_, Channel::Portmapper);
    for (std::size_t i = 0; i < serving.size(); ++i) {
      if (!fds[i + 4].revents) continue;
      for (std::size_t at = 0; at < connections_.size(); ++at) {
        if (connections_[at]->fd == serving[i]) {
          Receive(at);
          break;
        }
      }
    }
    if (bench_.RealTime()) CatchUp();
    SignalRequests();
  }
}

}  // namespace sim
