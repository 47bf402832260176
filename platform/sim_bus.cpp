#include "platform/sim_bus.h"

#include "platform/end_program.h"
#include "platform/gpib.h"

namespace platform {

namespace {

// More descriptors than any run needs; past this ibfind fails as a full table.
constexpr std::size_t kMaxDescriptors = 1000;

}  // namespace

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
  if (descriptors_.size() >= kMaxDescriptors) {
    status = GpibStatus{ERR, EDVR, 0};
    return -1;
  }
  // The library takes identifier 0 for "no device": a device opened before
  // any board starts at 1, and 0 stays unused.
  if (descriptors_.empty() && !d.board) descriptors_.push_back(Descriptor{false, -1, 0});
  descriptors_.push_back(d);
  status = GpibStatus{CMPL, 0, 0};
  return static_cast<int>(descriptors_.size()) - 1;
}

SimBus::Descriptor* SimBus::Device(int ud, GpibStatus& status) {
  if (!Valid(ud)) {
    status = GpibStatus{ERR, EDVR, 0};
    return nullptr;
  }
  if (descriptors_[ud].board) {
    status = GpibStatus{ERR, EARG, 0};
    return nullptr;
  }
  return &descriptors_[ud];
}

void SimBus::TimedOut(const Descriptor& device, GpibStatus& status) {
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
  if (!Valid(ud)) {
    status = GpibStatus{ERR, EDVR, 0};
  } else if (!descriptors_[ud].board) {
    status = GpibStatus{ERR, EARG, 0};
  } else {
    status = GpibStatus{CMPL, 0, 0};
  }
}

void SimBus::Pad(int ud, int address, GpibStatus& status) {
  bench_.BusCall();
  if (!Valid(ud) || address < 0 || address > 30) {
    status = GpibStatus{ERR, Valid(ud) ? EARG : EDVR, 0};
    return;
  }
  // As with the driver's other configuration calls, iberr gives the previous setting.
  status = GpibStatus{CMPL, descriptors_[ud].pad, 0};
  descriptors_[ud].pad = address;
}

void SimBus::Tmo(int ud, int code, GpibStatus& status) {
  bench_.BusCall();
  if (!Valid(ud) || code < 0 || code > 17) {
    status = GpibStatus{ERR, Valid(ud) ? EARG : EDVR, 0};
    return;
  }
  status = GpibStatus{CMPL, descriptors_[ud].tmo, 0};
  descriptors_[ud].tmo = code;
}

void SimBus::Write(int ud, const std::string& data, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = Device(ud, status);
  if (!device) return;
  if (!bench_.Listener(device->pad)) {
    status = GpibStatus{ERR, ENOL, 0};
    return;
  }
  unread_.erase(device->pad);
  bench_.Deliver(device->pad, data);
  status = GpibStatus{CMPL, 0, static_cast<int>(data.size())};
}

void SimBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  bench_.BusCall();
  data.clear();
  Descriptor* device = Device(ud, status);
  if (!device) return;
  sim::Instrument* instrument = bench_.Listener(device->pad);
  if (!instrument) {
    TimedOut(*device, status);
    return;
  }
  std::string& pending = unread_[device->pad];
  if (pending.empty()) {
    if (std::optional<std::string> reply = instrument->Reply()) pending = *reply;
  }
  if (pending.empty()) {
    TimedOut(*device, status);
    return;
  }
  data = pending.substr(0, max_bytes);
  pending.erase(0, data.size());
  status = GpibStatus{CMPL | (pending.empty() ? END : 0), 0, static_cast<int>(data.size())};
}

void SimBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = Device(ud, status);
  if (!device) return;
  sim::Instrument* instrument = bench_.Listener(device->pad);
  if (!instrument) {
    TimedOut(*device, status);
    return;
  }
  status_byte = instrument->SerialPoll();
  status = GpibStatus{CMPL, 0, 1};
}

void SimBus::Wait(int ud, int mask, GpibStatus& status) {
  bench_.BusCall();
  Descriptor* device = Device(ud, status);
  if (!device) return;
  double limit = (mask & TIMO) ? TimeoutSeconds(device->tmo) : -1;
  if (limit == 0) limit = -1;  // T0: no time limit
  if (!(mask & RQS)) {
    if (limit >= 0) bench_.ReadTimedOut(limit);
    status = GpibStatus{CMPL | (limit >= 0 ? TIMO : 0), 0, 0};
    return;
  }
  bool requested = bench_.WaitService(device->pad, limit);
  status = GpibStatus{CMPL | (requested ? RQS : TIMO), 0, 0};
}

bool SimBus::Valid(int ud) const {
  return ud >= 0 && ud < static_cast<int>(descriptors_.size()) && (descriptors_[ud].board || descriptors_[ud].pad >= 0);
}

std::optional<int> SimBus::PrimaryAddress(int ud) const {
  if (!Valid(ud) || descriptors_[ud].board) return std::nullopt;
  return descriptors_[ud].pad;
}

}  // namespace platform
