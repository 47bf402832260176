#pragma once
// The simulated bench on the cable of the emulated GPIB board
// (native_lib/gpib_board.cpp), as the simulated bus serves it: messages to
// the instrument listening at an address, the rest of a long reply kept per
// address, serial polls, service requests, and time limits passed on the
// bench's clock.
#include <string>

#include "native_lib/gpib_cable.h"
#include "sim/bench.h"
#include "sim/bench_port.h"
#include "sim/instrument.h"

class BenchCable : public GpibCable {
 public:
  explicit BenchCable(sim::Bench& bench) : bench_(bench), port_(bench) {}

  bool Listens(int pad) override { return port_.Listens(pad); }
  void Deliver(int pad, const std::string& message) override { port_.Deliver(pad, message); }
  bool Talk(int pad, std::size_t count, double limit, std::string& bytes, bool& end) override {
    if (!port_.Listens(pad) || port_.Unread(pad).empty()) {
      TimedOut(pad, limit);
      return false;
    }
    sim::BenchPort::Piece piece = port_.Take(pad, count);
    bytes = std::move(piece.bytes);
    end = piece.end;
    return true;
  }
  bool Poll(int pad, double limit, uint8_t& status_byte) override {
    sim::Instrument* instrument = bench_.Listener(pad);
    if (!instrument) {
      TimedOut(pad, limit);
      return false;
    }
    status_byte = instrument->SerialPoll();
    return true;
  }
  bool WaitService(int pad, double limit) override { return bench_.WaitService(pad, limit); }
  void Pass(double limit) override {
    if (limit >= 0) bench_.ReadTimedOut(limit);
  }
  void Clear(int pad) override { port_.Clear(pad); }
  void ClearAll() override { port_.ClearAll(); }

 private:
  void TimedOut(int pad, double limit) {
    // Nothing could ever end this transfer, in real time either.
    if (limit < 0) port_.EndWaitWithoutLimit(pad);
    bench_.ReadTimedOut(limit);
  }

  sim::Bench& bench_;
  sim::BenchPort port_;
};
