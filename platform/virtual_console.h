#pragma once
// The console of scripted runs and tests: the screen model alone, keys from
// a key source, tones recorded and timed on the clock, and optionally a
// transcript of everything printed.
#include <memory>
#include <ostream>
#include <vector>

#include "platform/clock.h"
#include "platform/console_backend.h"
#include "platform/key_source.h"
#include "platform/transcript.h"

namespace platform {

struct ToneRecord {
  double hz;
  double seconds;
  bool operator==(const ToneRecord&) const = default;
};

class VirtualConsole : public ConsoleBackend {
 public:
  VirtualConsole(KeySource& keys, Clock& clock, std::ostream* transcript = nullptr);

  void Show(const Screen&) override {}
  void Wrote(std::string_view cp437) override;
  void Moved() override;
  std::string PollKey() override { return keys_.PollKey(); }
  std::string WaitKey(double limit) override { return keys_.WaitKey(limit); }
  void Tone(double hz, double seconds) override;

  const std::vector<ToneRecord>& Tones() const { return tones_; }
  void ClearTones() { tones_.clear(); }

 private:
  KeySource& keys_;
  Clock& clock_;
  std::unique_ptr<Transcript> transcript_;
  std::vector<ToneRecord> tones_;
};

}  // namespace platform
