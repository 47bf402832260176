#include "sim/terminal_panel.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/end_program.h"
#include "sim/bench_view.h"
#include "sim/front_panel.h"
#include "sim/oscilloscope.h"

namespace sim {

namespace {

// The PC's scan codes of the function keys that the panel claims.
constexpr int kScanF1 = 59;
constexpr int kScanF6 = 64;

// The panel as the terminal sees it, and the person's view of the bench
// that the bench tells of changes and waits through.
class TerminalPanel : public platform::SidePanel, public Watcher {
 public:
  TerminalPanel(platform::TerminalConsole& terminal, Bench& bench, const Oscilloscope& scope)
      : terminal_(terminal),
        bench_(bench),
        scope_(scope),
        address_(bench.OperatedAddress()),
        bells_heard_(scope.BellCount()),
        bells_at_press_(bells_heard_) {
    bench_.SetWatcher(this);
  }
  ~TerminalPanel() override { bench_.SetWatcher(nullptr); }

  platform::PanelSize Size() const override { return {kPanelRows, kPanelColumns}; }

  platform::PanelPicture Picture(bool switch_key) const override {
    PanelView view = View();
    view.switch_key = switch_key;
    sim::Picture picture = PanelPicture(view);
    platform::PanelPicture cells(kPanelRows, std::vector<platform::PanelCell>(kPanelColumns));
    for (int row = 0; row < kPanelRows; ++row) {
      for (int column = 0; column < kPanelColumns; ++column) {
        // The message area glows green; the lit bell lamp stands out.
        bool message = row >= 2 && row < 2 + kMessageLines && column >= 1 && column <= kMessageColumns;
        bool lamp = row == 1 && column > kMessageColumns + 1;
        char32_t ch = picture[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)];
        cells[static_cast<std::size_t>(row)][static_cast<std::size_t>(column)] =
            platform::PanelCell{ch,
                                lamp      ? 14
                                : message ? 10
                                          : 7,
                                0, lamp && ch != U' '};
      }
    }
    return cells;
  }

  std::string Footer() const override { return "F7 the oscilloscope's panel and its F1-F6 keys \u00b7 Ctrl+C end"; }

  std::string Caption() const override { return "\u25b2 THE OSCILLOSCOPE'S FRONT PANEL (simulated)"; }

  bool Claim(const std::string& key) override {
    if (key.size() != 2 || key[0] != '\0') return false;
    int scan = static_cast<uint8_t>(key[1]);
    if (scan < kScanF1 || scan > kScanF6) return false;
    bells_at_press_ = scope_.BellCount();
    Action action;
    action.kind = scan == kScanF6 ? ActionKind::Event : ActionKind::Press;
    action.code = scan == kScanF6 ? 700 : scan - kScanF1 + 1;
    bench_.PersonAction(action);
    return true;
  }

  // The bench tells of every message the instrument receives and of every
  // change on the bench; the terminal is redrawn only when the panel shows
  // something else (the attenuator check's once-a-second reading leaves it
  // as it was), the bell rings, or the bench changed, which the bench view
  // beside it shows even where the screen stays as it was.
  void Changed() override {
    int bells = scope_.BellCount();
    bool ring = bells > bells_heard_;
    bells_heard_ = bells;
    sim::Picture now = PanelPicture(View());
    const int bench_changes = bench_.Sources().Changes();
    if (!ring && now == told_ && bench_changes == bench_changes_told_) return;
    told_ = std::move(now);
    bench_changes_told_ = bench_changes;
    terminal_.PanelChanged(ring);
  }

  void Idle(double seconds) override {
    // Nobody can press a bezel button any more: the wait would never end.
    if (!terminal_.PanelIdle(seconds)) {
      platform::EndProgram(3, "waiting for a bezel press, but the terminal's input has closed");
    }
  }

  void Wake() override { terminal_.WakePanel(); }

 private:
  PanelView View() const {
    PanelView view = ViewOf(scope_, address_, half_blocks_);
    // The lamp stays lit from a ring to the next press at the panel.
    view.bell_lit = scope_.BellCount() > bells_at_press_;
    return view;
  }

  platform::TerminalConsole& terminal_;
  Bench& bench_;
  const Oscilloscope& scope_;
  const int address_;
  // The Linux console's font has the PC's blocks but no braille.
  const bool half_blocks_ = [] {
    const char* term = std::getenv("TERM");
    return term && std::strncmp(term, "linux", 5) == 0;
  }();
  // The instrument's rings heard so far, and its count at the last press.
  int bells_heard_;
  int bells_at_press_;
  // The panel and the count of bench changes as last told to the terminal.
  sim::Picture told_;
  int bench_changes_told_ = 0;
};

void Attach(platform::TerminalConsole& terminal, Bench& bench, bool alone) {
  auto* scope = dynamic_cast<const Oscilloscope*>(bench.At(bench.OperatedAddress()));
  if (!scope || terminal.HasPanel()) return;
  std::unique_ptr<platform::SidePanel> panel = WithBenchView(std::make_unique<TerminalPanel>(terminal, bench, *scope),
                                                             bench, [&terminal] { terminal.PanelChanged(false); });
  if (alone) {
    terminal.AttachPanelAlone(std::move(panel));
  } else {
    terminal.AttachPanel(std::move(panel));
  }
}

}  // namespace

std::unique_ptr<platform::SidePanel> FrontPanel(platform::TerminalConsole& terminal, Bench& bench) {
  auto* scope = dynamic_cast<const Oscilloscope*>(bench.At(bench.OperatedAddress()));
  if (!scope) return nullptr;
  return WithBenchView(std::make_unique<TerminalPanel>(terminal, bench, *scope), bench,
                       [&terminal] { terminal.PanelChanged(false); });
}

void AttachFrontPanel(platform::TerminalConsole& terminal, Bench& bench) { Attach(terminal, bench, false); }

void AttachFrontPanelAlone(platform::TerminalConsole& terminal, Bench& bench) { Attach(terminal, bench, true); }

}  // namespace sim
