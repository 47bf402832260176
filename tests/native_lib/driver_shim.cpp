// A stand-in for the system's GPIB library, for tests: it exports the C calls
// of one driver family (the Linux GPIB driver's, or with K9SHIM_NI the
// vendor's NI-488.2 set) and carries them out on a bus backend that the test
// attaches, normally the simulated bus. Where the two families differ it
// behaves as the documented one does:
// - Linux: ibfind, ibpad and ibtmo are calls, which leave iberr alone on
//   success (only ibconfig reports a previous setting); RQS is seen only
//   after ibconfig(board, IbcAUTOPOLL, 1); globals and Thread* accessors.
// - Linux: without a board (no bus attached) a call fails with EDVR and the
//   system's error number in ibcnt, and the lookup writes the library's own
//   three lines to standard error (what failed, the system's reason, what
//   that made fail); a write that ends with EOI leaves END set on its
//   descriptor until the next read or write; a board's status has CIC; a
//   failed call has CMPL beside ERR; ibrsp leaves ibcnt at 0. (As the real
//   library does over the emulated board, tests/app/native_checkout_test.cpp.)
// - NI: ibfindA; ibpad and ibtmo only through ibconfig; calls and accessors
//   return unsigned int; automatic polling is on from the start; without a
//   board ENEB.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

#include "platform/gpib.h"
#include "platform/gpib_backend.h"

#define SHIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using platform::GpibStatus;

platform::GpibBackend* bus = nullptr;
// The status words of the calling thread's last call, as the driver keeps
// them. Initial-exec, in the static thread storage: the leak checker's scan
// of a loaded library's dynamic thread storage at the test program's exit
// can fault on a stale block, depending on the program's layout.
thread_local GpibStatus last __attribute__((tls_model("initial-exec")));
std::set<int> boards;
std::map<int, int> timeouts;
#ifdef K9SHIM_NI
bool autopoll = true;
using Ret = unsigned int;
#else
bool autopoll = false;
using Ret = int;
#endif

constexpr int kConfigured = 12;  // the configuration's T3s

}  // namespace

#ifndef K9SHIM_NI
extern "C" {
__attribute__((visibility("default"))) volatile int ibsta = 0;
__attribute__((visibility("default"))) volatile int iberr = 0;
__attribute__((visibility("default"))) volatile int ibcnt = 0;
__attribute__((visibility("default"))) volatile long ibcntl = 0;
}
#endif

namespace {

#ifndef K9SHIM_NI
// Descriptors whose last write ended with EOI and no read or write since.
std::set<int> ended;
constexpr int kCic = 0x20;
#endif

Ret Publish(GpibStatus s, int ud = -1) {
#ifndef K9SHIM_NI
  if (bus) {
    if (ud >= 0 && ended.count(ud)) s.sta |= platform::END;
    if (ud >= 0 && boards.count(ud)) s.sta |= kCic;
    if (s.sta & platform::ERR) s.sta |= platform::CMPL;
  }
#else
  (void)ud;
#endif
  last = s;
#ifndef K9SHIM_NI
  ibsta = s.sta;
  iberr = s.err;
  ibcnt = s.cnt;
  ibcntl = s.cnt;
#endif
  return static_cast<Ret>(s.sta);
}

// A call before the test attached a bus: the driver without a board.
bool Attached(GpibStatus& s) {
#ifdef K9SHIM_NI
  s = GpibStatus{platform::ERR, platform::ENEB, 0};
#else
  s = GpibStatus{platform::ERR, platform::EDVR, ENOENT};
#endif
  return bus != nullptr;
}

int Find(const char* name) {
  GpibStatus s;
  if (!Attached(s)) {
#ifndef K9SHIM_NI
    std::fputs("libgpib: ibBoardOpen failed to open device file /dev/gpib0\n", stderr);
    std::fputs("libgpib: No such file or directory\n", stderr);
    std::fputs("libgpib: ibfind failed to get descriptor\n", stderr);
#endif
    Publish(s);
    return -1;
  }
  int ud = bus->Find(name, s);
  if (ud >= 0) {
    if (!bus->PrimaryAddress(ud)) boards.insert(ud);
    timeouts[ud] = kConfigured;
  }
  Publish(s, ud);
  return ud;
}

Ret Pad(int ud, int v, bool report_previous) {
  GpibStatus s;
  if (Attached(s)) bus->Pad(ud, v, s);
  if (!report_previous && !(s.sta & platform::ERR)) s.err = 0;
  return Publish(s, ud);
}

Ret Tmo(int ud, int v, bool report_previous) {
  GpibStatus s;
  if (Attached(s)) bus->Tmo(ud, v, s);
  if (!(s.sta & platform::ERR)) {
    timeouts[ud] = v;
    if (!report_previous) s.err = 0;
  }
  return Publish(s, ud);
}

}  // namespace

SHIM_EXPORT void k9shim_Attach(void* backend) {
  bus = static_cast<platform::GpibBackend*>(backend);
  boards.clear();
  timeouts.clear();
#ifndef K9SHIM_NI
  ended.clear();
#endif
#ifdef K9SHIM_NI
  autopoll = true;
#else
  autopoll = false;
#endif
}

SHIM_EXPORT int k9shim_Autopoll() { return autopoll ? 1 : 0; }

#ifdef K9SHIM_NI
SHIM_EXPORT int ibfindA(const char* name) { return Find(name); }
#else
SHIM_EXPORT int ibfind(const char* name) { return Find(name); }
SHIM_EXPORT int ibpad(int ud, int v) { return Pad(ud, v, false); }
SHIM_EXPORT int ibtmo(int ud, int v) { return Tmo(ud, v, false); }
#endif

SHIM_EXPORT Ret ibsic(int ud) {
  GpibStatus s;
  if (Attached(s)) bus->Sic(ud, s);
  return Publish(s, ud);
}

#ifdef K9SHIM_NI
SHIM_EXPORT Ret ibwrt(int ud, const void* buffer, std::size_t count) {
#else
SHIM_EXPORT Ret ibwrt(int ud, const void* buffer, long count) {
#endif
  GpibStatus s;
  if (Attached(s)) bus->Write(ud, std::string(static_cast<const char*>(buffer), count), s);
#ifndef K9SHIM_NI
  if (s.sta & platform::ERR) {
    ended.erase(ud);
  } else {
    ended.insert(ud);
  }
#endif
  return Publish(s, ud);
}

#ifdef K9SHIM_NI
SHIM_EXPORT Ret ibrd(int ud, void* buffer, std::size_t count) {
#else
SHIM_EXPORT Ret ibrd(int ud, void* buffer, long count) {
#endif
  GpibStatus s;
  if (Attached(s)) {
    std::string data;
    bus->Read(ud, data, static_cast<std::size_t>(count), s);
    if (data.size() > static_cast<std::size_t>(count)) data.resize(count);
    std::memcpy(buffer, data.data(), data.size());
    s.cnt = static_cast<int>(data.size());
  }
#ifndef K9SHIM_NI
  ended.erase(ud);
#endif
  return Publish(s, ud);
}

SHIM_EXPORT Ret ibrsp(int ud, char* spr) {
  GpibStatus s;
  if (Attached(s)) {
    uint8_t polled = 0;
    bus->Rsp(ud, polled, s);
    if (!(s.sta & platform::ERR)) *spr = static_cast<char>(polled);
#ifndef K9SHIM_NI
    if (!(s.sta & platform::ERR)) s.cnt = 0;
#endif
  }
  return Publish(s, ud);
}

SHIM_EXPORT Ret ibwait(int ud, int mask) {
  GpibStatus s;
  if (Attached(s)) {
    if ((mask & platform::RQS) && !autopoll) {
      // Without automatic polling the driver never learns of the request:
      // a wait for RQS alone would never end, which a test must not do.
      if (!(mask & platform::TIMO)) {
        std::fputs("driver stand-in: ibwait for RQS with automatic polling off never ends\n", stderr);
        std::abort();
      }
      bus->Wait(ud, mask & ~platform::RQS, s);
    } else {
      bus->Wait(ud, mask, s);
    }
  }
  return Publish(s, ud);
}

SHIM_EXPORT Ret ibconfig(int ud, int option, int value) {
  GpibStatus s;
  if (!Attached(s)) return Publish(s, ud);
  switch (option) {
    case 0x1:
      return Pad(ud, value, true);
    case 0x3:
      return Tmo(ud, value, true);
    case 0x7:
      // A board setting: refused on a device descriptor.
      if (!boards.count(ud)) return Publish(GpibStatus{platform::ERR, platform::EARG, 0}, ud);
      s = GpibStatus{platform::CMPL, autopoll ? 1 : 0, 0};
      autopoll = value != 0;
      return Publish(s, ud);
    default:
      return Publish(GpibStatus{platform::ERR, platform::EARG, 0}, ud);
  }
}

SHIM_EXPORT Ret ibask(int ud, int option, int* value) {
  GpibStatus s;
  if (!Attached(s)) return Publish(s, ud);
  if (!timeouts.count(ud)) return Publish(GpibStatus{platform::ERR, platform::EDVR, 0}, ud);
  switch (option) {
    case 0x1:
      *value = bus->PrimaryAddress(ud).value_or(0);
      break;
    case 0x3:
      *value = timeouts[ud];
      break;
    case 0x7:
      *value = autopoll ? 1 : 0;
      break;
    default:
      return Publish(GpibStatus{platform::ERR, platform::EARG, 0}, ud);
  }
  return Publish(GpibStatus{platform::CMPL, 0, 0}, ud);
}

SHIM_EXPORT Ret ThreadIbsta() { return static_cast<Ret>(last.sta); }
SHIM_EXPORT Ret ThreadIberr() { return static_cast<Ret>(last.err); }
SHIM_EXPORT Ret ThreadIbcnt() { return static_cast<Ret>(last.cnt); }
#ifdef K9SHIM_NI
SHIM_EXPORT Ret Ibsta() { return static_cast<Ret>(last.sta); }
SHIM_EXPORT Ret Iberr() { return static_cast<Ret>(last.err); }
SHIM_EXPORT Ret Ibcnt() { return static_cast<Ret>(last.cnt); }
#else
SHIM_EXPORT long ThreadIbcntl() { return last.cnt; }
#endif
