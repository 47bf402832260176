/*
 * Carries out GPIB calls against the instruments of a simulated bench. Apart from PrimaryAddress,
 * each operation first calls BusCall; those on a device then look up its descriptor, use the
 * address in it to find the instrument, and leave the outcome in status. Read keeps the rest of a
 * long reply in unread_, by address, for the next Read.
 */
#include "platform/sim_bus.h"

#include "platform/end_program.h"
#include "platform/gpib.h"

namespace platform {

int SimBus::Find(const std::string& name, GpibStatus& status) {
  bench_.BusCall();
  Descriptor d;
  if (name == "GPIB0") {
    d.board = true;
  } else if (name == "ZEBDEV1") {
    d.pad = 1;
  } else {
    status = GpibStatus{ERR, EDVR, 0};
    return -1;
  }
  return descriptors_.Open(d, status);
}

void SimBus::TimedOut(const Descriptor& device, GpibStatus& status) {
  // Zero means no time limit here, as in Wait, not a timeout at once.
  double limit = TimeoutSeconds(device.tmo);
  if (limit == 0) {
    // Nothing could ever end this read, in real time either.
    EndProgram(3, std::string(bench_.RealTime() ? "" : "end of scenario: ") +
                      "the program waits with no time limit for bytes from address " + std::to_string(device.pad) +
                      ", which has nothing to send");
  }
  bench_.ReadTimedOut(limit);
  status = GpibStatus{ERR | TIMO, EABO, 0};
}

void SimBus::Sic(int ud, GpibStatus& status) {
  bench_.BusCall();
  if (descriptors_.Board(ud, status)) status = GpibStatus{CMPL, 0, 0};
}

void SimBus::Pad(int ud, int address, GpibStatus& status) {
  bench_.BusCall();
  descriptors_.Pad(ud, address, status);
}

void SimBus::Tmo(int ud, int code, GpibStatus& status) {
  bench_.BusCall();
  descriptors_.Tmo(ud, code, status);
}

void SimBus::Write(int ud, const std::string& data, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  if (!bench_.Listener(device->pad)) {
    status = GpibStatus{ERR, ENOL, 0};
    return;
  }
  // A new message drops what is left of the old reply, so the next Read asks the instrument again
  // and does not return stale bytes.
  unread_.erase(device->pad);
  bench_.Deliver(device->pad, data);
  status = GpibStatus{CMPL, 0, static_cast<int>(data.size())};
}

void SimBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  bench_.BusCall();
  data.clear();
  Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  sim::Instrument* instrument = bench_.Listener(device->pad);
  if (!instrument) {
    TimedOut(*device, status);
    return;
  }
  // A reference into the map: erasing from it below is what moves the next Read on.
  std::string& pending = unread_[device->pad];
  if (pending.empty()) {
    // No reply and an empty reply end alike, in the timeout below.
    if (std::optional<std::string> reply = instrument->Reply()) pending = *reply;
  }
  if (pending.empty()) {
    TimedOut(*device, status);
    return;
  }
  data = pending.substr(0, max_bytes);
  pending.erase(0, data.size());
  // END comes only with the last piece: a reply of 10 bytes read with max_bytes 4 gives 4, 4 and 2
  // bytes, and END on the third read.
  status = GpibStatus{CMPL | (pending.empty() ? END : 0), 0, static_cast<int>(data.size())};
}

void SimBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  sim::Instrument* instrument = bench_.Listener(device->pad);
  if (!instrument) {
    TimedOut(*device, status);
    return;
  }
  // Set on this path only; after an error the caller's status_byte is unchanged.
  status_byte = instrument->SerialPoll();
  status = GpibStatus{CMPL, 0, 1};
}

void SimBus::Wait(int ud, int mask, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  double limit = (mask & TIMO) ? TimeoutSeconds(device->tmo) : -1;
  if (limit == 0) limit = -1;  // T0: no time limit
  // Without RQS only time can end the wait: a finite limit passes in full and reports TIMO, while
  // no limit returns at once with CMPL alone.
  if (!(mask & RQS)) {
    if (limit >= 0) bench_.ReadTimedOut(limit);
    status = GpibStatus{CMPL | (limit >= 0 ? TIMO : 0), 0, 0};
    return;
  }
  bool requested = bench_.WaitService(device->pad, limit);
  status = GpibStatus{CMPL | (requested ? RQS : TIMO), 0, 0};
}

std::optional<int> SimBus::PrimaryAddress(int ud) const { return descriptors_.PrimaryAddress(ud); }

}  // namespace platform
