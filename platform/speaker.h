#pragma once
// The PC speaker on a machine of today: real tones through the sound card
// where there is one, else the terminal's bell.
#include <functional>
#include <memory>

#include "platform/clock.h"

namespace platform {

// Tones above hearing (the 32000 Hz of the library's sounds) are pauses.
bool Audible(double hz);

// Without a sound card: one ring of the bell for each burst of tones, tones
// that follow one another with less than kBurstGap seconds of silence between
// them, while every tone's time passes on the clock.
class BellBursts {
 public:
  static constexpr double kBurstGap = 0.25;

  BellBursts(std::function<void()> bell, Clock& clock);
  void Tone(double hz, double seconds);

 private:
  std::function<void()> bell_;
  Clock& clock_;
  bool sounded_ = false;
  double sound_end_ = 0;  // when the last audible tone ended
};

class Speaker {
 public:
  // `use_sound_card` false keeps to the bell (the sound card is tried at the
  // first tone, not before, so a run without sounds never opens it).
  Speaker(std::function<void()> bell, Clock& clock, bool use_sound_card = true);
  ~Speaker();
  Speaker(const Speaker&) = delete;
  Speaker& operator=(const Speaker&) = delete;

  // Returns when the tone has played.
  void Tone(double hz, double seconds);

 private:
  struct Pcm;
  BellBursts bells_;
  Clock& clock_;
  bool try_card_;
  std::unique_ptr<Pcm> pcm_;
};

}  // namespace platform
