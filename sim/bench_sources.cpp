/*
 * Turns the words of a bench action into a checked change, keeps the state of the sources and
 * cables, and works out the signal that arrives at an input. Parsing does nearly all the checking
 * and throws on bad words; applying a change then just stores it. Cables hold the name of a
 * source, not its settings, so a signal is computed afresh at each query and follows later
 * settings of the source. Names are matched exactly once parsing has brought them to upper case,
 * and settings, probes and waveforms to lower case.
 */
#include "sim/bench_sources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "sim/scope_units.h"

namespace sim {

namespace {

// The cast to unsigned char matters: tolower is undefined for a negative char, which a byte above
// 127 can be.
std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The position in kInputs is also the index into cables_, so both must keep the same order. Gives
// -1 for an unknown name; callers must test for it before indexing.
int InputIndex(const std::string& input) {
  for (std::size_t i = 0; i < kInputs.size(); ++i) {
    if (input == kInputs[i]) return static_cast<int>(i);
  }
  return -1;
}

// The share of the source's amplitude that gets through: 0.2 V through x10 arrives as 0.02 V.
// Direct and x1 pass it whole.
double ProbeFactor(const std::string& probe) {
  if (probe == "x10") return 0.1;
  if (probe == "x5") return 0.2;
  return 1;
}

// A probe added here also needs its factor in ProbeFactor, which passes the full amplitude for
// names it doesn't list.
bool KnownProbe(const std::string& probe) {
  return probe == "direct" || probe == "x1" || probe == "x10" || probe == "x5";
}

// Expects lower case. Accepts each word ShapeName gives, plus "standard" as a second word for
// square.
std::optional<Shape> ShapeOf(const std::string& word) {
  if (word == "square" || word == "standard") return Shape::Square;
  if (word == "hiamp") return Shape::HiAmp;
  if (word == "fastrise") return Shape::FastRise;
  if (word == "sine") return Shape::Sine;
  if (word == "markers") return Shape::Markers;
  return std::nullopt;
}

// The waveforms each source puts out.
bool Offers(const std::string& source, Shape shape) {
  if (source == "AC740") return shape == Shape::Square || shape == Shape::HiAmp || shape == Shape::FastRise;
  if (source == "LV215" || source == "LV260") return shape == Shape::Sine;
  if (source == "TIMEMARK") return shape == Shape::Markers;
  return false;
}

const char* const kSourceNames = "AC740, LV215, LV260, TIMEMARK, CAL";

// Being noreturn, it lets the parser use a value straight after the check that rejects a bad one.
[[noreturn]] void Bad(const std::string& why) { throw std::invalid_argument(why); }

}  // namespace

std::string ShapeName(Shape shape) {
  switch (shape) {
    case Shape::Square:
      return "square";
    case Shape::HiAmp:
      return "hiamp";
    case Shape::FastRise:
      return "fastrise";
    case Shape::Sine:
      return "sine";
    case Shape::Markers:
      return "markers";
  }
  return "square";
}

// The unit may be left out and its case is ignored, but the prefix is case-sensitive, as m and M
// differ by 1e9. For "200mV" the number is 200, the rest "mV" loses its unit, and the "m" left
// over gives 0.2.
std::optional<double> ParseQuantity(const std::string& text, const std::string& unit) {
  double value = 0;
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also reads "inf" and "nan" as numbers, so these are refused here.
  if (error != std::errc() || !std::isfinite(value)) return std::nullopt;
  std::string rest(end, text.data() + text.size());
  // The length is tested first, since the subtraction would wrap around for a rest shorter than
  // the unit.
  if (rest.size() >= unit.size() && Lower(rest.substr(rest.size() - unit.size())) == Lower(unit)) {
    rest.resize(rest.size() - unit.size());
  }
  if (rest.empty()) return value;
  if (rest.size() != 1) return std::nullopt;
  switch (rest[0]) {
    case 'n':
      return value * 1e-9;
    case 'u':
      return value * 1e-6;
    case 'm':
      return value * 1e-3;
    case 'k':
      return value * 1e3;
    case 'M':
      return value * 1e6;
    case 'G':
      return value * 1e9;
    default:
      return std::nullopt;
  }
}

// Takes the largest prefix that fits, so the table must run from large to small: 0.2 V fails at
// scale 1, fits at 1e-3 and gives "200mV".
std::string QuantityText(double value, const std::string& unit) {
  static const std::array<std::pair<double, const char*>, 7> kPrefixes = {
      {{1e9, "G"}, {1e6, "M"}, {1e3, "k"}, {1, ""}, {1e-3, "m"}, {1e-6, "u"}, {1e-9, "n"}}};
  double magnitude = std::fabs(value);
  for (const auto& [scale, prefix] : kPrefixes) {
    // The slack lets a value just below a prefix move up to it: 999.96 Hz becomes "1kHz", where
    // four digits without the prefix would round to "1000Hz". The last row takes whatever is left,
    // zero included.
    if (magnitude >= scale * 0.9995 || scale == 1e-9) {
      char text[32];
      std::snprintf(text, sizeof text, "%.4g%s", value / scale, prefix);
      return magnitude == 0 ? "0" + unit : text + unit;
    }
  }
  return "0" + unit;
}

// Each branch checks the word count before it reads the words by index. Messages quote words as
// they were typed, not in their converted case.
BenchChange ParseBenchChange(const std::vector<std::string>& words) {
  if (words.empty()) Bad("nothing to do");
  BenchChange change;
  const std::string verb = Lower(words[0]);
  auto input = [&](const std::string& word) {
    std::string name = Upper(word);
    if (InputIndex(name) < 0) Bad("unknown input \"" + word + "\" (known: CH1, CH2, EXT1, EXT2)");
    return name;
  };
  // CAL may be connected like the others, but is refused when the caller wants to change settings.
  auto source = [&](const std::string& word, bool settable) {
    std::string name = Upper(word);
    bool known = name == "AC740" || name == "LV215" || name == "LV260" || name == "TIMEMARK" || name == "CAL";
    if (!known) Bad("unknown source \"" + word + "\" (known: " + kSourceNames + ")");
    if (settable && name == "CAL") Bad("the calibrator output of the oscilloscope has no settings");
    return name;
  };
  if (verb == "connect") {
    change.kind = BenchChange::Kind::Connect;
    // Three words leave the probe at its default, direct; five carry "via" and a probe. Four can't
    // be complete.
    if (words.size() != 3 && words.size() != 5) Bad("connect needs a source and an input: connect AC740 CH1 [via x1]");
    change.source = source(words[1], false);
    change.input = input(words[2]);
    if (words.size() == 5) {
      if (Lower(words[3]) != "via") Bad("unexpected \"" + words[3] + "\" after connect");
      change.probe = Lower(words[4]);
      if (!KnownProbe(change.probe)) Bad("unknown probe \"" + words[4] + "\" (known: direct, x1, x10, x5)");
    }
    return change;
  }
  if (verb == "disconnect") {
    change.kind = BenchChange::Kind::Disconnect;
    if (words.size() != 2) Bad("disconnect needs an input: disconnect CH1");
    change.input = input(words[1]);
    return change;
  }
  if (verb != "set") Bad("unknown bench action \"" + words[0] + "\"");
  change.kind = BenchChange::Kind::Set;
  if (words.size() < 3) Bad("set needs a source and a setting: set AC740 amplitude 200mV");
  change.source = source(words[1], true);
  change.setting = Lower(words[2]);
  // on and off are whole settings in themselves; others take exactly one value. An unknown setting
  // is therefore first held to four words and only refused by name at the end of the chain.
  const bool needs_value = change.setting != "on" && change.setting != "off";
  if (words.size() != (needs_value ? 4u : 3u)) {
    Bad(needs_value ? "set " + words[2] + " needs one value" : "unexpected \"" + words[3] + "\" after " + words[2]);
  }
  if (change.setting == "amplitude") {
    std::optional<double> volts = ParseQuantity(words[3], "V");
    if (!volts || *volts < 0 || *volts > 200) Bad("bad amplitude \"" + words[3] + "\" (0 to 200 V, as 200mV)");
    change.value = *volts;
  } else if (change.setting == "frequency" || change.setting == "period") {
    bool period = change.setting == "period";
    std::optional<double> value = ParseQuantity(words[3], period ? "s" : "Hz");
    // A period is turned into a frequency before the range check: 1us becomes 1e6 Hz. A zero or
    // negative period is not inverted and fails the lower limit.
    if (value && period && *value > 0) value = 1 / *value;
    if (!value || *value < 0.1 || *value > 2e9) {
      Bad("bad " + change.setting + " \"" + words[3] + "\" (" + (period ? "as 1us" : "0.1 Hz to 2 GHz, as 50kHz") +
          ")");
    }
    // Apply and DescribeChange know only "frequency", so a period must not leave here under its
    // own name.
    change.setting = "frequency";
    change.value = *value;
  } else if (change.setting == "waveform") {
    std::optional<Shape> shape = ShapeOf(Lower(words[3]));
    if (!shape || !Offers(change.source, *shape)) Bad("the " + change.source + " has no waveform \"" + words[3] + "\"");
    change.shape = *shape;
  } else if (needs_value) {
    Bad("unknown setting \"" + words[2] + "\" (known: amplitude, frequency, period, waveform, on, off)");
  }
  return change;
}

// A period set as 1us reads as 1MHz here, because the change carries only the frequency.
std::string DescribeChange(const BenchChange& change) {
  switch (change.kind) {
    case BenchChange::Kind::Connect:
      return "connecting the " + change.source + " to " + change.input +
             (change.probe == "direct" ? "" : " via a " + change.probe + " probe");
    case BenchChange::Kind::Disconnect:
      return "disconnecting " + change.input;
    case BenchChange::Kind::Set:
      break;
  }
  if (change.setting == "amplitude") return "setting the " + change.source + " to " + QuantityText(change.value, "V");
  if (change.setting == "frequency") return "setting the " + change.source + " to " + QuantityText(change.value, "Hz");
  if (change.setting == "waveform") return "setting the " + change.source + " to " + ShapeName(change.shape);
  return "switching the " + change.source + " " + change.setting;
}

// Sources start switched on, but with no cable in place no input has a signal yet. Only CAL is
// fixed.
BenchSources::BenchSources() {
  sources_ = {
      {"AC740", true, Shape::Square, 0.2, 1e3, false}, {"LV215", true, Shape::Sine, 0.6, 50e3, false},
      {"LV260", true, Shape::Sine, 0.6, 50e3, false},  {"TIMEMARK", true, Shape::Markers, 1, 1e3, false},
      {"CAL", true, Shape::Square, 0.4, 1e3, true},
  };
}

Source* BenchSources::FindSource(const std::string& name) {
  for (Source& source : sources_) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

const Source* BenchSources::Find(const std::string& name) const {
  for (const Source& source : sources_) {
    if (source.name == name) return &source;
  }
  return nullptr;
}

// Connecting replaces whatever cable was at that input, and disconnecting puts back an empty one.
// One source may feed several inputs. Settings made while a source is off are kept for when it is
// on again.
void BenchSources::Apply(const BenchChange& change) {
  ++changes_;
  if (change.kind != BenchChange::Kind::Set) {
    int i = InputIndex(change.input);
    if (i < 0) return;
    cables_[static_cast<std::size_t>(i)] =
        change.kind == BenchChange::Kind::Connect ? Cable{change.source, change.probe} : Cable{};
    return;
  }
  Source* source = FindSource(change.source);
  // Keeps CAL out of reach even for a change that did not come through the parser.
  if (!source || source->fixed) return;
  if (change.setting == "amplitude") source->amplitude = change.value;
  if (change.setting == "frequency") source->frequency = change.value;
  if (change.setting == "waveform") source->shape = change.shape;
  if (change.setting == "on" || change.setting == "off") source->on = change.setting == "on";
}

// Writes to the source directly, since Apply turns away changes to a fixed one.
void BenchSources::SetCalibratorAmplitude(double volts) {
  if (Source* cal = FindSource("CAL")) cal->amplitude = volts;
}

const Cable& BenchSources::CableAt(const std::string& input) const {
  // Static, so that the reference returned for an unknown input stays valid after the call.
  static const Cable kNone{};
  int i = InputIndex(input);
  return i < 0 ? kNone : cables_[static_cast<std::size_t>(i)];
}

// An empty cable names no source, so it ends like a source that is off: a default signal with
// present false. The probe scales only the amplitude, and a source feeding two inputs gives each
// its full output.
InputSignal BenchSources::At(const std::string& input) const {
  InputSignal signal;
  const Cable& cable = CableAt(input);
  const Source* source = Find(cable.source);
  if (!source || !source->on) return signal;
  signal.present = true;
  signal.source = source->name;
  signal.shape = source->shape;
  signal.amplitude = source->amplitude * ProbeFactor(cable.probe);
  signal.frequency = source->frequency;
  return signal;
}

}  // namespace sim
