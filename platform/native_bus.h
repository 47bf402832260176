#pragma once
// The system's own GPIB driver: an NI-488-compatible library loaded at run
// time (the Linux GPIB driver's user library or the vendor's NI-488.2
// library). Only the calls we use are resolved; the two families differ in
// the name of the lookup call, in ibpad/ibtmo (macros over ibconfig in the
// vendor's library) and in their integer types, and both give the status
// words of the calling thread through accessors.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/gpib_backend.h"

namespace platform {

enum class DriverFamily { LinuxGpib, Ni4882 };

// The libraries tried, in order, when none is named.
inline const std::vector<std::string> kNativeLibraries = {"libgpib.so.0", "libni4882.so", "libgpibapi.so"};

class NativeBus : public GpibBackend {
 public:
  // The first of `libraries` that loads and has every call we use; nothing
  // when none does, with `why` saying what went wrong with each.
  static std::unique_ptr<NativeBus> Load(const std::vector<std::string>& libraries, std::string& why);
  ~NativeBus() override;
  NativeBus(const NativeBus&) = delete;
  NativeBus& operator=(const NativeBus&) = delete;

  DriverFamily Family() const { return family_; }
  const std::string& Library() const { return library_; }
  // The configuration file that the Linux GPIB driver's library reads when
  // IB_CONFIG names none: the one built into it (/etc/gpib.conf in
  // Debian's, /usr/local/etc/gpib.conf in one built with the defaults).
  std::string DefaultConfiguration() const;

  int Find(const std::string& name, GpibStatus& status) override;
  void Sic(int ud, GpibStatus& status) override;
  void Pad(int ud, int address, GpibStatus& status) override;
  void Tmo(int ud, int code, GpibStatus& status) override;
  void Write(int ud, const std::string& data, GpibStatus& status) override;
  void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) override;
  void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) override;
  void Wait(int ud, int mask, GpibStatus& status) override;
  std::optional<int> PrimaryAddress(int ud) const override;

  struct Calls;

 private:
  NativeBus(void* handle, std::string library, DriverFamily family, std::unique_ptr<Calls> calls);
  GpibStatus Status() const;

  void* handle_;
  std::string library_;
  DriverFamily family_;
  std::unique_ptr<Calls> calls_;
  // The primary address of each device descriptor opened through us; boards
  // have none.
  std::map<int, std::optional<int>> pads_;
};

// Whether a configured name is a board's: the drivers offer no call that
// tells a board descriptor from a device's, and boards are named GPIBn (the
// vendor's fixed names, and the usual ones in gpib.conf).
bool IsBoardName(const std::string& name);

}  // namespace platform
