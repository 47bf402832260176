/*
 * Answers the driver's calls from a simulated bench instead of real hardware. Each call except
 * PrimaryAddress first tells the bench of itself, then has the descriptor table resolve the
 * descriptor, and only then touches an instrument. When the table finds no match, the call returns
 * with the status left as the table call left it. Written and read bytes pass through the port,
 * while polls and service waits go to the bench directly.
 */
#include "sim/sim_bus.h"

#include "platform/gpib.h"

namespace sim {

using platform::CMPL;
using platform::EABO;
using platform::EDVR;
using platform::END;
using platform::ENOL;
using platform::ERR;
using platform::RQS;
using platform::TIMO;

int SimBus::Find(const std::string& name, GpibStatus& status) {
  bench_.BusCall();
  platform::Descriptor d;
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

void SimBus::TimedOut(const platform::Descriptor& device, GpibStatus& status) {
  double limit = platform::TimeoutSeconds(device.tmo);
  // Nothing could ever end this read, in real time either.
  if (limit == 0) port_.EndWaitWithoutLimit(device.pad);
  // The bench is told of the whole limit before the status reports the timeout.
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
  platform::Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  // Checked before delivery, so an absent listener gives ENOL and no bytes are handed over.
  if (!port_.Listens(device->pad)) {
    status = GpibStatus{ERR, ENOL, 0};
    return;
  }
  port_.Deliver(device->pad, data);
  status = GpibStatus{CMPL, 0, static_cast<int>(data.size())};
}

void SimBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  bench_.BusCall();
  // Cleared before any check, so a failed read never leaves bytes of an earlier one.
  data.clear();
  platform::Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  if (!port_.Listens(device->pad) || port_.Unread(device->pad).empty()) {
    TimedOut(*device, status);
    return;
  }
  BenchPort::Piece piece = port_.Take(device->pad, max_bytes);
  data = std::move(piece.bytes);
  // END is set only with the piece that ends the message: a final piece of 5 bytes gives CMPL |
  // END and count 5.
  status = GpibStatus{CMPL | (piece.end ? END : 0), 0, static_cast<int>(data.size())};
}

void SimBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  bench_.BusCall();
  platform::Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  Instrument* instrument = bench_.Listener(device->pad);
  if (!instrument) {
    // The caller's status_byte stays untouched on this path.
    TimedOut(*device, status);
    return;
  }
  status_byte = instrument->SerialPoll();
  status = GpibStatus{CMPL, 0, 1};
}

void SimBus::Wait(int ud, int mask, GpibStatus& status) {
  bench_.BusCall();
  platform::Descriptor* device = descriptors_.Device(ud, status);
  if (!device) return;
  const double limit = platform::WaitLimit(mask, device->tmo);
  if (!(mask & RQS)) {
    // Without RQS in the mask no instrument is consulted; a negative limit skips the wait and
    // returns plain CMPL.
    if (limit >= 0) bench_.ReadTimedOut(limit);
    status = GpibStatus{CMPL | (limit >= 0 ? TIMO : 0), 0, 0};
    return;
  }
  bool requested = bench_.WaitService(device->pad, limit);
  status = GpibStatus{CMPL | (requested ? RQS : TIMO), 0, 0};
}

std::optional<int> SimBus::PrimaryAddress(int ud) const { return descriptors_.PrimaryAddress(ud); }

}  // namespace sim
