#include "sim/vxi11_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "sim/listen_socket.h"

namespace sim {

namespace {

namespace v = platform::vxi11;
using platform::XdrWriter;

constexpr double kNever = std::numeric_limits<double>::infinity();
// Records of one connection split off ahead of the call in progress; the
// stream's further bytes wait in the kernel or, at most one read's worth,
// unsplit.
constexpr std::size_t kReadAhead = 4;
// Fragments of one record: clients send one or a few; empty fragments
// without end are a stream that never says anything.
constexpr std::size_t kMaxFragments = 64;

// The epoll tags of the server's own descriptors; a connection's is its address.
enum Tag : uint64_t { kWakeTag, kCoreTag, kAbortTag, kPortmapperTag, kDatagramTag, kWatchedTag, kTags };

int Milliseconds(double seconds) {
  if (seconds <= 0) return 0;
  return static_cast<int>(std::ceil(std::min(seconds, 1e6) * 1000));
}

}  // namespace

Vxi11Server::Vxi11Server(Bench& bench, Config config) : bench_(bench), config_(std::move(config)), port_(bench) {
  core_listener_ = Bind(config_.listen, config_.port, SOCK_STREAM, core_port_);
  if (core_listener_ < 0) {
    throw std::runtime_error("cannot listen on " + config_.listen + ":" + std::to_string(config_.port) + ": " +
                             std::strerror(errno));
  }
  sockaddr_in bound{};
  socklen_t length = sizeof bound;
  getsockname(core_listener_, reinterpret_cast<sockaddr*>(&bound), &length);
  listen_address_ = ntohl(bound.sin_addr.s_addr);
  abort_listener_ = Bind(config_.listen, 0, SOCK_STREAM, abort_port_);
  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  epoll_fd_ = epoll_create1(EPOLL_CLOEXEC);
  spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (abort_listener_ < 0 || wake_fd_ < 0 || epoll_fd_ < 0) {
    throw std::runtime_error(std::string("cannot set up the gateway: ") + std::strerror(errno));
  }
  Register(wake_fd_, kWakeTag);
  Register(core_listener_, kCoreTag);
  Register(abort_listener_, kAbortTag);
}

void Vxi11Server::Register(int fd, uint64_t tag) {
  epoll_event event{};
  event.events = EPOLLIN;
  event.data.u64 = tag;
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
}

Vxi11Server::~Vxi11Server() {
  DropAll();
  for (int fd :
       {core_listener_, abort_listener_, portmapper_listener_, portmapper_datagram_, wake_fd_, spare_fd_, epoll_fd_})
    if (fd >= 0) close(fd);
}

bool Vxi11Server::ServePortmapper(uint16_t port) {
  if (portmapper_listener_ >= 0) return true;
  uint16_t bound = 0;
  portmapper_listener_ = Bind(config_.listen, port, SOCK_STREAM, bound);
  if (portmapper_listener_ < 0) return false;
  portmapper_datagram_ = Bind(config_.listen, bound, SOCK_DGRAM, bound);
  if (portmapper_datagram_ < 0) {
    close(portmapper_listener_);
    portmapper_listener_ = -1;
    return false;
  }
  portmapper_port_ = bound;
  Register(portmapper_listener_, kPortmapperTag);
  Register(portmapper_datagram_, kDatagramTag);
  return true;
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
  if (watched_fd_ >= 0) epoll_ctl(epoll_fd_, EPOLL_CTL_DEL, watched_fd_, nullptr);
  watched_fd_ = ready ? fd : -1;
  watched_ready_ = std::move(ready);
  if (watched_fd_ >= 0) Register(watched_fd_, kWatchedTag);
}

void Vxi11Server::Run() {
  // However the serving ends, the clients see their connections close.
  try {
    while (!stop_) Turn();
  } catch (...) {
    DropAll();
    throw;
  }
  DropAll();
}

void Vxi11Server::DropAll() {
  for (auto& c : connections_) Close(*c);
  Sweep();
  links_.clear();
  locks_.clear();
  waiters_.clear();
  port_.ClearAll();
}

// One wait of the loop and what came of it.
void Vxi11Server::Turn() {
  for (auto& c : connections_) Interest(*c);
  epoll_event events[64];
  int n = epoll_wait(epoll_fd_, events, 64, PollTimeout());
  const bool interrupted = n < 0 && errno == EINTR;
  if (n < 0 && !interrupted) throw std::runtime_error(std::string("the gateway failed: ") + std::strerror(errno));
  bool watched_ready = interrupted;
  for (int i = 0; i < n; ++i) {
    const uint64_t tag = events[i].data.u64;
    if (tag == kWakeTag) {
      uint64_t count = 0;
      [[maybe_unused]] ssize_t r = read(wake_fd_, &count, sizeof count);
      if (stop_) return;
      bench_.BusCall();  // a person's action takes effect
    } else if (tag == kCoreTag) {
      Accept(core_listener_, Channel::Core);
    } else if (tag == kAbortTag) {
      Accept(abort_listener_, Channel::Abort);
    } else if (tag == kPortmapperTag) {
      Accept(portmapper_listener_, Channel::Portmapper);
    } else if (tag == kDatagramTag) {
      ServeDatagram();
    } else if (tag == kWatchedTag) {
      watched_ready = true;
    } else {
      // Closed earlier in this turn: its descriptor may already be another's.
      auto* c = reinterpret_cast<Connection*>(tag);
      if (c->closed) continue;
      if (events[i].events & (EPOLLOUT | EPOLLERR | EPOLLHUP)) Writable(*c);
      if (!c->closed && (events[i].events & (EPOLLIN | EPOLLERR | EPOLLHUP))) Readable(*c);
    }
  }
  if (watched_fd_ >= 0 && watched_ready && !watched_ready_()) Watch(-1, nullptr);
  ExpireTimers();
  if (bench_.RealTime()) CatchUp();
  while (RetryParked()) {
  }
  ServeTurn();
  while (RetryParked()) {
  }
  SignalRequests();
  Sweep();
}

bool Vxi11Server::HasWork(const Connection& c) {
  return !c.closed && !c.parked && c.channel != Channel::InterruptOut && c.assembler.Ready() > 0;
}

void Vxi11Server::ServeTurn() {
  // By index: a call may add a connection (an interrupt channel).
  for (std::size_t i = 0; i < connections_.size(); ++i)
    if (HasWork(*connections_[i])) ServeOne(*connections_[i]);
}

void Vxi11Server::Interest(Connection& c) {
  if (c.closed) return;
  uint32_t events = 0;
  // A call in progress holds back what comes after it, up to a few records.
  if (c.assembler.Ready() < kReadAhead) events |= EPOLLIN;
  // An interrupt channel's connect ends when it can be written to.
  const bool connecting = c.channel == Channel::InterruptOut && c.interrupt_state == InterruptState::Connecting;
  if (!c.output.empty() || connecting) events |= EPOLLOUT;
  if (events == c.watched_events) return;
  epoll_event event{};
  event.events = events;
  event.data.u64 = reinterpret_cast<uint64_t>(&c);
  epoll_ctl(epoll_fd_, EPOLL_CTL_MOD, c.fd, &event);
  c.watched_events = events;
}

int Vxi11Server::PollTimeout() const {
  if (std::any_of(connections_.begin(), connections_.end(), [](const auto& c) { return HasWork(*c); })) return 0;
  double wait = kNever;
  const double net = network_.Now();
  for (const auto& c : connections_) {
    if (c->closed) continue;
    if (c->interrupt_state == InterruptState::Connecting && c->channel == Channel::InterruptOut) {
      wait = std::min(wait, c->connect_deadline - net);
    }
    if (Idle(*c)) wait = std::min(wait, c->last_call + config_.idle_seconds - net);
    if (c->parked) {
      if (c->parked->needs_lock) wait = std::min(wait, c->parked->lock_deadline - net);
      wait = std::min(wait, c->parked->io_deadline - net);
    }
  }
  int due = NextDue();
  if (std::isinf(wait)) return due;
  int ms = Milliseconds(wait);
  return due >= 0 ? std::min(due, ms) : ms;
}

void Vxi11Server::Accept(int listener, Channel channel) {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(listener, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0 && (errno == EMFILE || errno == ENFILE) && spare_fd_ >= 0) {
    // Out of descriptors: take the newcomer with the spare one and turn it
    // away, rather than have the listener ready for ever.
    close(spare_fd_);
    fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return;
  }
  if (fd < 0) return;
  if (!MakeRoom(ntohl(peer.sin_addr.s_addr))) {
    close(fd);
    return;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // What a client leaves untaken stays in our bounded output, not the kernel's.
  int buffer = 64 * 1024;
  setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
  Add(fd, channel, ntohl(peer.sin_addr.s_addr));
}

Vxi11Server::Connection& Vxi11Server::Add(int fd, Channel channel, uint32_t peer) {
  auto connection = std::make_unique<Connection>();
  connection->fd = fd;
  connection->channel = channel;
  connection->peer_address = peer;
  connection->last_call = network_.Now();
  // A record is at most a write of max_recv_size bytes and its headers.
  connection->assembler = platform::RecordAssembler(platform::RecordAssembler::Limits{
      channel == Channel::Core ? config_.max_recv_size + 4096 : 4096, kMaxFragments, kReadAhead});
  epoll_event event{};
  event.events = EPOLLIN | EPOLLOUT;
  event.data.u64 = reinterpret_cast<uint64_t>(connection.get());
  epoll_ctl(epoll_fd_, EPOLL_CTL_ADD, fd, &event);
  connection->watched_events = event.events;
  connections_.push_back(std::move(connection));
  return *connections_.back();
}

// Slots are shared: when all are taken, the connection idle longest that
// holds no link and waits for nothing gives way, so that idle connections
// never shut out a client that wants to work; and one host holds at most
// three quarters of them, its own idle ones giving way beyond that.
bool Vxi11Server::MakeRoom(uint32_t peer) {
  const std::size_t per_peer = std::max<std::size_t>(1, config_.max_connections * 3 / 4);
  std::size_t live = 0, peers = 0;
  Connection* idlest = nullptr;
  Connection* peers_idlest = nullptr;
  for (auto& c : connections_) {
    if (c->closed) continue;
    ++live;
    const bool idle = Idle(*c);
    if (idle && (!idlest || c->last_call < idlest->last_call)) idlest = c.get();
    if (c->peer_address != peer) continue;
    ++peers;
    if (idle && (!peers_idlest || c->last_call < peers_idlest->last_call)) peers_idlest = c.get();
  }
  Connection* gives_way = peers >= per_peer ? peers_idlest : live >= config_.max_connections ? idlest : nullptr;
  if (gives_way) {
    Close(*gives_way);
    return true;
  }
  return peers < per_peer && live < config_.max_connections;
}

std::size_t Vxi11Server::LiveConnections() const {
  return static_cast<std::size_t>(
      std::count_if(connections_.begin(), connections_.end(), [](const auto& c) { return !c->closed; }));
}

void Vxi11Server::Close(Connection& c) {
  if (c.closed) return;
  c.closed = true;
  close(c.fd);
  for (int32_t lid : std::set<int32_t>(c.links)) ForgetLink(lid);
  c.parked.reset();
  // The interrupt channel goes with the core connection that made it.
  if (c.interrupt) {
    c.interrupt->owner = nullptr;
    Close(*c.interrupt);
  }
  if (c.owner) {
    c.owner->interrupt = nullptr;
    c.owner->interrupt_state = InterruptState::None;
  }
}

void Vxi11Server::Sweep() {
  std::erase_if(connections_, [](const std::unique_ptr<Connection>& c) { return c->closed; });
}

void Vxi11Server::Readable(Connection& c) {
  char buffer[65536];
  ssize_t n = recv(c.fd, buffer, sizeof buffer, 0);
  if (n < 0 && (errno == EINTR || errno == EAGAIN)) return;
  if (n <= 0 || !c.assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)))) {
    Close(c);
    return;
  }
  if (c.channel == Channel::InterruptOut) {
    while (c.assembler.Next()) {
    }  // the client's replies to device_intr_srq carry nothing
  }
}

void Vxi11Server::Writable(Connection& c) {
  if (c.channel == Channel::InterruptOut && c.interrupt_state == InterruptState::Connecting) {
    int error = 0;
    socklen_t length = sizeof error;
    if (getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
      Close(c);
      return;
    }
    c.interrupt_state = InterruptState::Up;
    if (c.owner) c.owner->interrupt_state = InterruptState::Up;
  }
  while (!c.output.empty()) {
    ssize_t n = send(c.fd, c.output.data(), c.output.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) return;
    if (n <= 0) {
      Close(c);
      return;
    }
    c.output.erase(0, static_cast<std::size_t>(n));
  }
}

void Vxi11Server::Send(Connection& c, const std::string& record) {
  if (c.closed) return;
  // Output already waiting goes when the socket can take it: no send to try now.
  const bool waiting = !c.output.empty();
  c.output += platform::FrameRecord(record);
  // A client that takes no replies gets no more of them.
  if (c.output.size() > config_.max_output) {
    Close(c);
    return;
  }
  if (!waiting && (c.interrupt_state != InterruptState::Connecting || c.channel != Channel::InterruptOut)) Writable(c);
}

void Vxi11Server::ServeOne(Connection& c) {
  std::optional<std::string> record = c.assembler.Next();
  if (c.assembler.Broken()) {
    Close(c);
    return;
  }
  if (!record) return;
  c.last_call = network_.Now();
  std::string reply = Answer(&c, *record);
  if (c.parked) return;
  if (reply.empty()) {
    Close(c);
    return;
  }
  Send(c, reply);
  BeginWait();
}

void Vxi11Server::Finish(Connection& c, std::string results) {
  const uint32_t xid = c.parked->xid;
  c.parked.reset();
  Send(c, platform::EncodeReply(xid, platform::kRpcSuccess, results));
}

bool Vxi11Server::AddressBusy(int address) const {
  return std::any_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return !c->closed && c->parked && c->parked->operation && c->parked->address == address &&
           !c->parked->needs_lock && MayUse(c->parked->lid, address);
  });
}

bool Vxi11Server::Alone(const Connection& connection) const {
  return std::none_of(connections_.begin(), connections_.end(), [&](const auto& c) {
    return c.get() != &connection && !c->closed && !c->links.empty();
  });
}

// Answers each parked call that can end now; true when one did (which may
// let others end). Of the operations at one address only the earliest that
// may use the device tries.
bool Vxi11Server::RetryParked() {
  // Operations whose device another link has locked meanwhile wait for the
  // lock again, or end as a call would that found it locked.
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = *connections_[i];
    if (c.closed || !c.parked || !c.parked->operation || c.parked->needs_lock ||
        MayUse(c.parked->lid, c.parked->address)) {
      continue;
    }
    Parked& p = *c.parked;
    if (!p.wait_lock) {
      Finish(c, p.locked);
      continue;
    }
    p.needs_lock = true;
    p.lock_deadline = Deadline(p.lock_timeout);
  }
  std::map<int, uint64_t> first;
  for (const auto& c : connections_) {
    if (c->closed || !c->parked || !c->parked->operation) continue;
    const Parked& p = *c->parked;
    if (p.needs_lock && !MayUse(p.lid, p.address)) continue;
    auto [at, added] = first.try_emplace(p.address, p.order);
    if (!added) at->second = std::min(at->second, p.order);
  }
  bool finished = false;
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = *connections_[i];
    if (c.closed || !c.parked) continue;
    Parked& p = *c.parked;
    if (p.needs_lock) {
      if (!MayUse(p.lid, p.address)) continue;
      p.needs_lock = false;
    }
    if (p.lid != 0 && !links_.count(p.lid)) {
      Finish(c, p.aborted);
      finished = true;
      continue;
    }
    // A lock taken earlier in this pass holds the operation back to the next.
    if (p.operation && (first[p.address] != p.order || !MayUse(p.lid, p.address))) continue;
    if (std::optional<std::string> results = p.attempt()) {
      Finish(c, *results);
      finished = true;
    }
  }
  return finished;
}

void Vxi11Server::ExpireTimers() {
  const double net = network_.Now();
  for (std::size_t i = 0; i < connections_.size(); ++i) {
    Connection& c = *connections_[i];
    if (c.closed) continue;
    if (c.channel == Channel::InterruptOut && c.interrupt_state == InterruptState::Connecting &&
        net >= c.connect_deadline) {
      Close(c);
    } else if (Idle(c) && net >= c.last_call + config_.idle_seconds) {
      Close(c);
    } else if (c.parked && c.parked->needs_lock && net >= c.parked->lock_deadline) {
      // On a virtual bench the wait's time passes for the scenario as it would have.
      if (!bench_.RealTime()) bench_.ReadTimedOut(c.parked->lock_timeout / 1000.0);
      Finish(c, c.parked->locked);
    } else if (c.parked && net >= c.parked->io_deadline) {
      if (!bench_.RealTime()) bench_.ReadTimedOut(c.parked->io_limit);
      Finish(c, c.parked->timed_out);
    }
  }
}

void Vxi11Server::ServeDatagram() {
  char buffer[9000];
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  ssize_t n = recvfrom(portmapper_datagram_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&peer), &length);
  if (n <= 0) return;
  std::string reply = Answer(nullptr, std::string(buffer, static_cast<std::size_t>(n)));
  // A datagram that is lost is asked for again; nothing waits for the send.
  if (!reply.empty()) {
    sendto(portmapper_datagram_, reply.data(), reply.size(), MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&peer), length);
  }
}

// The bench's part of a wait for a service request that has just begun:
// in virtual time it delivers what the scenario has for it (or ends the
// run); in real time CatchUp sees to it as time runs.
void Vxi11Server::BeginWait() {
  if (!begin_wait_) return;
  auto link = links_.find(*begin_wait_);
  begin_wait_.reset();
  if (link == links_.end() || bench_.RealTime()) return;
  bench_.WaitService(link->second.address, link->second.wait_limit);
}

void Vxi11Server::CatchUp() {
  for (const auto& [address, lids] : waiters_)
    if (!lids.empty()) bench_.WaitService(address, 0);
}

int Vxi11Server::NextDue() const {
  if (!bench_.RealTime()) return -1;
  double next = kNever;
  for (const auto& [address, lids] : waiters_) {
    Instrument* instrument = lids.empty() ? nullptr : bench_.At(address);
    std::optional<double> due = instrument ? instrument->OperationDue() : std::nullopt;
    if (due) next = std::min(next, *due);
  }
  if (std::isinf(next)) return -1;
  return Milliseconds(next - bench_.Time().Now());
}

void Vxi11Server::SignalRequests() {
  for (auto& [address, lids] : waiters_) {
    if (lids.empty()) continue;
    Instrument* instrument = bench_.Listener(address);
    if (!instrument || !instrument->RequestingService()) continue;
    for (auto it = lids.begin(); it != lids.end();) {
      Link& link = links_.at(*it);
      Connection* core = link.owner;
      // A client without an interrupt channel polls the status byte.
      if (!core || !core->interrupt) {
        ++it;
        continue;
      }
      XdrWriter w;
      w.Opaque(link.handle);
      // The reply is read later in the loop: waiting for it here could meet
      // a client that is itself waiting for us.
      Send(*core->interrupt, platform::EncodeCall(++core->interrupt_xid, v::kInterruptProgram, v::kVersion,
                                                  v::kDeviceIntrSrq, w.Bytes()));
      it = lids.erase(it);
    }
  }
}

}  // namespace sim
