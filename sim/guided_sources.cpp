/*
 * Reads the oscilloscope's message lines as instructions and sets up the bench to match. Prompt
 * cuts a line into capital words, looks for key words among them and applies the resulting changes
 * at once, in the order source, probe, inputs, then quantities. The source and probe last named
 * are remembered between lines, because an instruction often runs over several: one names the
 * source, a later one the inputs or the amplitude. Lines that come before a known source has been
 * connected therefore have no effect.
 */
#include "sim/guided_sources.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>
#include <vector>

#include "sim/front_panel.h"

namespace sim {

namespace {

// The line as its words in capitals: the font's codes as their letters (µ
// as U), split at blanks and commas.
std::vector<std::string> Words(const std::string& codes) {
  std::string plain;
  for (char32_t c : DisplayText(codes)) {
    if (c == U'µ') {
      plain += 'U';
    } else if (c < 128) {
      plain += static_cast<char>(std::toupper(static_cast<int>(c)));
    } else {
      plain += '?';
    }
  }
  std::vector<std::string> words;
  std::string word;
  // The added blank ends the last word, which would otherwise never be stored.
  for (char c : plain + " ") {
    if (c == ' ' || c == ',') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return words;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

struct Quantity {
  double value = 0;
  char kind = 0;  // V volts, F hertz, T seconds, D divisions
};

// "200MV", "50 KHZ", "1 MS", "6 DIVISIONS": a number with its unit, in the
// word itself or the next.
std::optional<Quantity> QuantityAt(const std::vector<std::string>& words, std::size_t i) {
  const std::string& word = words[i];
  double value = 0;
  // The number may be followed directly by its unit: "200MV" leaves "MV" and gives 0.2 V. If
  // nothing follows, the next word must be the unit, so "50 KHZ" gives 50000 Hz, while the 740 of
  // "AC 740 200MV" has no known unit after it and is no quantity.
  auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  if (error != std::errc() || end == word.data()) return std::nullopt;
  std::string unit(end, word.data() + word.size());
  if (unit.empty() && i + 1 < words.size()) unit = words[i + 1];
  struct Unit {
    const char* name;
    double scale;
    char kind;
  };
  // Capitals have lost the difference between milli and mega, so the whole unit decides: MV is
  // millivolts, MHZ megahertz. Units are compared exactly, hence the separate plural forms.
  static const Unit kUnits[] = {{"V", 1, 'V'},        {"MV", 1e-3, 'V'}, {"HZ", 1, 'F'},    {"KHZ", 1e3, 'F'},
                                {"MHZ", 1e6, 'F'},    {"S", 1, 'T'},     {"MS", 1e-3, 'T'}, {"US", 1e-6, 'T'},
                                {"NS", 1e-9, 'T'},    {"DIV", 1, 'D'},   {"DIVS", 1, 'D'},  {"DIVISION", 1, 'D'},
                                {"DIVISIONS", 1, 'D'}};
  for (const Unit& u : kUnits) {
    if (unit == u.name) return Quantity{value * u.scale, u.kind};
  }
  return std::nullopt;
}

std::string SourceNamed(const std::vector<std::string>& words) {
  // The model names are split at their blank, so they are recognised as two neighbouring words.
  for (std::size_t i = 0; i + 1 < words.size(); ++i) {
    if (words[i] == "AC" && words[i + 1] == "740") return "AC740";
    if (words[i] == "LV" && words[i + 1] == "215") return "LV215";
    if (words[i] == "LV" && words[i + 1] == "260") return "LV260";
  }
  if (Has(words, "TIMEMARK")) return "TIMEMARK";
  if (Has(words, "CALIBRATOR")) return "CAL";
  return "";
}

bool IsInput(const std::string& word) {
  return std::any_of(kInputs.begin(), kInputs.end(), [&](const char* input) { return word == input; });
}

BenchChange Connection(const std::string& source, const std::string& input, const std::string& probe) {
  BenchChange change;
  // An empty source means that the input's cable is taken away.
  change.kind = source.empty() ? BenchChange::Kind::Disconnect : BenchChange::Kind::Connect;
  change.source = source;
  change.input = input;
  change.probe = probe;
  return change;
}

BenchChange Setting(const std::string& source, const std::string& setting, double value = 0,
                    Shape shape = Shape::Square) {
  BenchChange change;
  change.source = source;
  change.setting = setting;
  change.value = value;
  change.shape = shape;
  return change;
}

}  // namespace

void GuidedSources::Change(BenchSources& bench, const BenchChange& change) { bench.Apply(change); }

void GuidedSources::Prompt(const std::string& codes, const ScopeSettings& settings, BenchSources& bench) {
  const std::vector<std::string> words = Words(codes);
  if (words.empty()) return;
  const bool connect = Has(words, "CONNECT");
  if (connect) {
    std::string named = SourceNamed(words);
    // A CONNECT without a known source leaves the bench and the remembered source as they were.
    if (named.empty()) return;
    // The helper takes the last set-up's cables away first.
    for (const char* input : kInputs) Change(bench, Connection("", input, "direct"));
    source_ = named;
    probe_ = "direct";
    if (source_ == "AC740") {
      Shape shape = Has(words, "FAST") ? Shape::FastRise : Has(words, "HI") ? Shape::HiAmp : Shape::Square;
      Change(bench, Setting(source_, "waveform", 0, shape));
    }
    Change(bench, Setting(source_, "on"));
  }
  if (source_.empty()) return;

  // "VIA A X1 PROBE", "THRU A 50\J X5 ATT+TERM...": the cables of the source get that probe.
  std::string probe;
  // Whole words are compared, so X10 does not also count as X1. If a line names several probes,
  // the last test that matches wins.
  if (Has(words, "X1")) probe = "x1";
  if (Has(words, "X5")) probe = "x5";
  if (Has(words, "X10")) probe = "x10";
  if (!probe.empty() && probe != probe_) {
    probe_ = probe;
    for (const char* input : kInputs) {
      if (bench.CableAt(input).source == source_) {
        Change(bench, Connection(source_, input, probe_));
      }
    }
  }

  // The inputs after "TO" (and "FROM" for a move).
  const bool move = Has(words, "MOVE");
  auto to = std::find(words.begin(), words.end(), "TO");
  // A TO counts only with CONNECT or MOVE, or as the first word of a line that continues an
  // earlier one. That keeps "SET AC 740 TO 20 V" away from the cables.
  if (to != words.end() && (connect || move || to == words.begin())) {
    if (move) {
      auto from = std::find(words.begin(), words.end(), "FROM");
      for (const char* input : kInputs) {
        // With FROM only the input named right after it is unplugged; without it, every input
        // whose name begins with CH. "MOVE SIGNAL TO CH2" so frees the source's channels first,
        // and the loop below then plugs in CH2 again.
        bool leaves =
            from != words.end() ? from + 1 < words.end() && from[1] == input : std::string(input).rfind("CH", 0) == 0;
        if (leaves && bench.CableAt(input).source == source_) {
          Change(bench, Connection("", input, "direct"));
        }
      }
    }
    for (auto word = to + 1; word != words.end(); ++word) {
      if (IsInput(*word)) {
        Change(bench, Connection(source_, *word, probe_));
      }
    }
  }

  // A quantity alone changes nothing: volts, hertz and seconds need one of these verbs, divisions
  // need ADJUST or P-P.
  const bool sets = connect || Has(words, "SET") || Has(words, "CHANGE") || Has(words, "ADJUST");
  const bool adjusts = Has(words, "ADJUST") || Has(words, "P-P");
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::optional<Quantity> q = QuantityAt(words, i);
    if (!q) continue;
    if (q->kind == 'V' && sets) Change(bench, Setting(source_, "amplitude", q->value));
    if (q->kind == 'F' && sets) Change(bench, Setting(source_, "frequency", q->value));
    if (q->kind == 'T' && sets && q->value > 0) {
      // Time marks are given by their period: 100 microseconds are stored as 10000 Hz. The test
      // for a positive value keeps zero out of the division.
      Change(bench, Setting(source_, "frequency", 1 / q->value));
    }
    if (q->kind == 'D' && adjusts) {
      // So many divisions on the first channel the source reaches.
      for (int ch = 1; ch <= 2; ++ch) {
        const std::string input = "CH" + std::to_string(ch);
        if (bench.CableAt(input).source != source_) continue;
        const InputSignal at_output_scale = bench.At(input);
        const Source* source = bench.Find(source_);
        // The factor is what the path to the input makes of the source's amplitude, and dividing
        // by it undoes that. For 6 divisions at 0.01 V each through a factor of 0.1, the source is
        // set to 0.06 / 0.1 = 0.6 V. Without a usable amplitude the factor is taken as 1.
        double factor = source && source->amplitude > 0 ? at_output_scale.amplitude / source->amplitude : 1;
        double volts = q->value * settings.channel[ch].volts_per_div / (factor > 0 ? factor : 1);
        Change(bench, Setting(source_, "amplitude", volts));
        break;
      }
    }
  }
}

}  // namespace sim
