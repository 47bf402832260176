/*
 * Passes each driver call on to the one installed backend and turns the outcome into the three
 * global status words. A call starts from a status that means "no driver", lets the backend change
 * it, then publishes it. The globals therefore describe the latest published call, and a caller
 * must read them before making another.
 */
#include "platform/gpib.h"

#include "platform/gpib_backend.h"

namespace platform {

int16_t ibsta = 0;
int16_t iberr = 0;
int16_t ibcnt = 0;

namespace {

GpibBackend* backend = nullptr;

// The driver's words are 16 bits wide; ERR lands in the sign bit.
int16_t Publish(const GpibStatus& status) {
  ibsta = static_cast<int16_t>(static_cast<uint16_t>(status.sta));
  iberr = static_cast<int16_t>(status.err);
  ibcnt = static_cast<int16_t>(status.cnt);
  return ibsta;
}

// With no backend the driver is absent: every call fails as on a machine
// without the board.
GpibStatus Absent() { return GpibStatus{ERR, ENEB, 0}; }

}  // namespace

void SetGpibBackend(GpibBackend* b) { backend = b; }
GpibBackend* CurrentGpibBackend() { return backend; }

// Returns the descriptor, not ibsta as the other calls do; without a backend it is -1.
int16_t ibfind(const std::string& name) {
  GpibStatus status = Absent();
  int ud = backend ? backend->Find(name, status) : -1;
  Publish(status);
  return static_cast<int16_t>(ud);
}

int16_t ibsic(int16_t ud) {
  GpibStatus status = Absent();
  if (backend) backend->Sic(ud, status);
  return Publish(status);
}

int16_t ibpad(int16_t ud, int16_t address) {
  GpibStatus status = Absent();
  if (backend) backend->Pad(ud, address, status);
  return Publish(status);
}

int16_t ibtmo(int16_t ud, int16_t code) {
  GpibStatus status = Absent();
  if (backend) backend->Tmo(ud, code, status);
  return Publish(status);
}

int16_t ibwrt(int16_t ud, const std::string& text) {
  GpibStatus status = Absent();
  if (backend) backend->Write(ud, text, status);
  return Publish(status);
}

int16_t ibrd(int16_t ud, std::string& buffer) {
  GpibStatus status = Absent();
  if (backend) {
    std::string received;
    backend->Read(ud, received, buffer.size(), status);
    // The buffer keeps its length: 5 bytes read into a buffer of 10 replace the first 5 and leave
    // the rest, so only ibcnt tells where the data ends.
    if (received.size() > buffer.size()) received.resize(buffer.size());
    buffer.replace(0, received.size(), received);
    status.cnt = static_cast<int>(received.size());
  }
  return Publish(status);
}

int16_t ibrsp(int16_t ud, uint8_t& status_byte) {
  GpibStatus status = Absent();
  if (backend) backend->Rsp(ud, status_byte, status);
  return Publish(status);
}

int16_t ibwait(int16_t ud, int mask) {
  GpibStatus status = Absent();
  if (backend) backend->Wait(ud, mask, status);
  return Publish(status);
}

std::optional<int> DevicePrimaryAddress(int16_t ud) { return backend ? backend->PrimaryAddress(ud) : std::nullopt; }

double TimeoutSeconds(int code) {
  static constexpr double seconds[] = {0,      10e-6,  30e-6, 100e-6, 300e-6, 1e-3, 3e-3, 10e-3, 30e-3,
                                       100e-3, 300e-3, 1,     3,      10,     30,   100,  300,   1000};
  // The code indexes the table, so the range check must come first; 11 gives 1 second.
  if (code < 0 || code > 17) return 0;
  return seconds[code];
}

// Seconds to wait, or -1 for no limit: with TIMO in the mask, code 12 gives 3 and code 0 gives -1;
// without TIMO the code is ignored.
double WaitLimit(int mask, int tmo) {
  const double limit = (mask & TIMO) ? TimeoutSeconds(tmo) : -1;
  return limit == 0 ? -1 : limit;  // T0: no time limit
}

}  // namespace platform
