#pragma once
// What a bus backend does for each driver call. The free routines of gpib.h
// copy the resulting status words into ibsta, iberr and ibcnt.
#include <cstdint>
#include <optional>
#include <string>

namespace platform {

struct GpibStatus {
  int sta = 0;
  int err = 0;
  int cnt = 0;
};

class GpibBackend {
 public:
  virtual ~GpibBackend() = default;
  virtual int Find(const std::string& name, GpibStatus& status) = 0;
  virtual void Sic(int ud, GpibStatus& status) = 0;
  virtual void Pad(int ud, int address, GpibStatus& status) = 0;
  virtual void Tmo(int ud, int code, GpibStatus& status) = 0;
  virtual void Write(int ud, const std::string& data, GpibStatus& status) = 0;
  // Stores at most max_bytes into data (which it replaces).
  virtual void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) = 0;
  virtual void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) = 0;
  virtual void Wait(int ud, int mask, GpibStatus& status) = 0;
  // The primary address of a device descriptor; nothing for a board or an unknown one.
  virtual std::optional<int> PrimaryAddress(int ud) const = 0;
  // Why the bus could not be reached the last time it was not (a gateway
  // refusing, or not answering), for the user; nothing when it could.
  virtual std::optional<std::string> Trouble() const { return std::nullopt; }
  // Whether the bus says of itself that a simulated bench is behind it, so
  // that the record of a run through it is never taken for a real
  // instrument's. No real bus ever says so.
  virtual bool SaysSimulated() { return false; }
};

// The backend that the driver calls use from now on; the caller keeps it alive.
void SetGpibBackend(GpibBackend* backend);
GpibBackend* CurrentGpibBackend();

}  // namespace platform
