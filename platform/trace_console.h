#pragma once
// The keyboard's part of the bus trace: wraps any console and adds one
// record to the trace for every key the program takes, so that a trace
// holds the PC's side of a checkout as well as the bus's.
#include "platform/console_backend.h"
#include "platform/trace_bus.h"

namespace platform {

class TraceConsole : public ConsoleBackend {
 public:
  TraceConsole(ConsoleBackend& inner, TraceBus& trace) : inner_(inner), trace_(trace) {}

  void Show(const Screen& screen) override { inner_.Show(screen); }
  void Wrote(std::string_view cp437) override { inner_.Wrote(cp437); }
  void Moved() override { inner_.Moved(); }
  std::string PollKey() override;
  std::string WaitKey(double limit) override;
  void Tone(double hz, double seconds) override { inner_.Tone(hz, seconds); }
  void Progress(const std::string& cp437) override { inner_.Progress(cp437); }
  void AtInstrument() override { inner_.AtInstrument(); }
  void WaitNote(const std::string& what, double seconds) override { inner_.WaitNote(what, seconds); }

 private:
  ConsoleBackend& inner_;
  TraceBus& trace_;
};

}  // namespace platform
