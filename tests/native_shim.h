#pragma once
// The native bus over one of our stand-in driver libraries, whose calls are
// carried out on a backend of the test (normally the simulated bus).
#include <dlfcn.h>

#include <memory>
#include <string>

#include "platform/gpib_backend.h"
#include "platform/native_bus.h"

inline const std::string kLinuxShim = K9_GPIB_LINUX_LIB;
inline const std::string kNiShim = K9_GPIB_NI_LIB;

struct ShimBus {
  void* handle = nullptr;
  void (*attach)(void*) = nullptr;
  int (*autopoll)() = nullptr;
  std::unique_ptr<platform::NativeBus> bus;
  std::string why;

  ShimBus(const std::string& library, platform::GpibBackend& inner) {
    // The same object that NativeBus loads: dlopen counts references.
    handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) return;
    attach = reinterpret_cast<void (*)(void*)>(dlsym(handle, "k9shim_Attach"));
    autopoll = reinterpret_cast<int (*)()>(dlsym(handle, "k9shim_Autopoll"));
    attach(&inner);
    bus = platform::NativeBus::Load({library}, why);
  }
  ~ShimBus() {
    bus.reset();
    if (!handle) return;
    attach(nullptr);
    dlclose(handle);
  }
  ShimBus(const ShimBus&) = delete;
  ShimBus& operator=(const ShimBus&) = delete;
};
