/*
 * Draws the manual bench as a text panel and turns function keys into changes to its sources and
 * cables. A key moves the selection through one flat list of items, or steps the selected item. A
 * step builds a change from the state now shown, applies it to a private copy and hands it to the
 * bench as a person's action. Until the bench has caught up with the count of changes sent, text,
 * picture and further steps are taken from that copy, so quick key presses build on each other.
 */
#include "sim/bench_view.h"

#include <array>
#include <cmath>

#include "platform/panel_pair.h"

namespace sim {

namespace {

constexpr int kScanF8 = 66;
constexpr int kScanF9 = 67;
constexpr int kScanF10 = 68;
constexpr int kScanShiftF8 = 91;

// The order is the order of stepping. The empty first entry stands for no cable, so a step up from
// CAL or down from AC740 unplugs the input.
constexpr std::array<const char*, 6> kCableSources = {"", "AC740", "LV215", "LV260", "TIMEMARK", "CAL"};
constexpr std::array<const char*, 4> kProbes = {"direct", "x1", "x10", "x5"};
constexpr std::array<Shape, 3> kAc740Shapes = {Shape::Square, Shape::HiAmp, Shape::FastRise};

// The next value of a 1-2-5 sequence from `low` to `high` above (direction
// 1) or below (-1) `value`; `value` itself at the ends.
double Step125(double value, int direction, double low, double high) {
  // The factors 1.0001 and 0.9999 absorb the rounding of the repeated products, so a value on the
  // sequence does not count as its own neighbour. From 0.2 the step up is 0.5 and down 0.1; a
  // value between steps, such as 0.3, goes to 0.5 or 0.2.
  std::vector<double> steps;
  for (double decade = low; decade <= high * 1.0001; decade *= 10) {
    for (double m : {1.0, 2.0, 5.0}) {
      if (m * decade <= high * 1.0001) steps.push_back(m * decade);
    }
  }
  if (direction > 0) {
    for (double s : steps) {
      if (s > value * 1.0001) return s;
    }
  } else {
    for (auto s = steps.rbegin(); s != steps.rend(); ++s) {
      if (*s < value * 0.9999) return *s;
    }
  }
  return value;
}

// A value that is not in the list counts as the first entry, so stepping from it goes on from
// there.
template <typename List, typename T>
std::size_t IndexOf(const List& list, const T& value) {
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (list[i] == value) return i;
  }
  return 0;
}

std::string Padded(std::string text, std::size_t width) {
  text.resize(std::max(text.size(), width), ' ');
  return text;
}

// The period of the time marks, their frequency of the others.
std::string FrequencyText(const Source& source) {
  // A frequency of 10000 shows as its period of 100 microseconds. Zero has no period and falls
  // through to hertz.
  if (source.name == "TIMEMARK" && source.frequency > 0) return QuantityText(1 / source.frequency, "s");
  return QuantityText(source.frequency, "Hz");
}

// The rows are ASCII but for the arrows and the dot between keys.
std::u32string Decoded(const std::string& utf8) {
  std::u32string text;
  for (std::size_t i = 0; i < utf8.size();) {
    auto b = static_cast<unsigned char>(utf8[i]);
    int length = b < 0x80 ? 1 : (b & 0xE0) == 0xC0 ? 2 : (b & 0xF0) == 0xE0 ? 3 : 4;
    // The mask keeps the payload bits of the lead byte, and each following byte adds six. The left
    // arrow, E2 86 90, gives 2, then 0x86, then 0x2190. A sequence cut off by the end of the text
    // yields one character from the bytes there are.
    char32_t c = length == 1 ? b : b & (0x3F >> (length - 1));
    for (int k = 1; k < length && i + static_cast<std::size_t>(k) < utf8.size(); ++k) {
      c = (c << 6) | (static_cast<unsigned char>(utf8[i + static_cast<std::size_t>(k)]) & 0x3F);
    }
    text += c;
    i += static_cast<std::size_t>(length);
  }
  return text;
}

std::string WaveformText(Shape shape) { return shape == Shape::Square ? "standard" : ShapeName(shape); }

}  // namespace

BenchView::BenchView(Bench& bench, std::function<void()> changed) : bench_(bench), changed_(std::move(changed)) {
  // This is the order in which F8 walks: the sources' settings, then for each input its cable and
  // its probe. ItemText and Step compare these setting names literally, so a new name needs a
  // branch in both; otherwise it is treated as on/off.
  items_ = {{"AC740", "waveform", "", false}, {"AC740", "amplitude", "", false},    {"AC740", "frequency", "", false},
            {"AC740", "on", "", false},       {"LV215", "amplitude", "", false},    {"LV215", "frequency", "", false},
            {"LV215", "on", "", false},       {"LV260", "amplitude", "", false},    {"LV260", "frequency", "", false},
            {"LV260", "on", "", false},       {"TIMEMARK", "frequency", "", false}, {"TIMEMARK", "on", "", false}};
  for (const char* input : kInputs) {
    items_.push_back({"", "", input, false});
    items_.push_back({"", "", input, true});
  }
}

const BenchSources& BenchView::Shown() const {
  // With the bench at 5 changes, two quick steps make the expected count 7, and the copy is shown
  // until the bench reaches 7. This relies on each step raising the bench's count by one.
  return bench_.Sources().Changes() >= expected_changes_ ? bench_.Sources() : mine_;
}

std::string BenchView::ItemText(const Item& item) const {
  const BenchSources& sources = Shown();
  if (!item.source.empty()) {
    const Source* source = sources.Find(item.source);
    if (!source) return "";
    std::string value = item.setting == "waveform"    ? WaveformText(source->shape)
                        : item.setting == "amplitude" ? QuantityText(source->amplitude, "V")
                        : item.setting == "frequency" ? FrequencyText(*source)
                                                      : (source->on ? "on" : "off");
    std::string what = item.source == "TIMEMARK" && item.setting == "frequency" ? "period" : item.setting;
    if (what == "on") what = "on/off";
    return item.source + " " + what + " " + value;
  }
  const Cable& cable = sources.CableAt(item.input);
  if (item.probe) return item.input + " probe " + cable.probe;
  return item.input + " cable " + (cable.source.empty() ? "none" : cable.source);
}

std::vector<std::string> BenchView::Rows() const {
  const BenchSources& sources = Shown();
  std::vector<std::string> rows(kBenchViewRows);
  rows[0] = " THE BENCH (manual)";
  rows[2] = " source   waveform ampl.   freq.";
  // The row numbers are shared with Picture, which marks sources from row 3 and inputs from row
  // 10. Sources must end by row 8, since the heading of the inputs is written to row 9, and inputs
  // by row 14, before the selected item's row.
  int row = 3;
  for (const Source& source : sources.Sources()) {
    const std::string waveform = source.fixed ? "square" : WaveformText(source.shape);
    rows[static_cast<std::size_t>(row++)] = " " + Padded(source.name, 9) + Padded(waveform, 9) +
                                            Padded(QuantityText(source.amplitude, "V"), 8) +
                                            Padded(FrequencyText(source), 7) +
                                            (source.fixed ? ""
                                             : source.on  ? "on"
                                                          : "off");
  }
  row = 9;
  rows[static_cast<std::size_t>(row++)] = " input  cable";
  for (const char* input : kInputs) {
    const Cable& cable = sources.CableAt(input);
    rows[static_cast<std::size_t>(row++)] =
        " " + Padded(input, 5) + "\u2190 " + (cable.source.empty() ? "-" : cable.source + " " + cable.probe);
  }
  rows[15] = " \u25b6 " + ItemText(items_[selected_]);
  rows[17] = " F8 next \u00b7 Shift+F8 back";
  rows[18] = " F9 down \u00b7 F10 up";
  // For a blank row the search gives npos, and adding 1 wraps to 0, so the whole row is erased.
  for (std::string& r : rows) r.erase(r.find_last_not_of(' ') + 1);
  return rows;
}

platform::PanelPicture BenchView::Picture(bool /*switch_key*/) const {
  std::vector<std::string> rows = Rows();
  // The selected source's or input's row stands out.
  const Item& item = items_[selected_];
  int marked = -1;
  if (!item.source.empty()) {
    const auto& all = Shown().Sources();
    for (std::size_t i = 0; i < all.size(); ++i) {
      if (all[i].name == item.source) marked = 3 + static_cast<int>(i);
    }
  } else {
    marked = 10 + static_cast<int>(IndexOf(kInputs, std::string(item.input)));
  }
  platform::PanelPicture cells(kBenchViewRows, std::vector<platform::PanelCell>(kBenchViewColumns));
  for (int r = 0; r < kBenchViewRows; ++r) {
    // Decoding comes before the cut to the panel's width, so that a column is one character and
    // not one byte of an arrow.
    std::u32string text = Decoded(rows[static_cast<std::size_t>(r)]);
    for (int c = 0; c < kBenchViewColumns && c < static_cast<int>(text.size()); ++c) {
      platform::PanelCell& cell = cells[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
      cell.ch = text[static_cast<std::size_t>(c)];
      cell.fore = r == 0 ? 15 : r == 15 ? 14 : 7;
      cell.reverse = r == marked && c > 0;
    }
  }
  return cells;
}

bool BenchView::Claim(const std::string& key) {
  // An extended key arrives as a zero byte followed by its scan code; other keys are left to
  // whoever asks next.
  if (key.size() != 2 || key[0] != '\0') return false;
  const int scan = static_cast<uint8_t>(key[1]);
  if (scan == kScanF8 || scan == kScanShiftF8) {
    // The index is unsigned, so a step back adds the size less one instead of subtracting: from
    // item 0 it lands on the last.
    selected_ = (selected_ + (scan == kScanF8 ? 1 : items_.size() - 1)) % items_.size();
    if (changed_) changed_();
    return true;
  }
  if (scan != kScanF9 && scan != kScanF10) return false;
  Step(scan == kScanF10 ? 1 : -1);
  return true;
}

void BenchView::Step(int direction) {
  const Item& item = items_[selected_];
  const BenchSources& sources = Shown();
  BenchChange change;
  if (!item.source.empty()) {
    const Source* source = sources.Find(item.source);
    if (!source) return;
    change.kind = BenchChange::Kind::Set;
    change.source = item.source;
    change.setting = item.setting;
    if (item.setting == "waveform") {
      std::size_t i = IndexOf(kAc740Shapes, source->shape);
      // Adding the size first lets the converted -1 wrap back into range: from index 0 down, 0 + 3
      // - 1 gives 2, the last shape.
      change.shape =
          kAc740Shapes[(i + kAc740Shapes.size() + static_cast<std::size_t>(direction)) % kAc740Shapes.size()];
    } else if (item.setting == "amplitude") {
      change.value = Step125(source->amplitude, direction, 1e-3, 100);
    } else if (item.setting == "frequency") {
      // The time marks' period steps as the prompts name it: up is a longer period.
      int d = item.source == "TIMEMARK" ? -direction : direction;
      change.value = Step125(source->frequency, d, 1, 1e9);
    } else {
      // On and off have no direction; F9 and F10 both toggle.
      change.setting = source->on ? "off" : "on";
    }
  } else {
    const Cable& cable = sources.CableAt(item.input);
    if (item.probe) {
      // Without a cable there is no probe to step, though Claim still takes the key.
      if (cable.source.empty()) return;
      std::size_t i = IndexOf(kProbes, cable.probe);
      change.probe = kProbes[(i + kProbes.size() + static_cast<std::size_t>(direction)) % kProbes.size()];
      change.source = cable.source;
    } else {
      std::size_t i = IndexOf(kCableSources, cable.source);
      change.source =
          kCableSources[(i + kCableSources.size() + static_cast<std::size_t>(direction)) % kCableSources.size()];
      change.probe = cable.probe;
    }
    change.kind = change.source.empty() ? BenchChange::Kind::Disconnect : BenchChange::Kind::Connect;
    change.input = item.input;
  }
  // The copy is renewed only once the bench has caught up. Renewing it earlier would drop the
  // steps still on their way. The change is already complete here, which matters because the state
  // it was read from may be this same copy.
  if (bench_.Sources().Changes() >= expected_changes_) {
    mine_ = bench_.Sources();
    expected_changes_ = mine_.Changes();
  }
  mine_.Apply(change);
  ++expected_changes_;
  Action action;
  action.kind = ActionKind::Bench;
  action.change = std::make_shared<const BenchChange>(change);
  bench_.PersonAction(action);
}

std::unique_ptr<platform::SidePanel> WithBenchView(std::unique_ptr<platform::SidePanel> front, Bench& bench,
                                                   std::function<void()> changed) {
  // The view keeps a reference to the bench, which must therefore outlive the returned panel. A
  // null front panel is handed back as it is.
  if (!front || !bench.Sources().Manual()) return front;
  return std::make_unique<platform::PanelPair>(std::move(front), std::make_unique<BenchView>(bench, std::move(changed)),
                                               platform::PanelPairing::Across);
}

}  // namespace sim
