/*
 * Builds the record's pane as lines of text and turns them into the cells that the terminal draws.
 * RecordPaneLines composes the lines from a run; RecordPanel feeds it the recorder's current state
 * and the remark being typed. Keys come in through Claim, which edits that remark or passes a
 * verdict to the recorder. Changes come back through the recorder's callback, where NewPicture
 * decides whether a redraw is worth it. The attach functions at the end find room for the pane and
 * set up that callback.
 */
#include "app/record_panel.h"

#include "platform/cp437.h"
#include "platform/key_codes.h"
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

std::string Outcome(const results::Run& run, const results::Attempt& a) {
  // The operator's verdict of a check that the oscilloscope does not judge.
  if (a.verdict == results::Verdict::None) {
    // The operator's verdict is looked up before the ending, so a check that was left and then
    // judged shows "PASS (op)" and not "left".
    const results::Verdict judged = results::OperatorVerdict(run, a.seq);
    if (judged == results::Verdict::Pass) return "PASS (op)";
    if (judged == results::Verdict::Fail) return "FAIL (op)";
  }
  // Here the ending goes before a computed verdict: only an open or a finished check shows PASS or
  // FAIL, and a finished one without a verdict is "done".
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
  // The 1 taken off keeps the last column blank. With 34 columns, a left text of 14 and "PASS",
  // the gap is 34 - 18 - 1 = 15. A gap under 1 is raised to 1, which keeps the texts apart and the
  // count from going negative.
  const int gap = columns - static_cast<int>(left.size() + right.size()) - 1;
  return left + std::string(static_cast<std::size_t>(std::max(gap, 1)), ' ') + right;
}

// The run so far: FAIL once a check failed, PASS once one passed and none
// failed, with the count of failed checks.
std::string Result(const results::Run& run) {
  int failed = 0, passed = 0;
  for (const results::Attempt& a : run.attempts) {
    const results::Verdict v = results::StandingVerdict(run, a);
    // Each comparison adds 0 or 1, so an attempt without a verdict counts on neither side.
    failed += v == results::Verdict::Fail;
    passed += v == results::Verdict::Pass;
  }
  if (failed > 0) return "FAIL, " + std::to_string(failed) + " failed";
  if (passed > 0) return "PASS so far";
  return "no verdict yet";
}

std::string Kept(bool spooling, const std::string& where) {
  if (spooling) return " record: in the spool";
  if (where.empty()) return " record: kept";
  // Only the name after the last slash is shown, as the pane is narrow: "/data/runs.db" gives
  // "runs.db".
  const std::size_t slash = where.rfind('/');
  return " record: " + (slash == std::string::npos ? where : where.substr(slash + 1));
}

}  // namespace

int JudgedAttempt(const results::Run& run) {
  // Goes back from the newest attempt, stepping over those that did not apply; the first other one
  // decides. If 4 finished without a verdict and 5 was not applicable, the answer is 4; had 4 been
  // interrupted, it would be 0. Since 0 means none, no attempt may have it as its number.
  for (auto a = run.attempts.rbegin(); a != run.attempts.rend(); ++a) {
    const bool judgeable = a->verdict == results::Verdict::None &&
                           (a->ending == results::Ending::Finished || a->ending == results::Ending::Left ||
                            a->ending == results::Ending::Open);
    if (judgeable) return a->seq;
    // A check that the oscilloscope judged stands between: nothing earlier.
    if (a->ending != results::Ending::NotApplicable) return 0;
  }
  return 0;
}

std::vector<std::string> RecordPaneLines(const results::Run& run, bool spooling, int rows, int columns,
                                         const std::string& where, const std::string* remark) {
  std::vector<std::string> lines = {
      Spread(" THE RUN'S RECORD", Result(run), columns),
      " " + (run.model.empty() ? std::string("(unit not yet known)") : run.model) + "  serial " + run.serial,
      " station  " + run.station,
      " operator " + run.operator_name,
      " " + std::string(static_cast<std::size_t>(std::max(columns - 2, 0)), '-'),
  };
  // Counted from the list, so that a line added to the heading takes its row from the checks
  // without further change.
  const std::size_t head = lines.size();
  // The last rows tell the pane's keys and where the record goes.
  std::string keys;
  if (remark) {
    keys = " remark: " + *remark + "_";
    // A long remark shows its end, where the typing goes on. The prefix with its dots takes 12
    // columns, so of 34 columns 22 are left for the last characters and the "_" cursor.
    if (keys.size() > static_cast<std::size_t>(columns))
      keys = " remark: ..." + keys.substr(keys.size() - columns + 12);
  } else if (const int judged = JudgedAttempt(run)) {
    keys = " #" + std::to_string(judged) + "  F8 PASS  F9 FAIL  F10 note";
  } else if (!run.attempts.empty()) {
    keys = " #" + std::to_string(run.attempts.back().seq) + "  F10 note";
  }
  const std::size_t tail = keys.empty() ? 1 : 2;
  // With 25 rows, five lines of heading and two at the foot, 18 are left. Twenty checks give first
  // = 20 - 18 + 1 = 3: the mark takes one row and the newest 17 checks the others. Eighteen checks
  // still fit without a mark.
  const std::size_t room =
      static_cast<std::size_t>(std::max(rows - static_cast<int>(tail), 0)) - std::min<std::size_t>(head, rows);
  // Checks that do not fit give their row to a mark of how many are hidden.
  const std::size_t first =
      run.attempts.size() > room ? run.attempts.size() - std::min(room, run.attempts.size()) + 1 : 0;
  if (first > 0 && room > 0) lines.push_back(" (" + std::to_string(first) + " more above)");
  for (std::size_t i = first; i < run.attempts.size(); ++i) {
    const results::Attempt& a = run.attempts[i];
    std::string outcome = Outcome(run, a);
    // A number of one digit gets a second blank, so that labels line up through number 99.
    std::string left = " " + std::to_string(a.seq) + (a.seq < 10 ? "  " : " ") + a.label;
    if (a.attempt > 1) left += " #" + std::to_string(a.attempt);
    lines.push_back(Spread(left, outcome, columns));
  }
  while (lines.size() + tail < static_cast<std::size_t>(rows)) lines.emplace_back();
  if (!keys.empty()) lines.push_back(keys);
  lines.push_back(Kept(spooling, where));
  for (std::string& line : lines) line = Fit(line, columns);
  return lines;
}

std::vector<std::string> RecordPanel::Lines() const {
  // A null remark means that none is being typed; an empty one still shows its prompt and cursor.
  return RecordPaneLines(recorder_.Record(), recorder_.Spooling(), kRows, kColumns, recorder_.KeptAt(),
                         remark_ ? &*remark_ : nullptr);
}

// Asking uses the change up: a second call with the same lines answers false. The first call
// answers true, as told_ starts empty.
bool RecordPanel::NewPicture() {
  std::vector<std::string> lines = Lines();
  if (lines == told_) return false;
  told_ = std::move(lines);
  return true;
}

platform::PanelPicture RecordPanel::Picture(bool) const {
  // Composed afresh and not taken from told_, so the picture is current whatever caused the
  // drawing.
  std::vector<std::string> lines = Lines();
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

bool RecordPanel::Claim(const std::string& key) {
  constexpr int kScanF8 = 66, kScanF9 = 67, kScanF10 = 68;
  const results::Run& run = recorder_.Record();
  // While a remark is open this branch claims all keys, so F8 and F9 judge nothing until Enter or
  // Escape closes it.
  if (remark_) {
    if (key.size() != 1) return true;  // the pane keeps the keys while a note is typed
    const char c = key[0];
    if (c == platform::kEnter) {
      // The keyboard types the PC's characters; the record keeps Unicode.
      if (!run.attempts.empty()) recorder_.Remark(run.attempts.back().seq, platform::Cp437ToUtf8(*remark_));
      remark_.reset();
    } else if (c == platform::kEscape) {
      remark_.reset();
    } else if (c == platform::kBackspace) {
      // The remark is held in the PC's character set, one byte to a character, so dropping a byte
      // drops a whole letter. It becomes UTF-8 only when Enter keeps it.
      if (!remark_->empty()) remark_->pop_back();
    } else if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F && remark_->size() < 200) {
      *remark_ += c;
    }
    // Typing changes the pane but not the record, so it is announced here by hand. A key that was
    // ignored leaves the lines equal, and NewPicture then asks for no redraw.
    recorder_.Changed();
    return true;
  }
  // A function key comes as two characters, a zero and its scan code, so F8 is a zero followed by
  // 66. Other keys are left to the program.
  if (key.size() != 2 || key[0] != '\0') return false;
  const int scan = static_cast<uint8_t>(key[1]);
  if (scan == kScanF8 || scan == kScanF9) {
    const int judged = JudgedAttempt(run);
    // With nothing to judge the key is not claimed and goes on to the program.
    if (judged == 0) return false;
    recorder_.Judge(judged, scan == kScanF8 ? results::Verdict::Pass : results::Verdict::Fail);
    return true;
  }
  if (scan == kScanF10 && !run.attempts.empty()) {
    // An empty text, unlike no text, opens the typing.
    remark_ = "";
    recorder_.Changed();
    return true;
  }
  return false;
}

namespace {

// The pane is drawn again as the record changes, when its lines do.
void Watch(platform::TerminalConsole& terminal, results::Recorder& recorder, RecordPanel* shown) {
  // The terminal owns the pane and this pointer only borrows it. RunOnConsole therefore clears the
  // callback after the program's body, while the console still exists.
  recorder.OnChange([&terminal, shown] {
    if (shown->NewPicture()) terminal.PanelChanged(false);
  });
}

}  // namespace

void AttachWithRecordPanel(platform::TerminalConsole& terminal, std::unique_ptr<platform::SidePanel> panel,
                           results::Recorder& recorder) {
  const platform::PanelSize room = terminal.Room();
  const platform::PanelSize record{RecordPanel::kRows, RecordPanel::kColumns};
  // The order is the preference: the first pairing that fits is taken.
  for (platform::PanelPairing pairing : {platform::PanelPairing::Across, platform::PanelPairing::Down}) {
    const platform::PanelSize both = platform::PanelPair::SizeOf(panel->Size(), record, pairing);
    const platform::Arrangement arrangement = platform::ArrangePanel(room.rows, room.columns, false, both).arrangement;
    // The layout takes a panel to be no taller (beside) or wider (under)
    // than the terminal, as the front panel alone always is.
    const bool fits = (arrangement == platform::Arrangement::SideBySide && room.rows >= both.rows) ||
                      (arrangement == platform::Arrangement::Stacked && room.columns >= both.columns);
    if (!fits) continue;
    auto pane = std::make_unique<RecordPanel>(recorder);
    // Taken before the move below, which leaves `pane` empty.
    RecordPanel* shown = pane.get();
    // The front panel is moved only once a pairing fits, so until then it is still whole for the
    // next try or for being attached alone below.
    terminal.AttachPanel(std::make_unique<platform::PanelPair>(std::move(panel), std::move(pane), pairing));
    Watch(terminal, recorder, shown);
    return;
  }
  terminal.AttachPanel(std::move(panel));
}

void AttachRecordPanel(platform::TerminalConsole& terminal, results::Recorder& recorder) {
  auto pane = std::make_unique<RecordPanel>(recorder);
  RecordPanel* shown = pane.get();
  terminal.AttachPanel(std::move(pane));
  Watch(terminal, recorder, shown);
}

}  // namespace app
