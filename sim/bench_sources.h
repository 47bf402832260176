#pragma once
// The signal sources on the bench beside the oscilloscope and the cables to
// its inputs: the AC 740 amplitude calibrator, the LV 215 and LV 260
// levelled sine generators, the time-mark generator and the oscilloscope's
// own probe calibrator output. A trainee sets each (waveform, amplitude,
// frequency, on/off) and connects its output to CH1, CH2, EXT1 or EXT2,
// directly or through a probe.
//
// On a guided bench the sources follow the prompts by themselves and the
// oscilloscope measures as if the right signal were connected; on a manual
// bench it measures what the cables bring.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace sim {

enum class Shape {
  Square,    // from 0 V up to the amplitude (the calibrators' standard output)
  HiAmp,     // from 0 V down to minus the amplitude (the AC 740's HI AMP output)
  FastRise,  // from 0 V up, with a fast leading edge, for the step response
  Sine,      // centred on 0 V, the amplitude peak to peak
  Markers,   // narrow pulses from 0 V up, one a period
};

struct Source {
  std::string name;  // AC740, LV215, LV260, TIMEMARK, CAL
  bool on = true;
  Shape shape = Shape::Square;
  double amplitude = 0;  // volts peak to peak at the output
  double frequency = 0;  // hertz
  // Fixed: the oscilloscope's own output, which the trainee cannot set.
  bool fixed = false;
};

// The oscilloscope's inputs that a cable can go to.
inline constexpr std::array<const char*, 4> kInputs = {"CH1", "CH2", "EXT1", "EXT2"};

struct Cable {
  std::string source;  // empty: nothing connected
  // direct (a 50 ohm cable), x1 and x10 probes, x5 (the 50 ohm x5
  // attenuator with termination and normalizer).
  std::string probe = "direct";
};

// What reaches an input.
struct InputSignal {
  bool present = false;
  std::string source;
  Shape shape = Shape::Square;
  double amplitude = 0;  // volts peak to peak, after the probe
  double frequency = 0;
  // The lowest and highest voltage of the signal (DC coupled).
  double Low() const { return shape == Shape::Sine ? -amplitude / 2 : shape == Shape::HiAmp ? -amplitude : 0; }
  double High() const { return shape == Shape::Sine ? amplitude / 2 : shape == Shape::HiAmp ? 0 : amplitude; }
};

// One thing a trainee does at the bench.
struct BenchChange {
  enum class Kind { Set, Connect, Disconnect };
  Kind kind = Kind::Set;
  std::string source;   // Set, Connect
  std::string setting;  // Set: amplitude, frequency, waveform, on, off
  double value = 0;     // amplitude in volts, frequency in hertz
  Shape shape = Shape::Square;
  std::string input;  // Connect, Disconnect
  std::string probe = "direct";
};

// Words as a scenario line or the bench view gives them, for example
// "set AC740 amplitude 200mV", "set LV215 frequency 150MHz", "set
// TIMEMARK period 1us", "set AC740 waveform fastrise", "set LV215 off",
// "connect AC740 CH1 via x1", "disconnect EXT1". Throws
// std::invalid_argument with the reason.
BenchChange ParseBenchChange(const std::vector<std::string>& words);
std::string DescribeChange(const BenchChange& change);

// A number with an optional SI prefix and the unit: "200mV", "0.2", "1.5 V"
// is not one word; "50kHz", "1us". Nothing when it is not one.
std::optional<double> ParseQuantity(const std::string& text, const std::string& unit);
// The shortest engineering text of a value: "200mV", "50kHz", "1us".
std::string QuantityText(double value, const std::string& unit);
std::string ShapeName(Shape shape);

class BenchSources {
 public:
  BenchSources();

  bool Manual() const { return manual_; }
  void SetManual(bool manual) { manual_ = manual; }

  // Applies a change checked by ParseBenchChange.
  void Apply(const BenchChange& change);
  // The probe calibrator's amplitude, which the oscilloscope sets (a faulty
  // calibrator puts out too much).
  void SetCalibratorAmplitude(double volts);

  const std::vector<Source>& Sources() const { return sources_; }
  const Source* Find(const std::string& name) const;
  // The cable at CH1, CH2, EXT1 or EXT2.
  const Cable& CableAt(const std::string& input) const;
  InputSignal At(const std::string& input) const;
  // Counts every change, for a view that redraws on change.
  int Changes() const { return changes_; }

 private:
  Source* FindSource(const std::string& name);
  bool manual_ = false;
  std::vector<Source> sources_;
  std::array<Cable, kInputs.size()> cables_{};
  int changes_ = 0;
};

}  // namespace sim
