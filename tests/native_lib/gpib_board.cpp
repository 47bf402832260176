// An emulated GPIB board and its kernel driver, for tests of the real Linux
// GPIB user library: loaded before the C library (LD_PRELOAD, or linked into
// a test program), it answers open("/dev/gpib0") and the library's ioctls on
// that descriptor, and passes every other file through. What is on the
// cable is a GpibCable that a test attaches; without one the board is
// there only when K9BOARD_CABLE=empty (an empty bus) and /dev/gpib0 opens
// as on a machine without the driver. K9BOARD_CRASH=SIGSEGV (SIGBUS,
// SIGABRT, SIGFPE) makes the board's driver crash in the library's first
// IBOPENDEV, as a faulty driver would inside ibfind.
//
// The requests and their argument blocks are our own declarations of the
// driver's documented ioctl interface (type 160, request numbers below).
#include <dlfcn.h>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "gpib_cable.h"

#define BOARD_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

constexpr unsigned kGpibType = 160;

enum Request : unsigned {
  kOpenDev = 3,
  kCloseDev = 4,
  kWait = 5,
  kSic = 9,
  kSre = 10,
  kLines = 14,
  kPad = 15,
  kSad = 16,
  kTmo = 17,
  kRsp = 18,
  kEos = 19,
  kMutex = 26,
  kSpollBytes = 27,
  kBoardInfo = 29,
  kQueryRsv = 31,
  kEvent = 33,
  kRsc = 34,
  kT1Delay = 35,
  kAutospoll = 38,
  kOnline = 39,
  kRead = 100,
  kWrite = 101,
  kCommand = 102,
};

struct ReadWrite {
  uint64_t buffer;
  unsigned requested;
  unsigned completed;
  int end;
  int handle;
};
struct OpenDev {
  unsigned handle;
  unsigned pad;
  int sad;
  unsigned is_board : 1;
};
struct CloseDev {
  unsigned handle;
};
struct SerialPoll {
  unsigned pad;
  int sad;
  uint8_t status_byte;
};
struct WaitBlock {
  int handle;
  int wait_mask;
  int clear_mask;
  int set_mask;
  int ibsta;
  int pad;
  int sad;
  unsigned usec_timeout;
};
struct SpollBytes {
  unsigned count;
  unsigned pad;
  int sad;
};
struct BoardInfo {
  unsigned pad;
  int sad;
  int parallel_poll;
  int autopolling;
  int system_controller;
  unsigned t1_delay;
  unsigned ist : 1;
  unsigned no_7_bit_eos : 1;
};

// Status bits as the kernel reports them in a wait.
constexpr int kCic = 0x20;
constexpr int kCmpl = 0x100;
constexpr int kRqs = 0x800;
constexpr int kSrqi = 0x1000;
constexpr int kTimo = 0x4000;

// What a board with nothing on its cable sees.
class EmptyCable : public GpibCable {
 public:
  bool Listens(int) override { return false; }
  void Deliver(int, const std::string&) override {}
  bool Talk(int, std::size_t, double, std::string&, bool&) override { return false; }
  bool Poll(int, double, uint8_t&) override { return false; }
  bool WaitService(int, double) override { return false; }
  void Pass(double) override {}
  void Clear(int) override {}
  void ClearAll() override {}
};

struct Board {
  int pad = 0;
  unsigned usec_timeout = 3000000;
  bool autopoll = false;
  unsigned next_handle = 1;
  std::map<unsigned, OpenDev> handles;
  // Addressing as the last commands left it.
  std::set<int> listeners;
  std::optional<int> talker;
  // A message in pieces, until the piece sent with EOI.
  std::map<int, std::string> partial;
};

std::recursive_mutex lock;
GpibCable* attached = nullptr;
EmptyCable empty_cable;
std::map<int, Board> boards;  // by the descriptor our open gave
long ioctls = 0;
bool crashed_once = false;

GpibCable* Cable() {
  if (attached) return attached;
  const char* cable = std::getenv("K9BOARD_CABLE");
  if (cable && std::strcmp(cable, "empty") == 0) return &empty_cable;
  return nullptr;
}

template <typename F>
F Next(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

double Seconds(unsigned usec) { return usec == 0 ? -1 : usec / 1e6; }

int Fail(int error) {
  errno = error;
  return -1;
}

void MaybeCrash() {
  const char* name = std::getenv("K9BOARD_CRASH");
  if (!name || crashed_once) return;
  crashed_once = true;
  const struct {
    const char* name;
    int signal;
  } signals[] = {{"SIGSEGV", SIGSEGV}, {"SIGBUS", SIGBUS}, {"SIGABRT", SIGABRT}, {"SIGFPE", SIGFPE}};
  for (const auto& s : signals)
    if (std::strcmp(name, s.name) == 0) raise(s.signal);
}

// The addressing commands of the library's IBCMD: unlisten, untalk, listen
// and talk addresses, device clears. Secondary addresses go with the
// primary before them; the board's own address is ours.
void Command(Board& board, GpibCable& cable, const uint8_t* bytes, unsigned count) {
  for (unsigned i = 0; i < count; ++i) {
    const int c = bytes[i] & 0x7f;
    if (c == 0x3f) {
      board.listeners.clear();
    } else if (c == 0x5f) {
      board.talker.reset();
    } else if (c >= 0x20 && c < 0x3f) {
      if (c - 0x20 != board.pad) board.listeners.insert(c - 0x20);
    } else if (c >= 0x40 && c < 0x5f) {
      if (c - 0x40 == board.pad) {
        board.talker.reset();
      } else {
        board.talker = c - 0x40;
      }
    } else if (c == 0x04) {
      for (int listener : board.listeners) cable.Clear(listener);
    } else if (c == 0x14) {
      cable.ClearAll();
    }
  }
}

int Write(Board& board, GpibCable& cable, ReadWrite& rw) {
  rw.completed = 0;
  if (board.listeners.empty()) return Fail(ECOMM);
  for (int listener : board.listeners)
    if (!cable.Listens(listener)) return Fail(ECOMM);
  const char* data = reinterpret_cast<const char*>(static_cast<uintptr_t>(rw.buffer));
  for (int listener : board.listeners) {
    std::string& message = board.partial[listener];
    message.append(data, rw.requested);
    if (rw.end) {
      std::string whole = std::move(message);
      board.partial.erase(listener);
      cable.Deliver(listener, whole);
    }
  }
  rw.completed = rw.requested;
  return 0;
}

int Read(Board& board, GpibCable& cable, ReadWrite& rw) {
  rw.completed = 0;
  rw.end = 0;
  const double limit = Seconds(board.usec_timeout);
  std::string bytes;
  bool end = false;
  if (!board.talker) {
    cable.Pass(limit);
    return Fail(ETIMEDOUT);
  }
  if (!cable.Talk(*board.talker, rw.requested, limit, bytes, end)) return Fail(ETIMEDOUT);
  std::memcpy(reinterpret_cast<void*>(static_cast<uintptr_t>(rw.buffer)), bytes.data(), bytes.size());
  rw.completed = static_cast<unsigned>(bytes.size());
  rw.end = end ? 1 : 0;
  return 0;
}

int Wait(Board& board, GpibCable& cable, WaitBlock& w) {
  const bool device = w.pad >= 0 && w.pad <= 30;
  const double limit = (w.wait_mask & kTimo) ? Seconds(w.usec_timeout) : -1;
  int status = kCmpl | kCic;
  if (device && (w.wait_mask & kRqs)) {
    // RQS is known to the driver only through its automatic serial polls.
    if (!board.autopoll && limit < 0) {
      // Nothing could end it; a test must not hang on it.
      std::fputs("emulated GPIB board: a wait for RQS with automatic polling off never ends\n", stderr);
      std::abort();
    }
    if (board.autopoll && cable.WaitService(w.pad, limit)) {
      status |= kRqs;
    } else {
      if (!board.autopoll) cable.Pass(limit);
      status |= kTimo;
    }
  } else if (w.wait_mask & ~(kCmpl | kCic)) {
    if (!(w.wait_mask & (kCmpl | kCic))) {
      cable.Pass(limit);
      status |= kTimo;
    }
  }
  w.ibsta = status;
  return 0;
}

int Answer(Board& board, GpibCable& cable, unsigned request, void* arg) {
  switch (request) {
    case kOpenDev: {
      MaybeCrash();
      auto* open = static_cast<OpenDev*>(arg);
      open->handle = board.next_handle++;
      board.handles[open->handle] = *open;
      return 0;
    }
    case kCloseDev:
      board.handles.erase(static_cast<CloseDev*>(arg)->handle);
      return 0;
    case kWait:
      return Wait(board, cable, *static_cast<WaitBlock*>(arg));
    case kTmo:
      board.usec_timeout = *static_cast<unsigned*>(arg);
      return 0;
    case kCommand: {
      auto* rw = static_cast<ReadWrite*>(arg);
      Command(board, cable, reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(rw->buffer)), rw->requested);
      rw->completed = rw->requested;
      return 0;
    }
    case kWrite:
      return Write(board, cable, *static_cast<ReadWrite*>(arg));
    case kRead:
      return Read(board, cable, *static_cast<ReadWrite*>(arg));
    case kRsp: {
      auto* poll = static_cast<SerialPoll*>(arg);
      if (!cable.Poll(static_cast<int>(poll->pad), Seconds(board.usec_timeout), poll->status_byte))
        return Fail(ETIMEDOUT);
      return 0;
    }
    case kAutospoll:
      board.autopoll = *static_cast<short*>(arg) != 0;
      return 0;
    case kSpollBytes:
      static_cast<SpollBytes*>(arg)->count = 0;
      return 0;
    case kBoardInfo: {
      auto* info = static_cast<BoardInfo*>(arg);
      std::memset(info, 0, sizeof *info);
      info->pad = static_cast<unsigned>(board.pad);
      info->sad = -1;
      info->autopolling = board.autopoll;
      info->system_controller = 1;
      return 0;
    }
    case kPad: {
      // A device's descriptor has its own address; a board's is the board's.
      const unsigned* pad = static_cast<unsigned*>(arg);
      auto device = board.handles.find(pad[0]);
      if (device != board.handles.end() && !device->second.is_board) {
        device->second.pad = pad[1];
      } else {
        board.pad = static_cast<int>(pad[1]);
      }
      return 0;
    }
    case kLines:
      *static_cast<short*>(arg) = 0;
      return 0;
    case kEvent:
      *static_cast<short*>(arg) = 0;
      return 0;
    case kQueryRsv:
      *static_cast<int*>(arg) = 0;
      return 0;
    case kSic:
    case kSre:
    case kSad:
    case kEos:
    case kMutex:
    case kRsc:
    case kT1Delay:
    case kOnline:
      return 0;
    default:
      std::fprintf(stderr, "emulated GPIB board: request %u is not emulated\n", request);
      return Fail(EINVAL);
  }
}

}  // namespace

BOARD_EXPORT void k9board_Attach(GpibCable* cable) {
  std::lock_guard<std::recursive_mutex> hold(lock);
  attached = cable;
  crashed_once = false;
}

BOARD_EXPORT long k9board_Ioctls() {
  std::lock_guard<std::recursive_mutex> hold(lock);
  return ioctls;
}

namespace {

int OpenFile(const char* name, int flags, mode_t mode, const char* real) {
  using OpenCall = int (*)(const char*, int, ...);
  static OpenCall next_open = Next<OpenCall>("open");
  static OpenCall next_open64 = Next<OpenCall>("open64");
  OpenCall next = std::strcmp(real, "open") == 0 ? next_open : next_open64;
  if (name && std::strcmp(name, "/dev/gpib0") == 0) {
    std::lock_guard<std::recursive_mutex> hold(lock);
    if (Cable()) {
      int fd = next("/dev/null", O_RDWR | O_CLOEXEC, 0);
      if (fd >= 0) boards[fd] = Board{};
      return fd;
    }
  }
  return next(name, flags, mode);
}

}  // namespace

// The C library's declarations name these parameters with reserved names.
BOARD_EXPORT int open(const char* name, int flags,
                      ...) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return OpenFile(name, flags, mode, "open");
}

BOARD_EXPORT int open64(const char* name, int flags,
                        ...) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  mode_t mode = 0;
  if (flags & (O_CREAT | O_TMPFILE)) {
    va_list args;
    va_start(args, flags);
    mode = va_arg(args, mode_t);
    va_end(args);
  }
  return OpenFile(name, flags, mode, "open64");
}

BOARD_EXPORT int close(int fd) {
  using CloseCall = int (*)(int);
  static CloseCall next = Next<CloseCall>("close");
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    boards.erase(fd);
  }
  return next(fd);
}

BOARD_EXPORT int ioctl(int fd, unsigned long request, ...) {
  va_list args;
  va_start(args, request);
  void* arg = va_arg(args, void*);
  va_end(args);
  {
    std::lock_guard<std::recursive_mutex> hold(lock);
    auto board = boards.find(fd);
    if (board != boards.end() && _IOC_TYPE(request) == kGpibType) {
      ++ioctls;
      GpibCable* cable = Cable();
      if (!cable) return Fail(ENODEV);
      return Answer(board->second, *cable, _IOC_NR(request), arg);
    }
  }
  using IoctlCall = int (*)(int, unsigned long, ...);
  static IoctlCall next = Next<IoctlCall>("ioctl");
  return next(fd, request, arg);
}
