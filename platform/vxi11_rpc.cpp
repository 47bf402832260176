/*
 * Carries RPC calls over a TCP stream, from the raw socket up to a call matched with its reply. A
 * call is encoded, framed as one record and sent; received bytes go through a RecordAssembler,
 * whose records are parsed and compared with the current transaction id. RpcConnection ties these
 * together and needs Open before Call, and Resume only after a Call that was interrupted.
 * ParseCall, EncodeReply and EncodeRpcMismatch are the answering side's half of the same message
 * format. Time limits are in seconds throughout, and a negative one means no limit.
 */
#include "platform/vxi11_rpc.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>

#include "platform/vxi11_messages.h"
#include "platform/vxi11_xdr.h"

namespace platform {

namespace {

constexpr uint32_t kCall = 0;
constexpr uint32_t kReply = 1;
constexpr uint32_t kLastFragment = 0x80000000u;
// RFC 5531 limits an authentication body to 400 bytes.
constexpr uint32_t kMaxAuth = 400;

// Needs at least 4 bytes. The bytes 80 00 00 28 give 0x80000028: last fragment, 40 bytes long.
uint32_t Header(std::string_view bytes) {
  // The step through uint8_t keeps a byte of 0x80 or more from being sign-extended, which would
  // set all the higher bits of the result.
  auto b = [&](int i) { return static_cast<uint32_t>(static_cast<uint8_t>(bytes[i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Rounds up, so that a remaining 0.0004 s waits 1 ms instead of polling with 0 in a busy loop. The
// cap of 2e6 s gives 2e9 ms, which still fits a 32-bit int.
int PollTimeout(double seconds) {
  if (seconds < 0) return -1;
  return static_cast<int>(std::ceil(std::min(seconds, 2e6) * 1000));
}

}  // namespace

std::string FrameRecord(std::string_view payload) {
  XdrWriter header;
  // The length has 31 bits to itself; a payload of 2^31 bytes or more would run into the flag.
  header.U32(kLastFragment | static_cast<uint32_t>(payload.size()));
  std::string framed = header.Take();
  framed.append(payload);
  return framed;
}

bool RecordAssembler::Feed(std::string_view bytes) {
  if (broken_) return false;
  pending_.append(bytes);
  return Split();
}

// Works on from used_, the offset of the next fragment header in pending_. Fragments collect in
// record_ until one with the top bit set completes it; a fragment that has not fully arrived stays
// in pending_ and its header is read again at the next attempt.
bool RecordAssembler::Split() {
  while (!broken_ && complete_.size() < limits_.max_ready && pending_.size() - used_ >= 4) {
    uint32_t header = Header(std::string_view(pending_).substr(used_, 4));
    std::size_t length = header & ~kLastFragment;
    // Judged from the header alone, so an oversized record is refused before its payload is
    // buffered. The sum counts the earlier fragments too: with a limit of 100, fragments of 60 and
    // 50 bytes break the stream at the second header.
    if (record_.size() + length > limits_.max_record || ++fragments_ > limits_.max_fragments) {
      broken_ = true;
      break;
    }
    if (pending_.size() - used_ - 4 < length) {
      --fragments_;  // counted when it is all there
      break;
    }
    record_.append(pending_, used_ + 4, length);
    used_ += 4 + length;
    if (header & kLastFragment) {
      complete_.push_back(std::move(record_));
      // A moved-from string has no specified content, so it is emptied before the next record is
      // appended to it.
      record_.clear();
      fragments_ = 0;
    }
  }
  // Once a header is refused, the following record boundaries cannot be relied on. Complete
  // records not yet taken are dropped as well.
  if (broken_) {
    pending_.clear();
    record_.clear();
    complete_.clear();
    used_ = 0;
    return false;
  }
  // What was split off goes once it is most of the buffer, not at every record.
  if (used_ > 0 && used_ * 2 >= pending_.size()) {
    pending_.erase(0, used_);
    used_ = 0;
  }
  return true;
}

std::optional<std::string> RecordAssembler::Next() {
  if (complete_.empty()) return std::nullopt;
  std::string record = std::move(complete_.front());
  complete_.pop_front();
  // Taking a record makes room under max_ready, so waiting bytes can be split now without another
  // Feed. If that breaks the stream, the record already moved out is still returned.
  Split();
  return record;
}

void RecordAssembler::Clear() {
  pending_.clear();
  used_ = 0;
  record_.clear();
  fragments_ = 0;
  complete_.clear();
  broken_ = false;
}

CallProblem ParseCall(std::string_view record, RpcCall& call) {
  XdrReader in(record);
  call.xid = in.U32();
  uint32_t type = in.U32();
  // The xid is stored before this check, so it is there for the caller even when the parse fails.
  if (!in.Ok() || type != kCall) return CallProblem::NotACall;
  uint32_t rpc_version = in.U32();
  call.program = in.U32();
  call.version = in.U32();
  call.procedure = in.U32();
  // Credential, then verifier: a flavour, which is ignored, and a body of at most kMaxAuth bytes,
  // which must be read to reach what follows.
  in.U32();
  in.Opaque(kMaxAuth);
  in.U32();
  in.Opaque(kMaxAuth);
  // One check covers all the reads above, as a failed reader stays failed. It comes before the
  // version check, so a truncated call is Garbage whatever version it names.
  if (!in.Ok()) return CallProblem::Garbage;
  if (rpc_version != kRpcVersion) return CallProblem::RpcVersion;
  call.args = std::string(in.Rest());
  return CallProblem::None;
}

// The header is ten words, 40 bytes; `args` must already be XDR-encoded, as it is appended
// unchanged.
std::string EncodeCall(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, std::string_view args) {
  XdrWriter out;
  out.U32(xid);
  out.U32(kCall);
  out.U32(kRpcVersion);
  out.U32(program);
  out.U32(version);
  out.U32(procedure);
  for (int i = 0; i < 2; ++i) {  // null credential and verifier
    out.U32(0);
    out.U32(0);
  }
  std::string message = out.Take();
  message.append(args);
  return message;
}

std::string EncodeReply(uint32_t xid, AcceptStat stat, std::string_view results) {
  XdrWriter out;
  out.U32(xid);
  out.U32(kReply);
  out.U32(0);  // accepted
  out.U32(0);  // null verifier
  out.U32(0);
  out.U32(stat);
  std::string message = out.Take();
  message.append(results);
  return message;
}

std::string EncodeRpcMismatch(uint32_t xid) {
  XdrWriter out;
  out.U32(xid);
  out.U32(kReply);
  out.U32(1);  // denied
  out.U32(0);  // RPC_MISMATCH
  // The lowest and the highest version spoken, which are the same.
  out.U32(kRpcVersion);
  out.U32(kRpcVersion);
  return out.Take();
}

std::optional<RpcReply> ParseReply(std::string_view record) {
  XdrReader in(record);
  RpcReply reply;
  reply.xid = in.U32();
  // A record too short to hold a type reads as 0 here, which is kCall, and so is turned away too.
  if (in.U32() != kReply) return std::nullopt;
  uint32_t reply_stat = in.U32();
  if (!in.Ok()) return std::nullopt;
  if (reply_stat != 0) {
    // The reason for the denial is not read, so a version mismatch and an authentication error
    // look alike to the caller.
    reply.denied = true;
    return reply;
  }
  in.U32();
  in.Opaque(kMaxAuth);
  uint32_t accept_stat = in.U32();
  if (!in.Ok()) return std::nullopt;
  reply.accept_stat = accept_stat;
  reply.success = accept_stat == kRpcSuccess;
  // What follows an unsuccessful status, such as the version range of kProgMismatch, is not passed
  // on.
  if (reply.success) reply.results = std::string(in.Rest());
  return reply;
}

int ConnectTcp(const std::string& host, uint16_t port, double timeout, std::string* why) {
  auto tell = [why](const std::string& text) {
    if (why) *why = text;
  };
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (int problem = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); problem != 0) {
    tell(problem == EAI_NONAME || problem == EAI_NODATA ? "no such host" : gai_strerror(problem));
    return -1;
  }
  int fd = -1;
  // Tries the resolved addresses in turn until one connects; a later failure overwrites the reason
  // told for an earlier one.
  for (addrinfo* a = found; a && fd < 0; a = a->ai_next) {
    fd = socket(a->ai_family, a->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, a->ai_protocol);
    if (fd < 0) continue;
    int error = connect(fd, a->ai_addr, a->ai_addrlen) == 0 ? 0 : errno;
    if (error == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      socklen_t length = sizeof error;
      if (poll(&p, 1, PollTimeout(timeout)) != 1) {
        error = ETIMEDOUT;
      } else if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length) != 0) {
        error = errno;
      }
    }
    if (error != 0) {
      tell(error == ETIMEDOUT      ? "no answer to the connect"
           : error == ECONNREFUSED ? "connection refused"
                                   : std::strerror(error));
      close(fd);
      fd = -1;
    }
  }
  freeaddrinfo(found);
  if (fd < 0) return -1;
  // Back to blocking: every wait goes through poll with its own limit.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

bool SendAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a SIGPIPE
    // that could end the program. The call may take only part of the bytes, hence the loop.
    ssize_t n = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

bool WaitReadable(int fd, double timeout) {
  using Steady = std::chrono::steady_clock;
  // Fixed once, so that waits restarted after signals do not add up to more than the limit.
  const auto deadline = Steady::now() + std::chrono::duration<double>(timeout < 0 ? 0 : timeout);
  for (;;) {
    double left = timeout < 0 ? -1 : std::chrono::duration<double>(deadline - Steady::now()).count();
    // A deadline just passed must become 0, since PollTimeout takes a negative value as no limit.
    if (timeout >= 0 && left < 0) left = 0;
    pollfd p{fd, POLLIN, 0};
    int n = poll(&p, 1, PollTimeout(left));
    // The end of the stream or a socket error also counts as readable; the following read tells
    // which it is.
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool RpcConnection::Open(const std::string& host, uint16_t port, uint32_t program, uint32_t version, double timeout,
                         std::string* why) {
  // Drops the old socket and its half-received bytes, which would otherwise be parsed as the start
  // of the new peer's stream.
  Close();
  fd_ = ConnectTcp(host, port, timeout, why);
  program_ = program;
  version_ = version;
  return fd_ >= 0;
}

void RpcConnection::Close() {
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  // The next socket starts with its own time-out, so the remembered value no longer holds.
  // problem_ is kept, for the caller to read after a failure has closed the connection.
  receive_timeout_ms_ = -1;
  assembler_.Clear();
}

void RpcConnection::ReceiveTimeout(double seconds) {
  // SO_RCVTIMEO takes 0 as no limit, so a short positive wait is raised to at least 1 ms. 2.5 s
  // becomes 2500 ms, set below as 2 s and 500000 us.
  const long ms = seconds < 0 ? 0 : std::max(1L, static_cast<long>(std::ceil(std::min(seconds, 2e6) * 1000)));
  if (ms == receive_timeout_ms_) return;
  timeval limit{ms / 1000, (ms % 1000) * 1000};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  receive_timeout_ms_ = ms;
}

std::optional<std::string> RpcConnection::Call(uint32_t procedure, std::string_view args, double timeout,
                                               Failure& failure) {
  failure = Failure::None;
  problem_.clear();
  if (fd_ < 0) {
    failure = Failure::Closed;
    return std::nullopt;
  }
  // A new id for each call lets Resume tell a late or repeated reply to an earlier call from the
  // one awaited.
  ++xid_;
  if (!SendAll(fd_, FrameRecord(EncodeCall(xid_, program_, version_, procedure, args)))) {
    // Part of the record may have gone out, and another call on this stream would be read as the
    // rest of it.
    Close();
    failure = Failure::Closed;
    return std::nullopt;
  }
  return Resume(timeout, failure);
}

std::optional<std::string> RpcConnection::Resume(double timeout, Failure& failure) {
  // problem_ is not cleared here, so stray records seen before an interruption still count when
  // the resumed wait runs out.
  failure = Failure::None;
  using Steady = std::chrono::steady_clock;
  // No limit (TNONE): the call waits for its reply, however long.
  const auto deadline = Steady::now() + std::chrono::duration<double>(timeout < 0 ? 0 : timeout);
  // Its destructor runs at every return, so the handler's view of the descriptor is withdrawn
  // however the wait ends.
  struct Unwatched {
    WaitInterrupt* interrupt;
    ~Unwatched() {
      if (interrupt) interrupt->socket = -1;
    }
  } unwatched{interrupt_};
  char buffer[65536];
  for (;;) {
    if (fd_ < 0) {
      failure = Failure::Closed;
      return std::nullopt;
    }
    // Buffered records come before the deadline and the receive: the reply may already be here,
    // and waiting for more bytes could then last until the time-out.
    while (std::optional<std::string> record = assembler_.Next()) {
      // A record that is no reply to this call is passed over, and told if
      // the call's reply never comes.
      std::optional<RpcReply> reply = ParseReply(*record);
      if (!reply) {
        problem_ = "a record that is no RPC reply";
        continue;
      }
      if (reply->xid != xid_) {
        problem_ = "the wrong transaction id (" + std::to_string(reply->xid) + ", not " + std::to_string(xid_) + ")";
        continue;
      }
      if (!reply->success) {
        failure = Failure::Rejected;
        problem_ = reply->denied ? "a denial of the call (RPC_MISMATCH or AUTH_ERROR)"
                                 : vxi11::AcceptStatText(reply->accept_stat);
        return std::nullopt;
      }
      return std::move(reply->results);
    }
    const double left = timeout < 0 ? -1 : std::chrono::duration<double>(deadline - Steady::now()).count();
    if (timeout >= 0 && left <= 0) {
      Close();
      // With a stray record noted, the caller can report what came instead of plain silence.
      failure = problem_.empty() ? Failure::TimedOut : Failure::Stray;
      return std::nullopt;
    }
    // Rounding up saves a system call: with a limit of 5 s and 0.05 ms gone, 4.99995 s is again
    // 5000 ms, the value already set by the last such call.
    ReceiveTimeout(left);
    if (interrupt_) {
      // Set before the flag is read: a signal that came earlier is seen in the flag, and a later
      // one finds the descriptor to shorten its wait. The flag is not cleared here, so while it
      // stays set a Resume that reaches this point is interrupted again.
      interrupt_->socket = fd_;
      // Looked at after the time-out is set: a signal from here on shortens it.
      if (interrupt_->noted) {
        receive_timeout_ms_ = -1;  // the handler may have changed it
        failure = Failure::Interrupted;
        return std::nullopt;
      }
    }
    ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    // A signal or the end of the time-out: the loop looks again.
    if (got < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (interrupt_ && interrupt_->noted) receive_timeout_ms_ = -1;
      continue;
    }
    if (got > 0 && !assembler_.Feed(std::string_view(buffer, static_cast<std::size_t>(got)))) {
      problem_ = "a record longer than any reply";
    }
    // Zero bytes means that the peer closed its side. A broken stream ends the same way, but
    // leaves its description in problem_.
    if (got <= 0 || assembler_.Broken()) {
      Close();
      failure = Failure::Closed;
      return std::nullopt;
    }
  }
}

}  // namespace platform
