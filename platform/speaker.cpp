#include "platform/speaker.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

namespace platform {

bool Audible(double hz) { return hz > 0 && hz < 20000; }

BellBursts::BellBursts(std::function<void()> bell, Clock& clock) : bell_(std::move(bell)), clock_(clock) {}

void BellBursts::Tone(double hz, double seconds) {
  if (Audible(hz)) {
    if (!sounded_ || clock_.Now() - sound_end_ >= kBurstGap) bell_();
    clock_.Pass(seconds);
    sounded_ = true;
    sound_end_ = clock_.Now();
  } else {
    clock_.Pass(seconds);
  }
}

namespace {

constexpr unsigned kRate = 48000;
// Well below full scale: a square wave is loud and harsh.
constexpr double kLevel = 0.2 * 32767;
// Edges of each tone, so that a tone starts and stops without a click.
constexpr double kRamp = 0.002;
constexpr double kLongestTone = 65535 / 18.2;

// ALSA reports to standard error, which would run across the curses screen.
void Quiet(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

struct Speaker::Pcm {
  snd_pcm_t* handle = nullptr;

  ~Pcm() {
    if (handle) {
      snd_pcm_drain(handle);
      snd_pcm_close(handle);
    }
    snd_config_update_free_global();
  }

  bool Open() {
    snd_lib_error_set_handler(Quiet);
    if (snd_pcm_open(&handle, "default", SND_PCM_STREAM_PLAYBACK, 0) < 0) {
      handle = nullptr;
      return false;
    }
    if (snd_pcm_set_params(handle, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED, 1, kRate, 1, 50000) < 0) {
      snd_pcm_close(handle);
      handle = nullptr;
      return false;
    }
    return true;
  }

  // A square wave (silence for a pause), written blocking in pieces and drained.
  bool Play(double hz, double seconds) {
    auto count = static_cast<std::size_t>(std::llround(seconds * kRate));
    double ramp = std::max(1.0, kRamp * kRate);
    std::vector<int16_t> piece(kRate / 10);
    for (std::size_t start = 0; start < count;) {
      std::size_t size = std::min(piece.size(), count - start);
      for (std::size_t k = 0; k < size; ++k) {
        std::size_t i = start + k;
        double level = 0;
        if (Audible(hz)) {
          double phase = std::fmod(static_cast<double>(i) * hz / kRate, 1.0);
          double edge = std::min({1.0, static_cast<double>(i) / ramp, static_cast<double>(count - i) / ramp});
          level = (phase < 0.5 ? kLevel : -kLevel) * edge;
        }
        piece[k] = static_cast<int16_t>(level);
      }
      std::size_t done = 0;
      while (done < size) {
        snd_pcm_sframes_t n = snd_pcm_writei(handle, piece.data() + done, size - done);
        if (n < 0) {
          if (snd_pcm_recover(handle, static_cast<int>(n), 1) < 0) return false;
          continue;
        }
        done += static_cast<std::size_t>(n);
      }
      start += size;
    }
    if (snd_pcm_drain(handle) < 0) return false;
    // After a drain the stream must be prepared again for the next tone.
    return snd_pcm_prepare(handle) >= 0;
  }
};

Speaker::Speaker(std::function<void()> bell, Clock& clock, bool use_sound_card)
    : bells_(std::move(bell), clock), clock_(clock), try_card_(use_sound_card) {}

Speaker::~Speaker() = default;

void Speaker::Tone(double hz, double seconds) {
  if (!(seconds > 0)) return;
  // The PC's Sound takes at most 65535 ticks: an hour.
  seconds = std::min(seconds, kLongestTone);
  if (try_card_) {
    try_card_ = false;
    auto pcm = std::make_unique<Pcm>();
    if (pcm->Open()) pcm_ = std::move(pcm);
  }
  if (pcm_) {
    double start = clock_.Now();
    if (pcm_->Play(hz, seconds)) return;
    // The card failed in the middle of a run: the bell from now on, and the
    // rest of this tone's time still passes.
    pcm_.reset();
    clock_.Pass(seconds - (clock_.Now() - start));
    return;
  }
  bells_.Tone(hz, seconds);
}

}  // namespace platform
