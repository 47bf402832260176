#pragma once
// ONC RPC (RFC 5531) over TCP as VXI-11 uses it: record marking on the
// stream, call and reply messages with null credentials, and a client
// connection that makes one call at a time.
#include <csignal>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Larger than any record a VXI-11 peer of ours sends (a write of at most
// maxRecvSize bytes and its headers); a longer one breaks the stream.
inline constexpr std::size_t kMaxRecord = 1 << 20;

// One record as one last fragment: a 4-byte header (top bit: last fragment,
// low 31 bits: length) and the payload.
std::string FrameRecord(std::string_view payload);

// Reassembles records from a byte stream of any fragmentation.
class RecordAssembler {
 public:
  struct Limits {
    // A longer record breaks the stream.
    std::size_t max_record = kMaxRecord;
    // So does a record of more fragments (empty ones cost as much to take).
    std::size_t max_fragments = std::size_t(-1);
    // Complete records split off ahead of the one being taken; the bytes of
    // the others wait unsplit until Next makes room.
    std::size_t max_ready = std::size_t(-1);
  };
  explicit RecordAssembler(std::size_t max_record = kMaxRecord) : limits_{max_record} {}
  explicit RecordAssembler(Limits limits) : limits_(limits) {}
  // Takes bytes from the stream; false once the stream is broken, after
  // which it takes nothing more.
  bool Feed(std::string_view bytes);
  std::optional<std::string> Next();
  // Complete records not yet taken (at most max_ready are counted).
  std::size_t Ready() const { return complete_.size(); }
  bool Broken() const { return broken_; }
  void Clear();

 private:
  // Splits what the limits allow off the pending bytes; false when the stream broke.
  bool Split();

  Limits limits_;
  std::string pending_;
  // Bytes of pending_ already split off.
  std::size_t used_ = 0;
  std::string record_;
  std::size_t fragments_ = 0;
  std::deque<std::string> complete_;
  bool broken_ = false;
};

inline constexpr uint32_t kRpcVersion = 2;

enum AcceptStat : uint32_t {
  kRpcSuccess = 0,
  kProgUnavail = 1,
  kProgMismatch = 2,
  kProcUnavail = 3,
  kGarbageArgs = 4,
  kSystemErr = 5,
};

struct RpcCall {
  uint32_t xid = 0;
  uint32_t program = 0;
  uint32_t version = 0;
  uint32_t procedure = 0;
  std::string args;
};

enum class CallProblem { None, NotACall, Garbage, RpcVersion };

// A record as a call; credentials and verifier of any flavour are skipped.
// The xid is filled in whenever the record has one, so that a problem can
// be answered.
CallProblem ParseCall(std::string_view record, RpcCall& call);
std::string EncodeCall(uint32_t xid, uint32_t program, uint32_t version, uint32_t procedure, std::string_view args);
// An accepted reply; for kProgMismatch give the lowest and highest version
// as `results`.
std::string EncodeReply(uint32_t xid, AcceptStat stat, std::string_view results = {});
// A denied reply: RPC version mismatch (only version 2 is spoken).
std::string EncodeRpcMismatch(uint32_t xid);

struct RpcReply {
  uint32_t xid = 0;
  // Accepted and successful; `results` holds the procedure's results.
  bool success = false;
  bool denied = false;
  uint32_t accept_stat = 0;
  std::string results;
};
std::optional<RpcReply> ParseReply(std::string_view record);

// A TCP connection to `host`:`port` with Nagle's delay off; -1 when it
// cannot be made within `timeout` seconds, with `why` (when given) saying
// why: "no such host", "connection refused", ...
int ConnectTcp(const std::string& host, uint16_t port, double timeout, std::string* why = nullptr);
bool SendAll(int fd, std::string_view bytes);
// Waits until fd can be read, at most `timeout` seconds (< 0: no limit).
bool WaitReadable(int fd, double timeout);

// How a signal handler cuts a call's wait short: it sets `noted` and gives
// the socket in `socket` (the call puts its descriptor there while it
// waits) a receive time-out of a moment.
struct WaitInterrupt {
  volatile std::sig_atomic_t noted = 0;
  volatile std::sig_atomic_t socket = -1;
};

// A client's TCP connection to one RPC program. A call is one send and, when
// the reply comes in one piece, one receive: the wait is the socket's own
// receive time-out, set again only when the call's limit changes.
class RpcConnection {
 public:
  // Interrupted: the interrupt was noted while the call waited; the call is
  // still open (Resume waits on for its reply).
  // Stray: no reply came in time, but records that were not its reply did.
  enum class Failure { None, Closed, TimedOut, Rejected, Interrupted, Stray };

  RpcConnection() = default;
  ~RpcConnection() { Close(); }
  RpcConnection(const RpcConnection&) = delete;
  RpcConnection& operator=(const RpcConnection&) = delete;

  bool Open(const std::string& host, uint16_t port, uint32_t program, uint32_t version, double timeout,
            std::string* why = nullptr);
  bool IsOpen() const { return fd_ >= 0; }
  int Fd() const { return fd_; }
  void Close();
  // Calls a procedure and waits at most `timeout` seconds (< 0: no limit)
  // for its reply; the results, or nothing with `failure` set. A broken or timed-out
  // connection is closed: the peer's state of it is lost.
  std::optional<std::string> Call(uint32_t procedure, std::string_view args, double timeout, Failure& failure);
  // Waits on for the reply to the last call, after an interruption.
  std::optional<std::string> Resume(double timeout, Failure& failure);
  // What cuts a call's wait short (nothing: none).
  void SetInterrupt(WaitInterrupt* interrupt) { interrupt_ = interrupt; }
  // The socket's receive time-out may have been changed behind our back (by
  // a signal's handler): set again at the next wait.
  void ForgetReceiveTimeout() { receive_timeout_ms_ = -1; }
  // What the peer sent wrong during the last call, for the user ("the wrong
  // transaction id (9, not 3)", "RPC accept status 4 (garbage arguments)");
  // empty when nothing.
  const std::string& Problem() const { return problem_; }

 private:
  int fd_ = -1;
  uint32_t program_ = 0;
  uint32_t version_ = 0;
  uint32_t xid_ = 0;
  // Gives the socket a receive time-out of `seconds` (< 0: none) unless it has it.
  void ReceiveTimeout(double seconds);

  WaitInterrupt* interrupt_ = nullptr;
  // The socket's receive time-out in milliseconds (0: none; -1: not known).
  long receive_timeout_ms_ = -1;
  RecordAssembler assembler_;
  std::string problem_;
};

}  // namespace platform
