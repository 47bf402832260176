/*
 * Turns driver-style bus calls into VXI-11 RPC calls on one core connection, which is opened on
 * demand. A call that does I/O goes from a descriptor to a link name and on to LinkCall, which
 * finds or makes the link, sends the request and splits the VXI-11 error from the remaining
 * results; the outcome ends in a GpibStatus. Links, the interrupt sockets and the core connection
 * are dropped together by Disconnect, because link ids belong to the connection they were made on.
 * Wait fills the polled_ queues that Rsp empties. Reasons meant for the user gather in notes_ and
 * trouble_.
 */
#include "platform/vxi11_bus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>

#include "platform/clock.h"
#include "platform/end_signal_relay.h"
#include "platform/gpib.h"
#include "platform/host_port.h"
#include "platform/vxi11_messages.h"
#include "platform/vxi11_portmapper.h"
#include "platform/vxi11_protocol.h"
#include "platform/vxi11_xdr.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;
namespace v = vxi11;

// Reason lines kept for the end of a run: a loop of failures tells its first few.
constexpr std::size_t kMaxNotes = 8;

// Rounds up, so that a short time-out never becomes 0 on the wire: 10 microseconds give 0.01 ms,
// which is sent as 1. A time-out of zero or less means no limit.
uint32_t Milliseconds(int tmo) {
  double seconds = TimeoutSeconds(tmo);
  if (seconds <= 0) return v::kNoTimeLimit;
  return static_cast<uint32_t>(std::max(1.0, std::ceil(seconds * 1000)));
}

// Local patience for a reply, in seconds, longer than the limit the gateway was given, so that the
// gateway can report the device's time-out itself. With 3000 ms and a margin of 2 the wait is 5 s;
// -1 stands for no limit.
double ReplyLimit(uint32_t io_timeout, double margin) {
  return io_timeout == v::kNoTimeLimit ? -1 : io_timeout / 1000.0 + margin;
}

// A VXI-11 error as the driver's status; `writing` tells a write, where an
// I/O error means that no device took the bytes.
GpibStatus DriverStatus(int32_t error, bool writing, int count = 0) {
  switch (error) {
    case v::kNoError:
      return GpibStatus{CMPL, 0, count};
    case v::kIoTimeout:
    case v::kAbort:
      return GpibStatus{ERR | TIMO, EABO, count};
    case v::kIoError:
      return GpibStatus{ERR, writing ? ENOL : EBUS, count};
    case v::kDeviceNotAccessible:
      return GpibStatus{ERR, ENOL, count};
    case v::kSyntaxError:
    case v::kParameterError:
    case v::kInvalidAddress:
      return GpibStatus{ERR, EARG, count};
    case v::kOperationNotSupported:
      return GpibStatus{ERR, ECAP, count};
    default:
      return GpibStatus{ERR, EDVR, count};
  }
}

}  // namespace

std::optional<Vxi11Address> ParseVxi11Address(const std::string& bus, std::string& error) {
  const std::string scheme = "vxi11://";
  error = "the bus " + bus + " is no VXI-11 address (vxi11://HOST[:PORT]/INTERFACE)";
  if (bus.rfind(scheme, 0) != 0) return std::nullopt;
  std::string rest = bus.substr(scheme.size());
  std::size_t slash = rest.find('/');
  if (slash == std::string::npos || slash + 1 >= rest.size()) return std::nullopt;
  Vxi11Address address;
  address.interface = rest.substr(slash + 1);
  // A comma may not appear here because LinkName appends the device's address after one, so
  // "gpib0,5" must come from the descriptor and not from the bus text.
  if (address.interface.find_first_of("/, ") != std::string::npos) return std::nullopt;
  std::optional<HostPort> host = ParseHostPort(rest.substr(0, slash), "", bus, error);
  if (!host) return std::nullopt;
  address.host = host->host;
  if (host->port) address.port = *host->port;
  error.clear();
  return address;
}

Vxi11Bus::Vxi11Bus(Vxi11Address address, GpibConf conf, Tuning tuning)
    : address_(std::move(address)), conf_(std::move(conf)), tuning_(tuning) {}

Vxi11Bus::~Vxi11Bus() {
  // Leave the gateway tidy, but do not hold up the end for a gateway that is gone.
  if (core_.IsOpen()) {
    // Each farewell call may take one second at most, and the first failure ends the loop, so many
    // links to a dead gateway cost one wait and not one apiece.
    RpcConnection::Failure failure;
    for (const auto& [name, link] : links_) {
      XdrWriter w;
      w.I32(link.lid);
      if (!core_.Call(v::kDestroyLink, w.Bytes(), 1, failure)) break;
    }
    if (core_.IsOpen() && interrupt_listener_ >= 0) core_.Call(v::kDestroyIntrChan, "", 1, failure);
  }
  Disconnect();
  if (relay_held_) ReleaseEndSignalRelay();
}

// The name is the key of both links_ and polled_. It is built from the descriptor's current
// address, so after Pad a descriptor uses another link and another queue of status bytes: pad 5
// without a secondary address gives "gpib0,5", and sad 3 makes it "gpib0,5,3".
std::string Vxi11Bus::LinkName(const Descriptor& d) const {
  if (d.board) return address_.interface;
  std::string name = address_.interface + "," + std::to_string(d.pad);
  if (d.sad >= 0) name += "," + std::to_string(d.sad);
  return name;
}

// Returns at once when the connection is open. Otherwise a failure leaves its reason in trouble_
// and success clears it, so trouble_ tells only of the latest attempt; the callers set the status.
bool Vxi11Bus::Connect() {
  if (core_.IsOpen()) return true;
  // A gateway that has stopped answering is not asked again for a while:
  // the calls fail at once, so that a bus scan of a dead gateway is quick.
  if (Steady::now() < silent_until_) return false;
  uint16_t port = address_.port;
  std::string why;
  if (port == 0) {
    std::optional<uint16_t> mapped = PortmapperGetPort(address_.host, v::kCoreProgram, v::kVersion,
                                                       tuning_.connect_timeout, v::kPortmapperPort, &why);
    if (!mapped) {
      trouble_ = "cannot reach the gateway " + address_.host + ": " + why;
      // The hint depends on the words "no entry" in the portmapper's reason: only then was the
      // portmapper reached without knowing the service, and a port given by hand can help.
      if (why.find("no entry") != std::string::npos) {
        trouble_ = *trouble_ + " (give its port: vxi11://" + address_.host + ":PORT/" + address_.interface + ")";
      }
      return false;
    }
    port = *mapped;
  }
  // Old link ids mean nothing on a new connection. The refusal of an interrupt channel is
  // forgotten too, so the next Wait asks the gateway again.
  links_.clear();
  interrupts_refused_ = false;
  if (!core_.Open(address_.host, port, v::kCoreProgram, v::kVersion, tuning_.connect_timeout, &why)) {
    trouble_ = "cannot reach the gateway " + address_.host + ":" + std::to_string(port) + ": " + why;
    return false;
  }
  trouble_.reset();
  return true;
}

void Vxi11Bus::Disconnect() {
  core_.Close();
  links_.clear();
  CloseInterrupts();
}

// The problem text is fetched before Disconnect closes the connection it describes. Only a
// time-out starts the quiet period: after a closed connection or a bad reply the next call may
// connect at once. Whatever the failure, the caller gets EBUS with a count of 0.
void Vxi11Bus::BusError(GpibStatus& status, RpcConnection::Failure failure, uint32_t procedure) {
  using Failure = RpcConnection::Failure;
  const std::string gateway = "the gateway " + address_.host;
  const std::string call = v::ProcedureName(procedure);
  const std::string problem = core_.Problem();
  if (failure == Failure::Stray) {
    Note(gateway + " answered " + call + " with " + problem);
  } else if (failure == Failure::Rejected) {
    Note(gateway + " rejected " + call + ": " + problem);
  } else if (failure == Failure::Closed && !problem.empty()) {
    Note(gateway + " sent " + problem + " in reply to " + call);
  } else if (failure == Failure::Closed) {
    Note(gateway + " closed the connection during " + call);
  }
  Disconnect();
  if (failure == Failure::TimedOut) {
    trouble_ = gateway + " does not answer";
    silent_until_ = Steady::now() +
                    std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(tuning_.silent_retry));
  }
  status = GpibStatus{ERR, EBUS, 0};
}

void Vxi11Bus::Garbled(GpibStatus& status, uint32_t procedure) {
  Note("the gateway " + address_.host + " answered " + v::ProcedureName(procedure) + " with results too short");
  Disconnect();
  status = GpibStatus{ERR, EBUS, 0};
}

void Vxi11Bus::Note(const std::string& line) {
  if (notes_.size() < kMaxNotes && std::find(notes_.begin(), notes_.end(), line) == notes_.end()) {
    notes_.push_back(line);
  }
}

std::optional<std::string> Vxi11Bus::Trouble() const {
  std::string lines;
  for (const std::string& note : notes_) lines += (lines.empty() ? "" : "\n") + note;
  if (trouble_) lines += (lines.empty() ? "" : "\n") + *trouble_;
  if (lines.empty()) return std::nullopt;
  return lines;
}

// Used where the call itself carries no io_timeout to the gateway, such as making a link or
// enabling service requests; ReplyLimit serves the calls that do carry one.
double Vxi11Bus::CallLimit(const Descriptor& d) const {
  double seconds = TimeoutSeconds(d.tmo);
  return seconds <= 0 ? -1 : seconds + tuning_.reply_margin;
}

// Hands out the known link or makes one, connecting first if needed. Nothing is returned only
// after `status` has been set, so callers can simply return. The new link is stored only after the
// reply was readable and the gateway accepted the name.
std::optional<Vxi11Bus::Link> Vxi11Bus::LinkTo(const std::string& name, double limit, GpibStatus& status) {
  if (auto it = links_.find(name); it != links_.end()) return it->second;
  if (!Connect()) {
    Disconnect();
    status = GpibStatus{ERR, EBUS, 0};
    return std::nullopt;
  }
  XdrWriter w;
  // The arguments of create_link in their fixed order: a client id, no lock wanted, a lock
  // time-out of 0, and the device's name.
  w.I32(static_cast<int32_t>(getpid()));
  w.Bool(false);
  w.U32(0);
  w.Opaque(name);
  RpcConnection::Failure failure;
  std::optional<std::string> results = core_.Call(v::kCreateLink, w.Bytes(), limit, failure);
  if (!results) {
    BusError(status, failure, v::kCreateLink);
    return std::nullopt;
  }
  XdrReader in(*results);
  int32_t error = in.I32();
  Link link;
  link.lid = in.I32();
  link.abort_port = static_cast<uint16_t>(in.U32());
  link.max_recv_size = in.U32();
  // One check covers the four reads above. The error is looked at only afterwards, because in a
  // reply that was too short it would mean nothing.
  if (!in.Ok()) {
    Garbled(status, v::kCreateLink);
    return std::nullopt;
  }
  if (error != v::kNoError) {
    Note("the gateway " + address_.host + " refused the link " + name + ": " + v::ErrorText(error));
    // Passing true maps an I/O error to ENOL, as for a write: no link means nobody there to
    // listen.
    status = DriverStatus(error, true);
    return std::nullopt;
  }
  // A gateway must take at least this much; a smaller claim is a broken one.
  link.max_recv_size = std::max<uint32_t>(link.max_recv_size, 1024);
  links_[name] = link;
  return link;
}

std::optional<std::string> Vxi11Bus::LinkCall(const std::string& name, uint32_t procedure, const std::string& rest,
                                              double timeout, GpibStatus& status, int32_t& error, Link* used) {
  // Two rounds at most. If the first ends in an invalid link, the link is erased and LinkTo makes
  // a fresh one; the second round's answer is returned whatever its error is. A VXI-11 error still
  // returns results, with `error` set and `status` untouched, so callers must check both.
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::optional<Link> link = LinkTo(name, timeout, status);
    if (!link) return std::nullopt;
    // A link made anew may accept a different piece size, so the caller's copy is refreshed in
    // each round.
    if (used) *used = *link;
    XdrWriter w;
    w.I32(link->lid);
    // The link id is put in front here and not by the caller, because it changes when the link is
    // made again while the rest of the arguments stays the same.
    std::string args = w.Take() + rest;
    RpcConnection::Failure failure;
    std::optional<std::string> results = core_.Call(procedure, args, timeout, failure);
    if (!results && failure == RpcConnection::Failure::Interrupted) {
      // The program is being ended: the gateway's call is ended first, so
      // that the device is free at once, and it answers that call at once.
      core_.SetInterrupt(nullptr);
      AbortCall(*link);
      // The interrupted call is still outstanding on the core connection, so its reply must be
      // taken before anything else is sent. Only the margin is allowed for it, even if the call
      // itself had no time limit.
      results = core_.Resume(tuning_.reply_margin, failure);
    }
    if (!results) {
      BusError(status, failure, procedure);
      return std::nullopt;
    }
    XdrReader in(*results);
    error = in.I32();
    if (!in.Ok()) {
      Garbled(status, procedure);
      return std::nullopt;
    }
    // A link the gateway no longer knows (it was restarted) is made again once.
    if (error != v::kInvalidLink || attempt == 1) {
      // Time-outs and aborts are the device's own, and a write's I/O error is
      // no listener: the library tells those as such (a bus scan meets them).
      const bool told = error == v::kNoError || error == v::kIoTimeout || error == v::kAbort ||
                        (error == v::kIoError && procedure == v::kDeviceWrite);
      if (!told && !asking_) {
        Note("the gateway " + address_.host + " answered " + v::ProcedureName(procedure) + " with " +
             v::ErrorText(error));
      }
      // Cuts off the four bytes of the error, which is returned apart; the caller's reader starts
      // at the first field after it.
      return results->substr(4);
    }
    links_.erase(name);
  }
  return std::string();
}

int Vxi11Bus::Find(const std::string& name, GpibStatus& status) {
  return descriptors_.Find(conf_, name, [this] { return Connect(); }, status);
}

void Vxi11Bus::Sic(int ud, GpibStatus& status) {
  const Descriptor* found = descriptors_.Board(ud, status);
  if (!found) return;
  const Descriptor& board = *found;
  uint32_t io_timeout = Milliseconds(board.tmo);
  XdrWriter w;
  w.I32(0);  // flags
  w.U32(io_timeout);
  w.U32(0);  // lock_timeout
  w.I32(v::kDocmdSendIfc);
  // The command carries no data: byte order, element size 0 and an empty block fill the remaining
  // fields that device_docmd requires.
  w.Bool(false);
  w.I32(0);
  w.Opaque("");
  int32_t error = 0;
  // No results means that LinkCall has already set the status. A refusal by the gateway does come
  // back as results, with its number in `error`, and is translated below.
  if (!LinkCall(LinkName(board), v::kDeviceDocmd, w.Bytes(), ReplyLimit(io_timeout, tuning_.reply_margin), status,
                error)) {
    return;
  }
  status = DriverStatus(error, false);
}

bool Vxi11Bus::SaysSimulated() {
  XdrWriter w;
  w.I32(0);  // flags
  // No device takes part in this question, so the connect time-out limits it: by default 5 s are
  // sent as 5000 ms, and the reply may take 7 s with the margin.
  const uint32_t io_timeout = static_cast<uint32_t>(tuning_.connect_timeout * 1000);
  w.U32(io_timeout);
  w.U32(0);  // lock_timeout
  w.I32(v::kDocmdSimulatedBench);
  w.Bool(false);
  w.I32(0);
  w.Opaque("");
  GpibStatus status{};
  int32_t error = 0;
  // A real gateway's refusal is the expected answer, not a fault to tell.
  asking_ = true;
  std::optional<std::string> results = LinkCall(address_.interface, v::kDeviceDocmd, w.Bytes(),
                                                ReplyLimit(io_timeout, tuning_.reply_margin), status, error);
  asking_ = false;
  if (!results || error != v::kNoError) return false;
  XdrReader r(*results);
  const std::string said = r.Opaque(64);
  return r.Ok() && said == v::kSimulatedBenchReply;
}

void Vxi11Bus::Pad(int ud, int address, GpibStatus& status) { descriptors_.Pad(ud, address, status); }

void Vxi11Bus::Tmo(int ud, int code, GpibStatus& status) { descriptors_.Tmo(ud, code, status); }

// Sends the data in pieces no larger than the link accepts, marking only the last with END, so the
// device sees one message. With a limit of 1024, 2500 bytes go as 1024, 1024 and 452. The count in
// the status is what the gateway acknowledged, also on an error midway.
void Vxi11Bus::Write(int ud, const std::string& data, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  const std::string name = LinkName(*d);
  // The link is needed before the first call, since its max_recv_size decides how long the first
  // piece is.
  std::optional<Link> link = LinkTo(name, CallLimit(*d), status);
  if (!link) return;
  const uint32_t io_timeout = Milliseconds(d->tmo);
  std::size_t sent = 0;
  // The body runs at least once, so an empty string still goes out as a single empty piece with
  // END and completes with a count of 0.
  do {
    std::size_t piece = std::min<std::size_t>(data.size() - sent, link->max_recv_size);
    bool last = sent + piece == data.size();
    XdrWriter w;
    w.U32(io_timeout);
    w.U32(0);
    w.I32(last ? v::kFlagEnd : 0);
    w.Opaque(std::string_view(data).substr(sent, piece));
    int32_t error = 0;
    std::optional<std::string> results =
        LinkCall(name, v::kDeviceWrite, w.Bytes(), ReplyLimit(io_timeout, tuning_.reply_margin), status, error, &*link);
    if (!results) return;
    XdrReader in(*results);
    uint32_t taken = in.U32();
    if (error != v::kNoError || !in.Ok()) {
      status = DriverStatus(error != v::kNoError ? error : v::kIoError, true, static_cast<int>(sent));
      return;
    }
    // A gateway may take less than a whole piece; the rest goes again.
    sent += std::min<std::size_t>(taken, piece);
    // Without this stop, a gateway that accepts nothing yet reports no error would be sent the
    // same piece for ever. An empty piece is exempt, as 0 is its proper answer.
    if (taken == 0 && piece > 0) {
      status = GpibStatus{ERR, EBUS, static_cast<int>(sent)};
      return;
    }
  } while (sent < data.size());
  status = GpibStatus{CMPL, 0, static_cast<int>(sent)};
}

// Asks for data until END arrives or `max_bytes` are there, appending each piece. On a device
// error the bytes received so far stay in `data` and are counted in the status, so a time-out
// after 12 bytes returns those 12.
void Vxi11Bus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  data.clear();
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  const std::string name = LinkName(*d);
  const uint32_t io_timeout = Milliseconds(d->tmo);
  // A signal that ends the program cuts the read short, through the abort
  // channel; it reaches the program's own handler when the read has ended.
  // The relay is put in front once, at the bus's first read.
  if (!relay_held_) {
    HoldEndSignalRelay();
    relay_held_ = true;
  }
  BeginRelayedRead();
  // A guard, so that every return below undoes the relay. The order matters: the connection stops
  // watching for the signal, the relayed read is closed, and only then is a signal that came
  // meanwhile delivered, when no call is under way any more.
  struct Uncut {
    RpcConnection& core;
    ~Uncut() {
      core.SetInterrupt(nullptr);
      if (int signal = EndRelayedRead()) {
        core.ForgetReceiveTimeout();
        DeliverEndSignal(signal);
      }
    }
  } uncut{core_};
  core_.SetInterrupt(&RelayedWait());
  bool end = false;
  while (data.size() < max_bytes && !end) {
    XdrWriter w;
    // The size asked for shrinks with each piece and is capped at 0x7fffffff, so a larger
    // `max_bytes` is fetched in several calls rather than cut off by the cast.
    w.U32(static_cast<uint32_t>(std::min<std::size_t>(max_bytes - data.size(), 0x7fffffff)));
    w.U32(io_timeout);
    w.U32(0);
    w.I32(0);  // no termination character: until END
    w.I32(0);
    int32_t error = 0;
    std::optional<std::string> results =
        LinkCall(name, v::kDeviceRead, w.Bytes(), ReplyLimit(io_timeout, tuning_.reply_margin), status, error);
    if (!results) return;
    XdrReader in(*results);
    int32_t reason = in.I32();
    std::string piece = in.Opaque(static_cast<uint32_t>(max_bytes - data.size()));
    if (!in.Ok()) {
      Garbled(status, v::kDeviceRead);
      return;
    }
    data += piece;
    if (error != v::kNoError) {
      status = DriverStatus(error, false, static_cast<int>(data.size()));
      return;
    }
    // A reply that ended only because its requested count was reached sets neither bit, and the
    // loop asks for more as long as there is room.
    end = reason & (v::kReasonEnd | v::kReasonChar);
    if (piece.empty() && !end) break;  // a gateway that sends nothing and no END would loop for ever
  }
  status = GpibStatus{CMPL | (end ? END : 0), 0, static_cast<int>(data.size())};
}

// Uses a connection of its own, because the core connection is still busy with the call to be
// ended. Its outcome is ignored: LinkCall then waits for the core reply for a bounded time in
// either case.
void Vxi11Bus::AbortCall(const Link& link) {
  RpcConnection abort;
  if (!abort.Open(address_.host, link.abort_port, v::kAbortProgram, v::kVersion, tuning_.reply_margin)) return;
  XdrWriter w;
  w.I32(link.lid);
  RpcConnection::Failure failure;
  abort.Call(v::kDeviceAbort, w.Bytes(), tuning_.reply_margin, failure);
}

std::optional<uint8_t> Vxi11Bus::ReadStb(const std::string& name, const Descriptor& d, GpibStatus& status) {
  const uint32_t io_timeout = Milliseconds(d.tmo);
  XdrWriter w;
  // The generic arguments put the lock time-out before the I/O time-out, the reverse of
  // device_write and device_read, so these lines must not be swapped to match those.
  w.I32(0);
  w.U32(0);
  w.U32(io_timeout);
  int32_t error = 0;
  std::optional<std::string> results =
      LinkCall(name, v::kDeviceReadStb, w.Bytes(), ReplyLimit(io_timeout, tuning_.reply_margin), status, error);
  if (!results) return std::nullopt;
  XdrReader in(*results);
  uint32_t stb = in.U32();
  if (error != v::kNoError || !in.Ok()) {
    status = DriverStatus(error != v::kNoError ? error : v::kIoError, false);
    return std::nullopt;
  }
  status = GpibStatus{CMPL, 0, 1};
  return static_cast<uint8_t>(stb);
}

// Takes the oldest byte that Wait queued before polling live. A serial poll clears the request bit
// in the device, so the byte Wait saw is the only one that still shows the request. On failure
// `status_byte` is left as it was.
void Vxi11Bus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  const std::string name = LinkName(*d);
  std::deque<uint8_t>& queue = polled_[name];
  if (!queue.empty()) {
    status_byte = queue.front();
    queue.pop_front();
    status = GpibStatus{CMPL, 0, 1};
    return;
  }
  if (std::optional<uint8_t> stb = ReadStb(name, *d, status)) status_byte = *stb;
}

// False has two meanings, which Wait tells apart with Connected(): either there is no interrupt
// channel and polling must do, with `status` untouched, or the gateway is gone and `status` is
// set. A refusal is remembered until the next connection, so it is not asked again at each wait.
bool Vxi11Bus::SetUpInterrupts(double limit, GpibStatus& status) {
  if (interrupt_listener_ >= 0) return true;
  if (interrupts_refused_ || !tuning_.interrupts) return false;
  // The gateway calls back on the address by which it sees us.
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (getsockname(core_.Fd(), reinterpret_cast<sockaddr*>(&local), &length) != 0 || local.sin_family != AF_INET) {
    interrupts_refused_ = true;
    return false;
  }
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Port 0 lets the system choose a free port; the second getsockname below reads back which one,
  // to tell the gateway.
  local.sin_port = 0;
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0 || listen(fd, 4) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    if (fd >= 0) close(fd);
    interrupts_refused_ = true;
    return false;
  }
  XdrWriter w;
  w.U32(ntohl(local.sin_addr.s_addr));
  w.U32(ntohs(local.sin_port));
  w.U32(v::kInterruptProgram);
  w.U32(v::kVersion);
  w.U32(0);  // TCP
  RpcConnection::Failure failure;
  std::optional<std::string> results = core_.Call(v::kCreateIntrChan, w.Bytes(), limit, failure);
  if (!results) {
    close(fd);
    BusError(status, failure, v::kCreateIntrChan);
    return false;
  }
  XdrReader in(*results);
  int32_t error = in.I32();
  if (!in.Ok() || (error != v::kNoError && error != v::kChannelAlreadyEstablished)) {
    close(fd);
    interrupts_refused_ = true;
    return false;
  }
  // From here CloseInterrupts owns the socket; until now each failure had to close it itself.
  interrupt_listener_ = fd;
  sockaddr_in gateway{};
  length = sizeof gateway;
  if (getpeername(core_.Fd(), reinterpret_cast<sockaddr*>(&gateway), &length) == 0) {
    gateway_address_ = gateway.sin_addr.s_addr;
  }
  if (spare_fd_ < 0) spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
  return true;
}

uint16_t Vxi11Bus::InterruptPort() const {
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (interrupt_listener_ < 0 || getsockname(interrupt_listener_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
    return 0;
  }
  return ntohs(local.sin_port);
}

// Every descriptor is set back to -1 or removed after closing, so this may run repeatedly, as it
// does when Disconnect follows a failed connect.
void Vxi11Bus::CloseInterrupts() {
  if (spare_fd_ >= 0) close(spare_fd_);
  spare_fd_ = -1;
  if (interrupt_listener_ >= 0) close(interrupt_listener_);
  interrupt_listener_ = -1;
  for (InterruptPeer& peer : interrupt_peers_) close(peer.fd);
  interrupt_peers_.clear();
}

// Reads once, as poll has reported the peer ready, then answers each complete record; an
// incomplete one waits in the assembler for the next read. End of stream, a receive error, a bad
// record or a failed send drops the peer, and erasing it shifts the indexes behind it.
void Vxi11Bus::ServeInterruptCalls(std::size_t index) {
  InterruptPeer& peer = interrupt_peers_[index];
  char buffer[4096];
  ssize_t n = recv(peer.fd, buffer, sizeof buffer, 0);
  bool ok = n > 0 && peer.assembler.Feed(std::string_view(buffer, static_cast<std::size_t>(n)));
  while (ok) {
    std::optional<std::string> record = peer.assembler.Next();
    if (!record) break;
    RpcCall call;
    CallProblem problem = ParseCall(*record, call);
    std::string reply;
    // Without a call there is no one to answer, so the record is skipped and the connection kept.
    if (problem == CallProblem::NotACall) continue;
    if (problem == CallProblem::Garbage) {
      reply = EncodeReply(call.xid, kGarbageArgs);
    } else if (problem == CallProblem::RpcVersion) {
      reply = EncodeRpcMismatch(call.xid);
    } else if (call.program != v::kInterruptProgram) {
      reply = EncodeReply(call.xid, kProgUnavail);
    } else if (call.procedure != v::kDeviceIntrSrq) {
      // Procedure 0 is the customary RPC null call, which does nothing and is answered with
      // success.
      reply = EncodeReply(call.xid, call.procedure == 0 ? kRpcSuccess : kProcUnavail);
    } else {
      // The handle in the call is not compared: this flag only wakes Wait, which then polls its
      // own device to learn whether the request was from there.
      interrupt_seen_ = true;
      reply = EncodeReply(call.xid, kRpcSuccess);
    }
    ok = SendAll(peer.fd, FrameRecord(reply));
  }
  if (!ok) {
    close(peer.fd);
    interrupt_peers_.erase(interrupt_peers_.begin() + static_cast<std::ptrdiff_t>(index));
  }
}

// Only the gateway calls back, on one connection; a full list gives way to
// the newcomer, so that a flood of connections neither spins nor grows.
void Vxi11Bus::AcceptInterruptPeer() {
  sockaddr_in peer{};
  socklen_t length = sizeof peer;
  int fd = accept4(interrupt_listener_, reinterpret_cast<sockaddr*>(&peer), &length, SOCK_CLOEXEC);
  if (fd < 0) {
    if (errno != EMFILE && errno != ENFILE) return;
    // Out of descriptors: take the newcomer with the spare one and turn it
    // away, rather than find the listener ready for ever.
    if (spare_fd_ >= 0) close(spare_fd_);
    fd = accept4(interrupt_listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd >= 0) close(fd);
    spare_fd_ = open("/dev/null", O_RDONLY | O_CLOEXEC);
    return;
  }
  if (gateway_address_ != 0 && peer.sin_addr.s_addr != gateway_address_) {
    close(fd);
    return;
  }
  const auto now = Steady::now();
  if (now - burst_start_ > std::chrono::milliseconds(100)) {
    burst_start_ = now;
    burst_ = 0;
  }
  // The eighth connection within 100 ms of the burst's start sends the listener to rest: if it
  // comes at 20 ms, the next one is accepted at 120 ms at the earliest.
  if (++burst_ >= 8) listener_rest_until_ = now + std::chrono::milliseconds(100);
  if (interrupt_peers_.size() >= tuning_.max_interrupt_peers) {
    close(interrupt_peers_.front().fd);
    interrupt_peers_.erase(interrupt_peers_.begin());
  }
  interrupt_peers_.push_back(InterruptPeer{fd, RecordAssembler(4096)});
}

bool Vxi11Bus::AwaitInterrupt(double timeout, bool& gone) {
  const auto deadline = Steady::now() + std::chrono::duration<double>(std::max(timeout, 0.0));
  while (!interrupt_seen_) {
    const auto now = Steady::now();
    // A flood of connections is taken at a bounded rate: the listener rests
    // between bursts (the gateway's own connect waits in the backlog).
    const bool resting = now < listener_rest_until_;
    std::vector<pollfd> fds;
    fds.push_back(pollfd{core_.Fd(), POLLIN, 0});
    // poll ignores a negative descriptor, so a resting listener keeps its slot and the peers still
    // begin at index 2.
    fds.push_back(pollfd{resting ? -1 : interrupt_listener_, POLLIN, 0});
    for (const InterruptPeer& peer : interrupt_peers_) fds.push_back(pollfd{peer.fd, POLLIN, 0});
    double left = timeout < 0 ? -1 : std::chrono::duration<double>(deadline - now).count();
    if (timeout >= 0 && left <= 0) return false;
    if (resting) {
      double rest = std::chrono::duration<double>(listener_rest_until_ - now).count();
      left = left < 0 ? rest : std::min(left, rest);
    }
    // Rounding up keeps a remainder below a millisecond from turning into 0 and spinning: 0.4 ms
    // becomes 1 ms.
    int n = poll(fds.data(), fds.size(), left < 0 ? -1 : static_cast<int>(std::ceil(left * 1000)));
    if (n < 0) continue;  // a signal: look again
    // No call is outstanding: anything on the core channel is its end.
    if (fds[0].revents) {
      gone = true;
      return false;
    }
    // Goes from the last peer to the first because serving one may erase it, which moves only
    // those already visited. New peers are accepted afterwards, so that the list still matches
    // `fds` here.
    for (std::size_t i = fds.size(); i-- > 2;)
      if (fds[i].revents) ServeInterruptCalls(i - 2);
    if (fds[1].revents & POLLIN) AcceptInterruptPeer();
  }
  return true;
}

// Waits for a service request if `mask` has RQS, with the device's time-out as limit if it has
// TIMO. A device whose time-out is T0 is waited for without limit even then.
void Vxi11Bus::Wait(int ud, int mask, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  double limit = (mask & TIMO) ? TimeoutSeconds(d->tmo) : -1;
  if (limit == 0) limit = -1;  // T0: no time limit
  if (!(mask & RQS)) {
    // With no request to wait for, only time passes, on the program's clock and without asking the
    // gateway. Without a limit either, the call completes at once.
    if (limit >= 0) CurrentClock().Pass(limit);
    status = GpibStatus{CMPL | (limit >= 0 ? TIMO : 0), 0, 0};
    return;
  }
  const std::string name = LinkName(*d);
  std::deque<uint8_t>& queue = polled_[name];
  // A byte still queued from an earlier wait counts as a request; it stays there for Rsp to take.
  if (!queue.empty()) {
    status = GpibStatus{CMPL | RQS, 0, 0};
    return;
  }
  Link link;
  const double call_limit = CallLimit(*d);
  std::optional<Link> made = LinkTo(name, call_limit, status);
  if (!made) return;
  link = *made;
  const uint32_t limit_ms = limit < 0 ? v::kNoTimeLimit : static_cast<uint32_t>(std::ceil(limit * 1000));
  const std::string handle = v::WaitHandle(link.lid, limit_ms);
  auto enable = [&](bool on) {
    XdrWriter w;
    w.Bool(on);
    w.Opaque(handle);
    int32_t error = 0;
    return LinkCall(name, v::kDeviceEnableSrq, w.Bytes(), call_limit, status, error) && error == v::kNoError;
  };
  bool interrupts = SetUpInterrupts(call_limit, status);
  // A refused channel leaves the connection open and the wait goes on by polling; a lost one has
  // already set the status.
  if (!Connected()) return;
  // Service requests are asked for only while the program waits for one.
  if (interrupts && !enable(true)) {
    if (!Connected()) return;
    interrupts = false;
  }
  const auto deadline = Steady::now() + std::chrono::duration<double>(std::max(limit, 0.0));
  bool requested = false;
  double pause_limit = tuning_.poll_interval;
  for (;;) {
    // Cleared before the poll, since a flag left from the last round would end the next wait at
    // once. Polling first also finds a request raised before service requests were enabled; one
    // that comes after the poll waits in its socket until AwaitInterrupt reads it.
    interrupt_seen_ = false;
    std::optional<uint8_t> stb = ReadStb(name, *d, status);
    if (!stb) return;
    // Bit 6 of the status byte says that this device requested service. The poll has consumed the
    // request, so the byte is kept for Rsp.
    if (*stb & 0x40) {
      queue.push_back(*stb);
      requested = true;
      break;
    }
    double left = limit < 0 ? -1 : std::chrono::duration<double>(deadline - Steady::now()).count();
    // The time is checked after the poll, so when polling, the device is asked once more after the
    // last pause.
    if (limit >= 0 && left <= 0) break;
    if (interrupts) {
      bool gone = false;
      if (!AwaitInterrupt(left, gone)) {
        if (gone) {
          Note("the gateway " + address_.host +
               " closed the connection while the program waited for a service request");
          Disconnect();
          status = GpibStatus{ERR, EBUS, 0};
          return;
        }
        break;
      }
    } else {
      // The gateway lives in real time whatever the program's clock is. An
      // operator takes his time: the longer nothing comes, the rarer the polls.
      double pause = left < 0 ? pause_limit : std::min(left, pause_limit);
      poll(nullptr, 0, static_cast<int>(std::ceil(pause * 1000)));
      // With the default tuning the pauses run 20, 40, 80, 160 and then 250 ms each.
      pause_limit = std::min(pause_limit * 2, tuning_.max_poll_interval);
    }
  }
  if (interrupts && !enable(false)) return;
  status = GpibStatus{CMPL | (requested ? RQS : TIMO), 0, 0};
}

std::optional<int> Vxi11Bus::PrimaryAddress(int ud) const { return descriptors_.PrimaryAddress(ud); }

}  // namespace platform
