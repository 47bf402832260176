#pragma once
// The run's record at the station: a pane beside the PC's screen with the
// unit and each check run so far with its verdict, kept up to date as the
// record grows.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/side_panel.h"
#include "platform/terminal_console.h"
#include "results/recorder.h"

namespace app {

class RecordPanel : public platform::SidePanel {
 public:
  explicit RecordPanel(results::Recorder& recorder) : recorder_(recorder) {}
  platform::PanelSize Size() const override { return {kRows, kColumns}; }
  platform::PanelPicture Picture(bool switch_key) const override;
  std::string Footer() const override { return "F7 the run's record \u00b7 Ctrl+C end"; }
  // F8 and F9: the operator's PASS or FAIL of the check that the
  // oscilloscope does not judge (the newest one, running or just ended);
  // F10: a remark on the newest check, typed into the pane and kept with
  // Enter (Escape drops it). The program keeps every other key.
  bool Claim(const std::string& key) override;
  // Whether the pane now shows other than when this was last asked: the
  // record changes at every measurement, the pane at far fewer, and the
  // terminal is redrawn only for a change that shows.
  bool NewPicture();

  static constexpr int kRows = 25;
  static constexpr int kColumns = 34;

 private:
  std::vector<std::string> Lines() const;
  results::Recorder& recorder_;
  // The remark being typed, while there is one.
  std::optional<std::string> remark_;
  std::vector<std::string> told_;
};

// The check that the operator's F8 and F9 judge: the newest attempt
// without a computed verdict that finished, was left, or still runs; 0 for none.
int JudgedAttempt(const results::Run& run);

// Shows the record's pane on the terminal, redrawn as the record grows. The
// caller stops the redraws (recorder.OnChange(nullptr)) before the terminal goes.
void AttachRecordPanel(platform::TerminalConsole& terminal, results::Recorder& recorder);

// `panel` (the simulated front panel) and the record's pane together where
// the terminal has room for both with the PC's screen: side by side, else
// one above the other; otherwise `panel` alone, which the person needs to
// work the bench. The caller stops the redraws as above.
void AttachWithRecordPanel(platform::TerminalConsole& terminal, std::unique_ptr<platform::SidePanel> panel,
                           results::Recorder& recorder);

// The pane's lines of text for a record, each `columns` wide: the run's
// result so far pinned on top, the newest checks when there are more than
// fit (with a mark of how many are hidden), and where the record is kept
// (`where`, or the spool once it goes there).
std::vector<std::string> RecordPaneLines(const results::Run& run, bool spooling, int rows, int columns,
                                         const std::string& where = "", const std::string* remark = nullptr);

}  // namespace app
