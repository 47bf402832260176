#pragma once
// The manual bench on the terminal, beside the oscilloscope's front panel:
// the sources with their settings and the cables to the inputs, one of
// them selected. F8 selects the next, Shift+F8 the one before, F9 and F10
// step the selected setting down and up (amplitudes and frequencies in
// 1-2-5 steps). A change is a person's action at the bench: it reaches the
// oscilloscope at the program's next bus call or wait.
//
//  THE BENCH (manual)
//  AC740    standard  200mV   1kHz on
//  ...
//  CH1  ← AC740 direct
//  ...
//  ▶ AC740 amplitude 200mV
//  F8 next · F9 down · F10 up
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/side_panel.h"
#include "sim/bench.h"

namespace sim {

inline constexpr int kBenchViewRows = 20;
inline constexpr int kBenchViewColumns = 38;

class BenchView : public platform::SidePanel {
 public:
  // `changed`: the picture changed (a new selection); the bench's own
  // changes reach the terminal through its watcher.
  BenchView(Bench& bench, std::function<void()> changed);

  platform::PanelSize Size() const override { return {kBenchViewRows, kBenchViewColumns}; }
  platform::PanelPicture Picture(bool switch_key) const override;
  std::string Footer() const override { return "F8 next \u00b7 F9 down \u00b7 F10 up"; }
  std::string Caption() const override { return "THE BENCH"; }
  bool Claim(const std::string& key) override;

  // The picture's rows as text, for tests.
  std::vector<std::string> Rows() const;

 private:
  struct Item {
    std::string source;   // a source's setting, or empty for a cable
    std::string setting;  // waveform, amplitude, frequency, on
    std::string input;    // a cable's input
    bool probe = false;   // the cable's probe, else its source
  };
  std::string ItemText(const Item& item) const;
  // The bench as this view has set it: its own changes go on at the
  // program's next bus call, and the next key must see them already.
  const BenchSources& Shown() const;
  void Step(int direction);

  Bench& bench_;
  std::function<void()> changed_;
  std::vector<Item> items_;
  std::size_t selected_ = 0;
  BenchSources mine_;
  int expected_changes_ = 0;
};

// The oscilloscope's front panel with the bench view beside it on a manual
// bench; the front panel alone on a guided one.
std::unique_ptr<platform::SidePanel> WithBenchView(std::unique_ptr<platform::SidePanel> front, Bench& bench,
                                                   std::function<void()> changed);

}  // namespace sim
