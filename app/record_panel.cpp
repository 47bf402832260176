#include "app/record_panel.h"

#include "platform/panel_layout.h"
#include "platform/panel_pair.h"

#include <algorithm>
#include <memory>

namespace app {

namespace {

std::string Fit(std::string text, int columns) {
  const auto width = static_cast<std::size_t>(columns);
  if (text.size() > width) text.resize(width);
  return text + std::string(width - text.size(), ' ');
}

std::string Outcome(const results::Attempt& a) {
  switch (a.ending) {
    case results::Ending::Open:
      // The verdict is on the oscilloscope's screen as soon as it is recorded.
      if (a.verdict == results::Verdict::Pass) return "PASS";
      return a.verdict == results::Verdict::Fail ? "FAIL" : "running";
    case results::Ending::Left:
      return "left";
    case results::Ending::NotApplicable:
      return "n/a";
    case results::Ending::Interrupted:
      return "interrupted";
    case results::Ending::Finished:
      break;
  }
  if (a.verdict == results::Verdict::Pass) return "PASS";
  if (a.verdict == results::Verdict::Fail) return "FAIL";
  return "done";
}

std::string Spread(const std::string& left, const std::string& right, int columns) {
  const int gap = columns - static_cast<int>(left.size() + right.size()) - 1;
  return left + std::string(static_cast<std::size_t>(std::max(gap, 1)), ' ') + right;
}

// The run so far: FAIL once a check failed, PASS once one passed and none
// failed, with the count of failed checks.
std::string Result(const results::Run& run) {
  int failed = 0, passed = 0;
  for (const results::Attempt& a : run.attempts) {
    failed += a.verdict == results::Verdict::Fail;
    passed += a.verdict == results::Verdict::Pass;
  }
  if (failed > 0) return "FAIL, " + std::to_string(failed) + " failed";
  if (passed > 0) return "PASS so far";
  return "no verdict yet";
}

std::string Kept(bool spooling, const std::string& where) {
  if (spooling) return " record: in the spool";
  if (where.empty()) return " record: kept";
  const std::size_t slash = where.rfind('/');
  return " record: " + (slash == std::string::npos ? where : where.substr(slash + 1));
}

}  // namespace

std::vector<std::string> RecordPaneLines(const results::Run& run, bool spooling, int rows, int columns,
                                         const std::string& where) {
  std::vector<std::string> lines = {
      Spread(" THE RUN'S RECORD", Result(run), columns),
      " " + (run.model.empty() ? std::string("(unit not yet known)") : run.model) + "  serial " + run.serial,
      " station  " + run.station,
      " operator " + run.operator_name,
      " " + std::string(static_cast<std::size_t>(std::max(columns - 2, 0)), '-'),
  };
  const std::size_t head = lines.size();
  // The last row tells where the record goes.
  const std::size_t room = static_cast<std::size_t>(std::max(rows - 1, 0)) - std::min<std::size_t>(head, rows);
  // Checks that do not fit give their row to a mark of how many are hidden.
  const std::size_t first = run.attempts.size() > room ? run.attempts.size() - std::min(room, run.attempts.size()) + 1 : 0;
  if (first > 0 && room > 0) lines.push_back(" (" + std::to_string(first) + " more above)");
  for (std::size_t i = first; i < run.attempts.size(); ++i) {
    const results::Attempt& a = run.attempts[i];
    std::string outcome = Outcome(a);
    std::string left = " " + std::to_string(a.seq) + (a.seq < 10 ? "  " : " ") + a.label;
    if (a.attempt > 1) left += " #" + std::to_string(a.attempt);
    lines.push_back(Spread(left, outcome, columns));
  }
  while (lines.size() + 1 < static_cast<std::size_t>(rows)) lines.emplace_back();
  lines.push_back(Kept(spooling, where));
  for (std::string& line : lines) line = Fit(line, columns);
  return lines;
}

platform::PanelPicture RecordPanel::Picture(bool) const {
  std::vector<std::string> lines =
      RecordPaneLines(recorder_.Record(), recorder_.Spooling(), kRows, kColumns, recorder_.KeptAt());
  platform::PanelPicture picture(kRows, std::vector<platform::PanelCell>(kColumns));
  for (std::size_t row = 0; row < lines.size() && row < picture.size(); ++row) {
    // A failed check stands out by weight (bright, reversed), not by colour alone.
    const bool failed = row > 0 && lines[row].find("FAIL") != std::string::npos;
    for (std::size_t column = 0; column < picture[row].size(); ++column) {
      platform::PanelCell& cell = picture[row][column];
      // Names and serials are the user's: what is not plain ASCII shows as "?".
      const auto byte = static_cast<unsigned char>(lines[row][column]);
      cell.ch = byte < 0x80 ? byte : U'?';
      cell.fore = row == 0 ? 15 : 7;
      if (failed && column + 4 >= lines[row].find_last_not_of(' ') + 1 && lines[row][column] != ' ') {
        cell.fore = 15;
        cell.reverse = true;
      }
    }
  }
  return picture;
}

void AttachWithRecordPanel(platform::TerminalConsole& terminal, std::unique_ptr<platform::SidePanel> panel,
                           results::Recorder& recorder) {
  const platform::PanelSize room = terminal.Room();
  const platform::PanelSize record{RecordPanel::kRows, RecordPanel::kColumns};
  for (platform::PanelPairing pairing : {platform::PanelPairing::Across, platform::PanelPairing::Down}) {
    const platform::PanelSize both = platform::PanelPair::SizeOf(panel->Size(), record, pairing);
    const platform::Arrangement arrangement = platform::ArrangePanel(room.rows, room.columns, false, both).arrangement;
    // The layout takes a panel to be no taller (beside) or wider (under)
    // than the terminal, as the front panel alone always is.
    const bool fits = (arrangement == platform::Arrangement::SideBySide && room.rows >= both.rows) ||
                      (arrangement == platform::Arrangement::Stacked && room.columns >= both.columns);
    if (!fits) continue;
    terminal.AttachPanel(
        std::make_unique<platform::PanelPair>(std::move(panel), std::make_unique<RecordPanel>(recorder), pairing));
    recorder.OnChange([&terminal] { terminal.PanelChanged(false); });
    return;
  }
  terminal.AttachPanel(std::move(panel));
}

void AttachRecordPanel(platform::TerminalConsole& terminal, results::Recorder& recorder) {
  terminal.AttachPanel(std::make_unique<RecordPanel>(recorder));
  recorder.OnChange([&terminal] { terminal.PanelChanged(false); });
}

}  // namespace app
