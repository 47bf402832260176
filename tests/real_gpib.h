#pragma once
// The real Linux GPIB user library in a test: built from its source into the
// build tree (or the system's), loaded by the native bus, with the emulated
// board (native_lib/gpib_board.cpp) under it and the simulated bench on the
// board's cable. Without the library a test skips and says why.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench_cable.h"
#include "checkout_run.h"
#include "native_lib/gpib_cable.h"
#include "platform/gpib_backend.h"
#include "platform/native_bus.h"
#include "sim/bench.h"

inline const std::string kRealLibgpib = K9_REAL_LIBGPIB;
inline const std::string kEmulatedBoard = K9_BOARD_LIB;

#define SKIP_WITHOUT_REAL_LIBGPIB() \
  if (kRealLibgpib.empty()) GTEST_SKIP() << K9_REAL_LIBGPIB_WHY

// The configuration of the bench's names, as for an NI PCI board.
inline const std::string kBenchGpibConf =
    "interface {\n"
    "  minor = 0\n"
    "  board_type = \"ni_pci\"\n"
    "  name = \"GPIB0\"\n"
    "  pad = 0\n"
    "  master = yes\n"
    "}\n"
    "device {\n"
    "  minor = 0\n"
    "  name = \"ZEBDEV1\"\n"
    "  pad = 1\n"
    "  timeout = T3s\n"
    "}\n";

// Every driver call is one call of the bench, as on the simulated bus:
// presses and switchings that fall due are made before it.
class BenchCalls : public platform::GpibBackend {
 public:
  BenchCalls(platform::GpibBackend& inner, sim::Bench& bench) : inner_(inner), bench_(bench) {}
  using GpibStatus = platform::GpibStatus;
  int Find(const std::string& name, GpibStatus& s) override { return bench_.BusCall(), inner_.Find(name, s); }
  void Sic(int ud, GpibStatus& s) override { bench_.BusCall(), inner_.Sic(ud, s); }
  void Pad(int ud, int a, GpibStatus& s) override { bench_.BusCall(), inner_.Pad(ud, a, s); }
  void Tmo(int ud, int c, GpibStatus& s) override { bench_.BusCall(), inner_.Tmo(ud, c, s); }
  void Write(int ud, const std::string& d, GpibStatus& s) override { bench_.BusCall(), inner_.Write(ud, d, s); }
  void Read(int ud, std::string& d, std::size_t n, GpibStatus& s) override {
    bench_.BusCall(), inner_.Read(ud, d, n, s);
  }
  void Rsp(int ud, uint8_t& b, GpibStatus& s) override { bench_.BusCall(), inner_.Rsp(ud, b, s); }
  void Wait(int ud, int m, GpibStatus& s) override { bench_.BusCall(), inner_.Wait(ud, m, s); }
  std::optional<int> PrimaryAddress(int ud) const override { return inner_.PrimaryAddress(ud); }

 private:
  platform::GpibBackend& inner_;
  sim::Bench& bench_;
};

// The real library loaded with IB_CONFIG naming `conf_text` (in a file of
// its own) and the bench on the emulated board's cable; `bus` is null when
// it does not load, with `why`.
struct RealLibgpib {
  std::string conf;
  BenchCable cable;
  std::unique_ptr<platform::NativeBus> native;
  std::unique_ptr<BenchCalls> bus;
  std::string why;

  RealLibgpib(sim::Bench& bench, const std::string& conf_text = kBenchGpibConf) : cable(bench) {
    conf = TempFile(conf_text);
    setenv("IB_CONFIG", conf.c_str(), 1);
    k9board_Attach(&cable);
    // The library stays loaded: it never frees its descriptors, which the
    // leak checker would count once their table went with it. So it reads
    // its configuration once in a process; a test of another runs a child.
    static void* resident = dlopen(kRealLibgpib.c_str(), RTLD_NOW | RTLD_NODELETE);
    (void)resident;
    native = platform::NativeBus::Load({kRealLibgpib}, why);
    if (native) bus = std::make_unique<BenchCalls>(*native, bench);
  }
  ~RealLibgpib() {
    bus.reset();
    native.reset();
    k9board_Attach(nullptr);
    unsetenv("IB_CONFIG");
    std::remove(conf.c_str());
  }
  RealLibgpib(const RealLibgpib&) = delete;
  RealLibgpib& operator=(const RealLibgpib&) = delete;
};
