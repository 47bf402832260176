#include "sim/screen_picture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "sim/measurement_model.h"
#include "sim/oscilloscope.h"

namespace sim {

namespace {

constexpr int kDotsX = 2 * kDisplayColumns;  // 80: 8 a division
constexpr int kDotsY = 4 * kDisplayRows;     // 56: 7 a division
constexpr double kDotsPerDivisionX = 8;
constexpr double kDotsPerDivisionY = 7;
// The trigger point stands one division in from the left.
constexpr double kTriggerX = kDotsPerDivisionX;
constexpr int kRecordPoints = 1024;
constexpr double kSlowSweep = 1.05;

class Dots {
 public:
  void Set(int x, int y) {
    if (x < 0 || x >= kDotsX || y < 0 || y >= kDotsY) return;
    // Braille dots 1-3 and 7 down the left column, 4-6 and 8 down the right.
    static constexpr std::array<std::array<uint8_t, 4>, 2> kBits = {
        {{0x01, 0x02, 0x04, 0x40}, {0x08, 0x10, 0x20, 0x80}}};
    cells_[static_cast<std::size_t>(y / 4)][static_cast<std::size_t>(x / 2)] |= kBits[x % 2][y % 4];
  }
  // A vertical run of dots from y0 to y1, clipped to the screen.
  void Line(int x, int y0, int y1) {
    if (y0 > y1) std::swap(y0, y1);
    for (int y = std::max(y0, 0); y <= std::min(y1, kDotsY - 1); ++y) Set(x, y);
  }
  uint8_t Bits(int row, int column) const {
    return cells_[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
  }

 private:
  std::array<std::array<uint8_t, kDisplayColumns>, kDisplayRows> cells_{};
};

// The cells of the picture: in braille, the graticule's dots and the
// traces' together; in half blocks a cell is 1 x 2 dots of a coarser grid,
// taken from the braille cell's upper and lower half, and the graticule's
// dots where no trace is shown as a middle dot.
std::vector<std::u32string> Rows(const Dots& grid, const Dots& traces, Cells cells) {
  constexpr uint8_t kUpper = 0x01 | 0x02 | 0x08 | 0x10;
  std::vector<std::u32string> rows;
  for (int r = 0; r < kDisplayRows; ++r) {
    std::u32string text;
    for (int c = 0; c < kDisplayColumns; ++c) {
      const uint8_t trace = traces.Bits(r, c), dots = grid.Bits(r, c);
      if (cells == Cells::Braille) {
        const uint8_t bits = trace | dots;
        text += bits ? static_cast<char32_t>(0x2800 + bits) : U' ';
      } else {
        const bool upper = trace & kUpper, lower = trace & ~kUpper;
        text += upper && lower ? U'█' : upper ? U'▀' : lower ? U'▄' : dots ? U'·' : U' ';
      }
    }
    rows.push_back(text);
  }
  return rows;
}

int DotRow(double divisions) { return static_cast<int>(std::lround(kDotsY / 2.0 - divisions * kDotsPerDivisionY)); }

void Graticule(Dots& dots) {
  for (int i = 0; i <= 10; ++i) {
    for (int j = 0; j <= 8; ++j) {
      dots.Set(std::min(i * 8, kDotsX - 1), std::min(j * 7, kDotsY - 1));
    }
  }
  // The centre lines carry their ticks.
  for (int x = 0; x < kDotsX; x += 2) dots.Set(x, kDotsY / 2);
  for (int y = 0; y < kDotsY; y += 2) dots.Set(kDotsX / 2, y);
}

bool Has(const Faults& faults, const char* name) { return faults.count(name) != 0; }

// What shapes the trace of one channel beside its signal.
struct Trace {
  InputSignal signal;
  double phase = 0;      // seconds added to the time, from the trigger
  double top = 1;        // the share of the top that a fast rise keeps
  double overshoot = 0;  // of the amplitude, at the front corners
  double response = 1;   // at the signal's frequency
  double shift = 0;      // radians, channel 2 against channel 1
};

double Volts(const Trace& trace, double t) {
  const InputSignal& s = trace.signal;
  if (!s.present || s.frequency <= 0) return 0;
  const double period = 1 / s.frequency;
  const double a = s.amplitude * trace.response;
  if (s.shape == Shape::Sine) {
    return a / 2 * std::sin(2 * std::numbers::pi * (t + trace.phase) / period + trace.shift);
  }
  if (s.shape == Shape::Markers) return 0;
  double tau = std::fmod(t + trace.phase, period);
  if (tau < 0) tau += period;
  const double decay = period * 0.04;
  // The rising edge at the trigger point; the HI AMP output hangs from 0 V.
  double v = tau < period / 2 ? a * trace.top + trace.overshoot * a * std::exp(-tau / decay)
                              : -trace.overshoot * a * std::exp(-(tau - period / 2) / decay);
  return s.shape == Shape::HiAmp ? v - a : v;
}

const TriggerSettings& SelectedTrigger(const ScopeSettings& settings) {
  return settings.trigger_select == "B" ? settings.b_trigger : settings.a_trigger;
}

// The time from a crossing of the signal's trigger level to its next edge
// or peak, so that the trace starts at the trigger point.
double TriggerPhase(const InputSignal& s, const TriggerSettings& trigger) {
  if (!s.present || s.frequency <= 0) return 0;
  const double period = 1 / s.frequency;
  const bool rising = trigger.slope != "MINUS";
  if (s.shape == Shape::Sine && s.amplitude > 0) {
    double angle = std::asin(std::clamp(2 * trigger.level / s.amplitude, -1.0, 1.0));
    if (!rising) angle = std::numbers::pi - angle;
    return angle / (2 * std::numbers::pi) * period;
  }
  return rising ? 0 : period / 2;
}

// Without a trigger the sweep runs free: the trace stands anywhere, not at T.
constexpr double kFreeRunningShare = 0.37;

Trace TraceOf(const Oscilloscope& scope, const BenchSources& bench, int ch) {
  const ScopeSettings& settings = scope.Settings();
  const ChannelSettings& channel = settings.channel[ch];
  const Faults& faults = scope.ActiveFaults();
  const int model = ModelIndexOf(scope.Model());
  Trace trace;
  trace.signal = bench.At(ch == 1 ? "CH1" : "CH2");
  const TriggerSettings& trigger = SelectedTrigger(settings);
  InputSignal source = bench.At(trigger.source);
  trace.phase = TriggerPhase(source.present ? source : trace.signal, trigger);
  if (!scope.Triggered() && trace.signal.frequency > 0) trace.phase = kFreeRunningShare / trace.signal.frequency;
  if (trace.signal.shape == Shape::Sine) trace.response = Response(trace.signal.frequency, ch, model, faults);
  if (ch == 2) trace.shift = ChannelPhase(trace.signal.frequency, faults);
  if (trace.signal.shape == Shape::FastRise) {
    const bool ccd = model < 3;
    double per_division = Has(faults, "position") ? (ccd ? 0.9 : 1.8) : (ccd ? 0.2 : 0.35);
    trace.top = 1 - per_division / 100 * std::abs(channel.position - settings.reference_position);
  }
  // The attenuator step that needs its compensation trimmed.
  if (Has(faults, "compensation") && channel.volts_per_div > 0.07 && channel.volts_per_div < 0.15) {
    trace.overshoot = 0.15;
  }
  return trace;
}

// The trace of channel ch (or of the sum, ch 3) in divisions at time t.
double Divisions(const ScopeSettings& settings, const std::array<Trace, 3>& traces, int ch, double t) {
  auto one = [&](int c) {
    const ChannelSettings& channel = settings.channel[c];
    if (channel.coupling == "GND") return channel.position;
    double v = Volts(traces[c], t);
    const InputSignal& s = traces[c].signal;
    if (channel.coupling == "AC") v -= (s.Low() + s.High()) / 2;
    return channel.position + (channel.inverted ? -v : v) / channel.volts_per_div;
  };
  return ch == 3 ? one(1) + one(2) : one(ch);
}

void DrawTrace(Dots& dots, const ScopeSettings& settings, const std::array<Trace, 3>& traces, int ch,
               double seconds_per_dot) {
  constexpr int kSteps = 4;
  int last = 0;
  for (int x = 0; x < kDotsX; ++x) {
    int low = kDotsY, high = -1;
    for (int step = 0; step <= kSteps; ++step) {
      double t = (x + static_cast<double>(step) / kSteps - kTriggerX) * seconds_per_dot;
      int y = DotRow(Divisions(settings, traces, ch, t));
      low = std::min(low, y);
      high = std::max(high, y);
    }
    if (x > 0) {
      low = std::min(low, last);
      high = std::max(high, last);
    }
    dots.Line(x, low, high);
    last = DotRow(Divisions(settings, traces, ch, (x + 1 - kTriggerX) * seconds_per_dot));
  }
  // Time marks are narrower than a dot: each is a line up from the baseline.
  const Trace& trace = traces[ch == 3 ? 1 : ch];
  if (ch != 3 && trace.signal.present && trace.signal.shape == Shape::Markers && trace.signal.frequency > 0) {
    const ChannelSettings& channel = settings.channel[ch];
    const double period = 1 / trace.signal.frequency;
    const double dots_per_mark = period / seconds_per_dot;
    if (dots_per_mark < 1) return;
    const int base = DotRow(channel.position);
    const int top = DotRow(channel.position + trace.signal.amplitude / channel.volts_per_div);
    for (double x = kTriggerX; x < kDotsX; x += dots_per_mark) dots.Line(static_cast<int>(std::lround(x)), base, top);
    for (double x = kTriggerX - dots_per_mark; x >= 0; x -= dots_per_mark) {
      dots.Line(static_cast<int>(std::lround(x)), base, top);
    }
  }
}

// The trigger level in divisions where T stands: on its channel's scale
// (channel 1's for the external inputs), with the couplings' offsets that
// the trigger check expects of a healthy unit.
double TriggerDivisions(const ScopeSettings& settings) {
  const TriggerSettings& trigger = SelectedTrigger(settings);
  int ch = trigger.source == "CH2" ? 2 : 1;
  const ChannelSettings& channel = settings.channel[ch];
  double divisions = trigger.level / channel.volts_per_div;
  if (trigger.source == "CH1" || trigger.source == "CH2") divisions += channel.position;
  if (trigger.coupling == "HFREJ") divisions += 2;
  if (trigger.coupling == "LFREJ") divisions -= 3;
  return divisions;
}

}  // namespace

std::vector<std::u32string> DisplayArea(const Oscilloscope& scope, Cells cells) {
  const BenchSources* bench = scope.Bench();
  if (!bench) return {};
  const ScopeSettings& settings = scope.Settings();
  Dots grid;
  Dots dots;
  Graticule(grid);

  const bool free_running = settings.a_trigger.mode == "AUTO" || settings.a_trigger.mode == "AUTOLEVEL";
  const bool shown = (scope.Triggered() || free_running) && !scope.WaitsForTrigger();
  const bool any = settings.channel[1].on || settings.channel[2].on || settings.add_on;
  if (shown && any) {
    double seconds_per_division =
        settings.horizontal_mode == "BSWEEP" ? settings.b_seconds_per_div : settings.a_seconds_per_div;
    if (scope.ActiveFaults().count("timing")) seconds_per_division *= kSlowSweep;
    const double seconds_per_dot = seconds_per_division / kDotsPerDivisionX;
    std::array<Trace, 3> traces{};
    traces[1] = TraceOf(scope, *bench, 1);
    traces[2] = TraceOf(scope, *bench, 2);
    for (int ch = 1; ch <= 2; ++ch) {
      if (settings.channel[ch].on) DrawTrace(dots, settings, traces, ch, seconds_per_dot);
    }
    if (settings.add_on) DrawTrace(dots, settings, traces, 3, seconds_per_dot);
  }
  if (settings.cursor_function != "OFF") {
    for (int cursor : settings.cursor_time) {
      int x = static_cast<int>(std::lround(static_cast<double>(cursor) * kDotsX / kRecordPoints));
      for (int y = 0; y < kDotsY; y += 2) grid.Set(x, y);
    }
  }
  std::vector<std::u32string> rows = Rows(grid, dots, cells);
  if (shown && any) {
    int y = std::clamp(DotRow(TriggerDivisions(settings)), 0, kDotsY - 1);
    rows[static_cast<std::size_t>(y / 4)][static_cast<std::size_t>(kTriggerX / 2)] = U'T';
  }
  return rows;
}

}  // namespace sim
