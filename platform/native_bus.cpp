#include "platform/native_bus.h"

#include <dlfcn.h>

#include <cctype>
#include <fstream>
#include <functional>

#include "platform/driver_call.h"
#include "platform/gpib.h"

namespace platform {

namespace {

// Configuration options of ibconfig and ibask, the same in both families.
constexpr int kOptionPad = 0x1;
constexpr int kOptionTmo = 0x3;
constexpr int kOptionAutopoll = 0x7;

}  // namespace

// The driver calls in one form for both families. The vendor's calls return
// unsigned int or unsigned long by version, so nothing here uses a call's
// return value except the descriptor of a lookup: the status words come from
// the thread's accessors after each call.
struct NativeBus::Calls {
  std::function<int(const char*)> find;
  std::function<void(int)> sic;
  std::function<void(int, int)> pad;
  std::function<void(int, int)> tmo;
  std::function<void(int, const void*, std::size_t)> wrt;
  std::function<void(int, void*, std::size_t)> rd;
  std::function<void(int, char*)> rsp;
  std::function<void(int, int)> wait;
  std::function<void(int, int, int)> config;
  std::function<void(int, int, int*)> ask;
  std::function<long()> sta;
  std::function<long()> err;
  std::function<long()> cnt;
};

namespace {

// Our own declarations of the documented C signatures.
namespace linux_gpib {
using Find = int (*)(const char*);
using Ud = int (*)(int);
using UdInt = int (*)(int, int);
using Wrt = int (*)(int, const void*, long);
using Rd = int (*)(int, void*, long);
using Rsp = int (*)(int, char*);
using Config = int (*)(int, int, int);
using Ask = int (*)(int, int, int*);
using Word = int (*)();
}  // namespace linux_gpib

namespace ni4882 {
using Find = int (*)(const char*);
using Ud = unsigned long (*)(int);
using UdInt = unsigned long (*)(int, int);
using Wrt = unsigned long (*)(int, const void*, std::size_t);
using Rd = unsigned long (*)(int, void*, std::size_t);
using Rsp = unsigned long (*)(int, char*);
using Config = unsigned long (*)(int, int, int);
using Ask = unsigned long (*)(int, int, int*);
using Word = unsigned long (*)();
}  // namespace ni4882

class Resolver {
 public:
  explicit Resolver(void* handle) : handle_(handle) {}
  bool Has(const char* name) const { return dlsym(handle_, name) != nullptr; }
  template <typename F>
  F Get(const char* name) {
    void* symbol = dlsym(handle_, name);
    if (!symbol && missing_.empty()) missing_ = name;
    return reinterpret_cast<F>(symbol);
  }
  // The first call that the library lacks; empty when it has them all.
  const std::string& Missing() const { return missing_; }

 private:
  void* handle_;
  std::string missing_;
};

std::unique_ptr<NativeBus::Calls> LinuxCalls(Resolver& r) {
  namespace l = linux_gpib;
  auto find = r.Get<l::Find>("ibfind");
  auto sic = r.Get<l::Ud>("ibsic");
  auto pad = r.Get<l::UdInt>("ibpad");
  auto tmo = r.Get<l::UdInt>("ibtmo");
  auto wrt = r.Get<l::Wrt>("ibwrt");
  auto rd = r.Get<l::Rd>("ibrd");
  auto rsp = r.Get<l::Rsp>("ibrsp");
  auto wait = r.Get<l::UdInt>("ibwait");
  auto config = r.Get<l::Config>("ibconfig");
  auto ask = r.Get<l::Ask>("ibask");
  auto sta = r.Get<l::Word>("ThreadIbsta");
  auto err = r.Get<l::Word>("ThreadIberr");
  auto cnt = r.Get<l::Word>("ThreadIbcnt");
  if (!r.Missing().empty()) return nullptr;
  auto c = std::make_unique<NativeBus::Calls>();
  c->find = find;
  c->sic = [sic](int ud) { sic(ud); };
  c->pad = [pad](int ud, int v) { pad(ud, v); };
  c->tmo = [tmo](int ud, int v) { tmo(ud, v); };
  c->wrt = [wrt](int ud, const void* b, std::size_t n) { wrt(ud, b, static_cast<long>(n)); };
  c->rd = [rd](int ud, void* b, std::size_t n) { rd(ud, b, static_cast<long>(n)); };
  c->rsp = [rsp](int ud, char* b) { rsp(ud, b); };
  c->wait = [wait](int ud, int mask) { wait(ud, mask); };
  c->config = [config](int ud, int o, int v) { config(ud, o, v); };
  c->ask = [ask](int ud, int o, int* v) { ask(ud, o, v); };
  c->sta = sta;
  c->err = err;
  c->cnt = cnt;
  return c;
}

std::unique_ptr<NativeBus::Calls> NiCalls(Resolver& r) {
  namespace n = ni4882;
  // ibfind, ibpad and ibtmo are macros in the vendor's headers.
  auto find = r.Get<n::Find>("ibfindA");
  auto sic = r.Get<n::Ud>("ibsic");
  auto wrt = r.Get<n::Wrt>("ibwrt");
  auto rd = r.Get<n::Rd>("ibrd");
  auto rsp = r.Get<n::Rsp>("ibrsp");
  auto wait = r.Get<n::UdInt>("ibwait");
  auto config = r.Get<n::Config>("ibconfig");
  auto ask = r.Get<n::Ask>("ibask");
  auto sta = r.Get<n::Word>("ThreadIbsta");
  auto err = r.Get<n::Word>("ThreadIberr");
  auto cnt = r.Get<n::Word>("ThreadIbcnt");
  if (!r.Missing().empty()) return nullptr;
  // Versions return unsigned int or unsigned long: only the low 32 bits are
  // defined in both.
  auto word = [](n::Word f) { return [f] { return static_cast<long>(static_cast<int32_t>(f() & 0xFFFFFFFFu)); }; };
  auto c = std::make_unique<NativeBus::Calls>();
  c->find = find;
  c->sic = [sic](int ud) { sic(ud); };
  c->pad = [config](int ud, int v) { config(ud, kOptionPad, v); };
  c->tmo = [config](int ud, int v) { config(ud, kOptionTmo, v); };
  c->wrt = [wrt](int ud, const void* b, std::size_t n) { wrt(ud, b, n); };
  c->rd = [rd](int ud, void* b, std::size_t n) { rd(ud, b, n); };
  c->rsp = [rsp](int ud, char* b) { rsp(ud, b); };
  c->wait = [wait](int ud, int mask) { wait(ud, mask); };
  c->config = [config](int ud, int o, int v) { config(ud, o, v); };
  c->ask = [ask](int ud, int o, int* v) { ask(ud, o, v); };
  c->sta = word(sta);
  c->err = word(err);
  c->cnt = word(cnt);
  return c;
}

}  // namespace

bool IsBoardName(const std::string& name) {
  if (name.size() < 5) return false;
  for (std::size_t i = 0; i < 4; ++i)
    if (std::tolower(static_cast<unsigned char>(name[i])) != "gpib"[i]) return false;
  for (std::size_t i = 4; i < name.size(); ++i)
    if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
  return true;
}

std::unique_ptr<NativeBus> NativeBus::Load(const std::vector<std::string>& libraries, std::string& why) {
  why.clear();
  for (const std::string& library : libraries) {
    if (!why.empty()) why += "; ";
    dlerror();
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* reason = dlerror();
      why += reason ? reason : library + ": cannot be loaded";
      continue;
    }
    Resolver resolver(handle);
    DriverFamily family = resolver.Has("ibfindA") ? DriverFamily::Ni4882 : DriverFamily::LinuxGpib;
    std::unique_ptr<Calls> calls = family == DriverFamily::Ni4882 ? NiCalls(resolver) : LinuxCalls(resolver);
    if (!calls) {
      why += library + ": not an NI-488 library (it has no " + resolver.Missing() + ")";
      dlclose(handle);
      continue;
    }
    why.clear();
    ReportDriverCrashes(library);
    return std::unique_ptr<NativeBus>(new NativeBus(handle, library, family, std::move(calls)));
  }
  return nullptr;
}

NativeBus::NativeBus(void* handle, std::string library, DriverFamily family, std::unique_ptr<Calls> calls)
    : handle_(handle), library_(std::move(library)), family_(family), calls_(std::move(calls)) {}

NativeBus::~NativeBus() {
  calls_.reset();
  dlclose(handle_);
}

std::string NativeBus::DefaultConfiguration() const {
  const char* const fallback = "/etc/gpib.conf";
  Dl_info info{};
  void* find = dlsym(handle_, "ibfind");
  if (!find || !dladdr(find, &info) || !info.dli_fname) return fallback;
  std::ifstream in(info.dli_fname, std::ios::binary);
  std::string image;
  image.resize(16 << 20);
  in.read(image.data(), static_cast<std::streamsize>(image.size()));
  image.resize(static_cast<std::size_t>(in.gcount()));
  // The path is among the library's strings, whole: "/.../gpib.conf" and its end.
  const std::string tail = "/gpib.conf";
  for (std::size_t at = image.find(tail + '\0'); at != std::string::npos; at = image.find(tail + '\0', at + 1)) {
    std::size_t start = image.rfind('\0', at);
    start = start == std::string::npos ? 0 : start + 1;
    std::string path = image.substr(start, at + tail.size() - start);
    bool printable = path[0] == '/';
    for (char c : path) printable = printable && c > ' ' && c < 127;
    if (printable) return path;
  }
  return fallback;
}

GpibStatus NativeBus::Status() const {
  return GpibStatus{static_cast<int>(calls_->sta() & 0xFFFF), static_cast<int>(calls_->err()),
                    static_cast<int>(calls_->cnt())};
}

int NativeBus::Find(const std::string& name, GpibStatus& status) {
  DriverCall call("ibfind");
  int ud = calls_->find(name.c_str());
  status = Status();
  if (ud < 0) return ud;
  std::optional<int> pad;
  if (!IsBoardName(name)) {
    int value = 0;
    calls_->ask(ud, kOptionPad, &value);
    if (!(calls_->sta() & ERR)) pad = value;
  }
  pads_[ud] = pad;
  // A device's service request shows as RQS only while the board polls
  // automatically, which current Linux drivers leave off. It is a board
  // setting; on a device descriptor the driver applies it to the device's
  // board or refuses, and either way the lookup's status stands.
  calls_->config(ud, kOptionAutopoll, 1);
  return ud;
}

void NativeBus::Sic(int ud, GpibStatus& status) {
  DriverCall call("ibsic");
  calls_->sic(ud);
  status = Status();
}

void NativeBus::Pad(int ud, int address, GpibStatus& status) {
  DriverCall call("ibpad");
  calls_->pad(ud, address);
  status = Status();
  if (status.sta & ERR) return;
  // The library expects iberr to give the previous setting, as after the
  // driver's other configuration calls.
  auto known = pads_.find(ud);
  if (known != pads_.end() && known->second) {
    status.err = *known->second;
    known->second = address;
  }
}

void NativeBus::Tmo(int ud, int code, GpibStatus& status) {
  DriverCall call("ibtmo");
  // The library reads the previous code from iberr (ReadDevice restores a
  // device's own limit with it); the Linux driver does not promise it, so
  // it is asked for first.
  int previous = -1;
  calls_->ask(ud, kOptionTmo, &previous);
  if (calls_->sta() & ERR) previous = -1;
  calls_->tmo(ud, code);
  status = Status();
  if (!(status.sta & ERR) && previous >= 0) status.err = previous;
}

void NativeBus::Write(int ud, const std::string& data, GpibStatus& status) {
  DriverCall call("ibwrt");
  calls_->wrt(ud, data.data(), data.size());
  status = Status();
}

void NativeBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  DriverCall call("ibrd");
  data.assign(max_bytes, '\0');
  calls_->rd(ud, data.data(), max_bytes);
  status = Status();
  // After a failed system call ibcnt holds errno, not a count.
  bool count_valid = !((status.sta & ERR) && status.err == EDVR);
  std::size_t count = count_valid && status.cnt > 0 ? static_cast<std::size_t>(status.cnt) : 0;
  data.resize(std::min(count, max_bytes));
}

void NativeBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  DriverCall call("ibrsp");
  char polled = 0;
  calls_->rsp(ud, &polled);
  status = Status();
  if (!(status.sta & ERR)) status_byte = static_cast<uint8_t>(polled);
}

void NativeBus::Wait(int ud, int mask, GpibStatus& status) {
  DriverCall call("ibwait");
  calls_->wait(ud, mask);
  status = Status();
}

std::optional<int> NativeBus::PrimaryAddress(int ud) const {
  auto known = pads_.find(ud);
  if (known == pads_.end()) return std::nullopt;
  return known->second;
}

}  // namespace platform
