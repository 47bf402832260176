#include "sim/measurement_model.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <complex>
#include <cstdio>

namespace sim {

namespace {

constexpr std::array<const char*, 7> kModels = {"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962"};

bool Has(const Faults& faults, const char* name) { return faults.count(name) != 0; }

// The channel whose settings scale the selected trace (channel 1 for ADD).
int SelectedChannel(const ScopeSettings& settings) { return settings.selected == 2 ? 2 : 1; }

constexpr double kLevelsPerDivision = 25;

// Time bases at which the bench's sources change (see the header).
constexpr double kCalibratorTimeBase = 0.3e-3;
constexpr double kStandard200mVTimeBase = 0.07e-3;
constexpr double kHighFrequencyTimeBase = 0.1e-6;

struct Step {
  int decade;  // volts/div = {1, 2, 5}[step] x 10^decade
  int step;
};

Step StepOf(double volts_per_div) {
  int decade = static_cast<int>(std::floor(std::log10(volts_per_div) + 1e-9));
  double mantissa = volts_per_div / std::pow(10.0, decade);
  if (mantissa >= 7.5) return {decade + 1, 0};
  return {decade, mantissa < 1.5 ? 0 : mantissa < 3.5 ? 1 : 2};
}

// The AC 740 standard amplitude that goes with a volts/div setting: 5, 10
// and 20 times 10^n for 1, 2 and 5 times 10^n volts/div.
double StandardAmplitude(double volts_per_div) {
  Step s = StepOf(volts_per_div);
  return 5 * (1 << s.step) * std::pow(10.0, s.decade);
}

// Gain errors in percent of the attenuator steps 2 mV/div (index 1) to 5 V/div
// (index 11), as a calibrated healthy instrument has them; the trace's bow
// (Linearity) takes about half a percent off again at the vertical check's
// position.
constexpr std::array<double, 12> kGainError1 = {0.5, 0.7, 0.2, 0.8, 0.6, 0.1, 0.7, 0.9, 0.4, 0.6, 0.2, 0.5};
constexpr std::array<double, 12> kGainError2 = {0.2, 0.6, 0.8, 0.1, 0.7, 0.9, 0.4, 0.5, 0.8, 0.0, 0.6, 0.7};
constexpr int kFaultyAttenuatorStep = 3;  // 10 mV/div
constexpr double kFaultyAttenuatorError = 4.3;

double Gain(const ScopeSettings& settings, int ch, int model, const Faults& faults) {
  const ChannelSettings& channel = settings.channel[ch];
  Step s = StepOf(channel.volts_per_div);
  int index = std::clamp(3 * s.decade + s.step + 9, 0, 11);
  double error = (ch == 1 ? kGainError1 : kGainError2)[index] + (model - 4) * 0.05;
  if (ch == 1 && index == kFaultyAttenuatorStep && Has(faults, "vertical")) error = kFaultyAttenuatorError;
  // The variable control takes the gain down to 1/2.5 at its end.
  return (1 + error / 100) * (1 - 0.006 * channel.variable);
}

// The trace's height against its height at the centre line: a slight bow,
// and with the linearity fault a compression below 3 divisions under centre.
double Linearity(double position, const Faults& faults) {
  double factor = 1 - 0.0008 * position * position;
  if (Has(faults, "linearity")) factor -= 0.08 * std::max(0.0, -position - 3);
  return factor;
}

constexpr double kScreenDivisions = 5.12;  // above and below the centre line, as the digitizer's levels reach

std::string Input(int ch) { return ch == 2 ? "CH2" : "CH1"; }

// What a manual bench's cable brings to channel ch, as the trace shows it
// in volts: through the gain, clipped at the screen's edges.
double ManualChannelVolts(const ScopeSettings& settings, int ch, int model, const Faults& faults,
                          const BenchSources& bench) {
  const ChannelSettings& channel = settings.channel[ch];
  InputSignal signal = bench.At(Input(ch));
  if (!signal.present || channel.coupling == "GND") return 0;
  double low = signal.Low(), high = signal.High();
  if (channel.coupling == "AC") {
    low = -signal.amplitude / 2;
    high = signal.amplitude / 2;
  }
  const double scale = Gain(settings, ch, model, faults) * Linearity(channel.position, faults) / channel.volts_per_div;
  const double bottom = std::clamp(channel.position + low * scale, -kScreenDivisions, kScreenDivisions);
  const double top = std::clamp(channel.position + high * scale, -kScreenDivisions, kScreenDivisions);
  const double volts = (top - bottom) * channel.volts_per_div;
  return channel.inverted ? -volts : volts;
}

double SourceVolts(const ScopeSettings& settings, int ch, int model, const Faults& faults) {
  double time_base = settings.a_seconds_per_div;
  if (time_base >= kCalibratorTimeBase) return CalibratorOutput(model, faults);
  if (time_base >= kStandard200mVTimeBase) return 0.2;
  return StandardAmplitude(settings.channel[ch].volts_per_div);
}

double ChannelVolts(const ScopeSettings& settings, int ch, int model, const Faults& faults, const BenchSources* bench) {
  if (bench) return ManualChannelVolts(settings, ch, model, faults, *bench);
  const ChannelSettings& channel = settings.channel[ch];
  double volts = SourceVolts(settings, ch, model, faults) * Gain(settings, ch, model, faults) *
                 Linearity(channel.position, faults);
  return channel.inverted ? -volts : volts;
}

double TraceVolts(const ScopeSettings& settings, int trace, int model, const Faults& faults,
                  const BenchSources* bench) {
  if (trace == 3) {
    return std::abs(ChannelVolts(settings, 1, model, faults, bench) + ChannelVolts(settings, 2, model, faults, bench));
  }
  return std::abs(ChannelVolts(settings, trace, model, faults, bench));
}

// The change of the fast-rise top, in percent per division that the trace
// moved from the reference position: a CCD model's charge transfer, the
// others' position effect.
double TopChangePercent(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  int ch = SelectedChannel(settings);
  // Without a fast rise on the trace there is no top to follow: the readout
  // shows the whole reference lost.
  if (bench && (!bench->At(Input(ch)).present || bench->At(Input(ch)).shape != Shape::FastRise)) return 100;
  bool ccd = model < 3;
  double per_division = Has(faults, "position") ? (ccd ? 0.9 : 1.8) : (ccd ? 0.2 : 0.35);
  if (ch == 2) per_division *= 1.1;
  return per_division * std::abs(settings.channel[ch].position - settings.reference_position);
}

// The bandwidth check's amplitude at the test frequency against the reference.
constexpr std::array<double, 8> kResponse = {0.80, 0.79, 0.81, 0.77, 0.82, 0.80, 0.78, 0.83};

struct Span {
  double centre;  // levels
  double height;  // levels, peak to peak
};

double HighFrequencyResponse(int ch, int model, const Faults& faults) {
  double response = Has(faults, "bandwidth") ? 0.60 : kResponse[model];
  return ch == 2 ? response - 0.02 : response;
}

// The channels' phase difference at 50 MHz, the common mode check's test frequency.
double PhaseAt50MHz(const Faults& faults) { return Has(faults, "cmrr") ? 0.26 : 0.05; }

Span ManualWaveform(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources& bench) {
  if (settings.data_source == "ADD") {
    std::complex<double> sum;
    for (int ch = 1; ch <= 2; ++ch) {
      const ChannelSettings& channel = settings.channel[ch];
      InputSignal signal = bench.At(Input(ch));
      if (!signal.present) continue;
      double levels = kLevelsPerDivision * signal.amplitude / channel.volts_per_div *
                      Gain(settings, ch, model, faults) * Response(signal.frequency, ch, model, faults);
      std::complex<double> a = channel.inverted ? -levels : levels;
      if (ch == 2) a *= std::polar(1.0, ChannelPhase(signal.frequency, faults));
      sum += a;
    }
    double centre = kLevelsPerDivision * (settings.channel[1].position + settings.channel[2].position);
    return {centre, std::abs(sum)};
  }
  int ch = settings.data_source == "CH2" ? 2 : 1;
  const ChannelSettings& channel = settings.channel[ch];
  InputSignal signal = bench.At(Input(ch));
  double centre = kLevelsPerDivision * channel.position + 1;
  if (!signal.present) return {centre, 0};
  double height =
      kLevelsPerDivision * signal.amplitude / channel.volts_per_div * Response(signal.frequency, ch, model, faults);
  if (signal.shape != Shape::Sine) centre += height / 2;
  return {centre, height};
}

Span Waveform(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  if (bench) return ManualWaveform(settings, model, faults, *bench);
  bool high_frequency = settings.a_seconds_per_div <= kHighFrequencyTimeBase;
  if (settings.data_source == "ADD") {
    // The same 250 mV on both channels: the sum is what the channels' gains
    // and, at high frequency, their phases leave of it.
    double phase = high_frequency ? PhaseAt50MHz(faults) : 0;
    std::complex<double> sum;
    for (int ch = 1; ch <= 2; ++ch) {
      const ChannelSettings& channel = settings.channel[ch];
      double levels = kLevelsPerDivision * 0.25 / channel.volts_per_div * Gain(settings, ch, model, faults);
      std::complex<double> a = channel.inverted ? -levels : levels;
      if (ch == 2) a *= std::polar(1.0, phase);
      sum += a;
    }
    double centre = kLevelsPerDivision * (settings.channel[1].position + settings.channel[2].position);
    return {centre, std::abs(sum)};
  }
  int ch = settings.data_source == "CH2" ? 2 : 1;
  double response = 1;
  if (high_frequency) {
    response = HighFrequencyResponse(ch, model, faults);
  }
  // One level of offset, as a real trace has.
  return {kLevelsPerDivision * settings.channel[ch].position + 1, kLevelsPerDivision * 6 * response};
}

int Level(double value) { return static_cast<int>(std::clamp(std::lround(value), -128L, 127L)); }

}  // namespace

int ModelIndexOf(const std::string& model) {
  for (std::size_t i = 0; i < kModels.size(); ++i) {
    if (model == kModels[i]) return static_cast<int>(i) + 1;
  }
  return 0;
}

double CursorReadout(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  if (settings.cursor_function == "OFF" || settings.selected == 0) return 0;
  if (!settings.cursor_percent) return TraceVolts(settings, settings.selected, model, faults, bench);
  if (settings.a_seconds_per_div <= kHighFrequencyTimeBase) return TopChangePercent(settings, model, faults, bench);
  double reference = settings.cursor_reference;
  if (reference <= 0) {
    // No reference taken: 5 divisions are 100 %, as after power-on.
    int ch = SelectedChannel(settings);
    reference = 5 * settings.channel[ch].volts_per_div;
  }
  return 100 * TraceVolts(settings, settings.selected, model, faults, bench) / reference;
}

void TakeReference(ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  if (settings.selected == 0) return;
  settings.cursor_reference = TraceVolts(settings, settings.selected, model, faults, bench);
  settings.reference_position = settings.channel[SelectedChannel(settings)].position;
}

int WaveformMaximum(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  Span span = Waveform(settings, model, faults, bench);
  return Level(span.centre + span.height / 2);
}

int WaveformMinimum(const ScopeSettings& settings, int model, const Faults& faults, const BenchSources* bench) {
  Span span = Waveform(settings, model, faults, bench);
  return Level(span.centre - span.height / 2);
}

double CalibratorOutput(int model, const Faults& faults) {
  double error = Has(faults, "calibrator") ? 0.032 : 0.0012 + 0.0002 * model;
  return 0.4 * (1 + error);
}

double ChannelPhase(double frequency, const Faults& faults) { return PhaseAt50MHz(faults) * frequency / 50e6; }

double Response(double frequency, int ch, int model, const Faults& faults) {
  // One pole, placed so that the model's test frequency (150 MHz for the
  // CCD models, else 300 MHz) gives the response that the guided bench has.
  const double test_frequency = model >= 3 ? 300e6 : 150e6;
  const double at_test = HighFrequencyResponse(ch, model, faults);
  const double corner = test_frequency / std::sqrt(1 / (at_test * at_test) - 1);
  return 1 / std::sqrt(1 + (frequency / corner) * (frequency / corner));
}

bool TriggerSeen(const ScopeSettings& settings, const BenchSources& bench) {
  const TriggerSettings& trigger = settings.a_trigger;
  if (trigger.source == "LINE") return true;
  std::string input = trigger.source == "VERTICAL" ? Input(SelectedChannel(settings)) : trigger.source;
  InputSignal signal = bench.At(input);
  if (!signal.present) return false;
  double low = signal.Low(), high = signal.High();
  if (trigger.coupling == "AC" || trigger.coupling == "LFREJ") {
    low = -signal.amplitude / 2;
    high = signal.amplitude / 2;
  }
  return low < trigger.level && trigger.level < high;
}

std::string ReadoutText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3E", value);
  return text;
}

std::string SettingText(double value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

}  // namespace sim
