#include "platform/terminal_console.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <iterator>
#include <optional>
#include <stdexcept>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/clock.h"
#include "platform/cp437.h"
#include "platform/end_program.h"
#include "platform/key_decoder.h"
#include "platform/panel_layout.h"
#include "platform/problem.h"
#include "platform/speaker.h"
#include "platform/terminal_type.h"

namespace platform {

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr int kSignalCount = static_cast<int>(std::size(kSignals));

// What the signal handler needs to give the terminal back, prepared while the
// console opens: the handler itself may not allocate or call ncurses.
struct SavedMode {
  int fd = -1;
  termios mode{};
};
SavedMode saved_modes[2];
int saved_mode_count = 0;
int leave_fd = -1;
char leave_sequence[512];
std::size_t leave_length = 0;
bool console_open = false;
// EndSignalsAtWaits: the first ending signal is kept here for the next wait.
volatile std::sig_atomic_t end_at_waits = 0;
volatile std::sig_atomic_t pending_signal = 0;
// Only a wait of the console itself can end the program its own way: in a
// driver call (a bus wait without a limit) the signal ends it at once, as
// without a record, so that no bus call follows the operator's Ctrl+C.
volatile std::sig_atomic_t in_console_wait = 0;
int signal_wake_fd = -1;

void LeaveOnSignal(int sig) {
  if (end_at_waits && in_console_wait && !pending_signal) {
    pending_signal = sig;
    // A signal just before the wait's poll must still end that wait.
    if (signal_wake_fd >= 0 && write(signal_wake_fd, "", 1) < 0) {
    }
    return;
  }
  platform::GiveTerminalBackFromSignal();
  _exit(128 + sig);
}

}  // namespace

void GiveTerminalBackFromSignal() {
  if (leave_fd >= 0 && write(leave_fd, leave_sequence, leave_length) < 0) {
  }
  for (int i = 0; i < saved_mode_count; ++i) tcsetattr(saved_modes[i].fd, TCSANOW, &saved_modes[i].mode);
}

namespace {

// A terminfo string without its padding marks ("$<5>"), which only tputs understands.
void AddCapability(const char* name) {
  const char* text = tigetstr(name);
  if (text == nullptr || text == reinterpret_cast<const char*>(-1)) return;
  for (const char* p = text; *p; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      if (const char* end = std::strchr(p, '>')) {
        p = end;
        continue;
      }
    }
    if (leave_length < sizeof leave_sequence) leave_sequence[leave_length++] = *p;
  }
}

bool Utf8Characters() {
  const char* codeset = nl_langinfo(CODESET);
  return codeset && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

// Code page 437 is shown as Unicode, so ncurses must write UTF-8. Only the
// character type is set: numbers keep their "." whatever the user's locale.
// A terminal that is not UTF-8 is not supported.
void UseUtf8Characters() {
  if (Utf8Characters()) return;
  std::setlocale(LC_CTYPE, "");
  if (Utf8Characters()) return;
  std::setlocale(LC_CTYPE, "C.UTF-8");
}

constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

short CursesColour(int pc) { return static_cast<short>(kCursesColour[pc & 7] + ((pc & 8) ? 8 : 0)); }

// 16 when the terminal has the PC's bright colours, 8 when the bright ones
// must be shown bold, 0 without colour. Pair fore * 8 + back for each pair.
int StartColours() {
  if (!has_colors() || start_color() == ERR) return 0;
  int mode = (COLORS >= 16 && COLOR_PAIRS >= 128) ? 16 : (COLORS >= 8 && COLOR_PAIRS >= 64) ? 8 : 0;
  if (mode == 0) return 0;
  // Pair 0 is black on black like the PC's, not the terminal's own colours.
  assume_default_colors(COLOR_BLACK, COLOR_BLACK);
  for (int fore = 0; fore < mode; ++fore) {
    for (int back = 0; back < 8; ++back) {
      if (fore || back) init_pair(static_cast<short>(fore * 8 + back), CursesColour(fore), kCursesColour[back]);
    }
  }
  return mode;
}

// The PC's scan code of the key that switches between the PC's screen and
// the panel.
constexpr int kScanF7 = 65;

// Marks a wait of the console for the signal handler while it lives.
struct ConsoleWait {
  ConsoleWait() { in_console_wait = 1; }
  ~ConsoleWait() { in_console_wait = 0; }
  ConsoleWait(const ConsoleWait&) = delete;
  ConsoleWait& operator=(const ConsoleWait&) = delete;
};

// Ends the program through its own unwinding, when a signal was kept for it.
void EndIfSignalled() {
  if (int sig = pending_signal) {
    pending_signal = 0;
    end_at_waits = 0;
    EndProgram(128 + sig);
  }
}

}  // namespace

struct TerminalConsole::State {
  FILE* in = nullptr;
  FILE* out = nullptr;
  SCREEN* screen = nullptr;
  struct sigaction previous[kSignalCount] = {};
  bool handlers_set = false;
  int colours = 0;
  bool use_sound_card = true;
  bool keyboard_gone = false;
  int read_errno = 0;
  Screen shown;
  // A line of our own under the PC's screen, such as the simulated-bench notice.
  std::string note;
  std::function<std::string()> note_source;
  // Work in progress, in UTF-8; it goes before the notes while it lasts.
  std::string progress;
  // The dim line in the PC's empty area while the program waits at the
  // instrument (`quiet`) and the PC's screen still shows what it showed
  // when that wait began (`quiet_text`).
  std::string hint;
  bool quiet = false;
  std::string quiet_text;
  // What the program waits for at the instrument, since when and how long it takes.
  std::string wait_what;
  double wait_start = 0;
  double wait_seconds = 0;

  std::string ScreenText(const Screen& screen) const {
    std::string text;
    for (int row = 1; row <= kRows; ++row) text += screen.RowText(row) + "\n";
    return text;
  }

  // What the row under the PC's screen says now; `fallback` when nothing else.
  std::string UnderPc(const std::string& fallback) const {
    if (!progress.empty()) return progress;
    if (note_source) {
      std::string line = note_source();
      if (!line.empty()) return line;
    }
    return fallback;
  }
  std::unique_ptr<Speaker> speaker;

  // The panel shown with the PC's screen, when one is attached.
  std::unique_ptr<SidePanel> panel;
  // With room for one view only: the panel is the one shown.
  bool panel_chosen = false;
  // The panel without the PC's screen: the program is elsewhere.
  bool alone = false;
  // The view follows the program's waits (the PC's screen while it waits
  // for a key, the panel while it waits on the bus) until the person
  // switches by hand.
  bool view_follows = false;
  // Keys for the program typed while it waited on the bus.
  std::deque<std::string> typed;
  // Written to wake an Idle from another thread.
  int wake[2] = {-1, -1};

  ~State() {
    panel.reset();
    signal_wake_fd = -1;
    for (int fd : wake) {
      if (fd >= 0) close(fd);
    }
    speaker.reset();
    if (screen) {
      endwin();
      delscreen(screen);
    }
    for (int i = 0; i < saved_mode_count; ++i) tcsetattr(saved_modes[i].fd, TCSADRAIN, &saved_modes[i].mode);
    // Only after the terminal is back: a signal before this still restores it.
    if (handlers_set) {
      for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], &previous[i], nullptr);
    }
    leave_fd = -1;
    saved_mode_count = 0;
    end_at_waits = 0;
    pending_signal = 0;
    if (in) std::fclose(in);
    if (out) std::fclose(out);
    console_open = false;
  }

  void Put(int y, int x, const Cell& cell) const { PutGlyph(y, x, Cp437ToUnicode(cell.ch), cell.fore, cell.back); }

  // A character in PC colours: foreground 0 to 15 (plus kBlink), background 0 to 7.
  void PutGlyph(int y, int x, char32_t ch, int pc_fore, int pc_back, attr_t extra = A_NORMAL) const {
    int fore = pc_fore & 15;
    int back = pc_back & 7;
    attr_t attrs = ((pc_fore & kBlink) ? A_BLINK : A_NORMAL) | extra;
    short pair = 0;
    if (colours == 16) {
      pair = static_cast<short>(fore * 8 + back);
    } else if (colours == 8) {
      pair = static_cast<short>((fore & 7) * 8 + back);
      if (fore & 8) attrs |= A_BOLD;
    } else {
      if (fore & 8) attrs |= A_BOLD;
      if (back != 0) attrs |= A_REVERSE;
    }
    wchar_t text[2] = {static_cast<wchar_t>(ch), 0};
    cchar_t shown_cell;
    setcchar(&shown_cell, text, attrs, pair, nullptr);
    mvwadd_wch(stdscr, y, x, &shown_cell);
  }

  // Rather than a screen cut off or wrapped into garbage, a line to enlarge
  // the window; the screen comes back with the next resize.
  void TooSmall(int rows = kRows, int columns = kColumns) const {
    werase(stdscr);
    wattr_set(stdscr, A_NORMAL, static_cast<short>(colours ? 7 * 8 : 0), nullptr);
    char text[256];
    std::snprintf(text, sizeof text,
                  "The terminal has %d x %d characters; %d x %d are needed.\n"
                  "Terminalen har %d x %d tecken; %d x %d behövs.\n",
                  LINES, COLS, rows, columns, LINES, COLS, rows, columns);
    mvwaddstr(stdscr, 0, 0, text);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
    curs_set(0);
    wrefresh(stdscr);
  }

  // The looks of what the terminal adds around the PC's screen, all on
  // black: light grey text and frame, a bar in reverse, a dim hint.
  enum class Look { Text, Bar, Dim };

  void Use(Look look) const {
    const short grey = static_cast<short>(colours ? 7 * 8 : 0);
    switch (look) {
      case Look::Text:
        wattr_set(stdscr, A_NORMAL, grey, nullptr);
        break;
      case Look::Bar:
        wattr_set(stdscr, A_REVERSE, grey, nullptr);
        break;
      case Look::Dim:
        // Dark grey where the terminal has the bright colours, else dimmed.
        if (colours == 16) {
          wattr_set(stdscr, A_NORMAL, static_cast<short>(8 * 8), nullptr);
        } else {
          wattr_set(stdscr, A_DIM, grey, nullptr);
        }
        break;
    }
  }

  // UTF-8 text at `y`, `x`, at most `width` characters (all to the edge when
  // negative), in `look`.
  void Text(int y, int x, const std::string& utf8, int width, Look look) const {
    std::mbstate_t state{};
    const char* from = utf8.c_str();
    std::wstring wide(utf8.size() + 1, L'\0');
    std::size_t n = std::mbsrtowcs(wide.data(), &from, wide.size(), &state);
    if (n == static_cast<std::size_t>(-1)) return;
    wide.resize(n);
    if (width < 0 || width > COLS - x) width = COLS - x;
    if (width <= 0) return;
    Use(look);
    mvwaddnwstr(stdscr, y, x, wide.c_str(), width);
    wattr_set(stdscr, A_NORMAL, 0, nullptr);
  }

  // The text padded with blanks to `width` characters.
  static std::string Padded(const std::string& utf8, int width) {
    int shown = 0;
    for (unsigned char c : utf8) shown += (c & 0xC0) != 0x80;
    return shown < width ? utf8 + std::string(static_cast<std::size_t>(width - shown), ' ') : utf8;
  }

  void DrawPc(const Placement& at) const {
    for (int row = 1; row <= kRows; ++row) {
      for (int column = 1; column <= kColumns; ++column) {
        Put(at.top + row - 1, at.left + column - 1, shown.At(row, column));
      }
    }
  }

  // A row of the PC's screen that holds nothing, where the terminal may write over it.
  bool BlankRow(int row) const { return shown.RowText(row).find_first_not_of(' ') == std::string::npos; }

  // Lines on the free sides of the PC's screen, with its caption in the top one.
  void DrawFrame(const Placement& pc, const Frame& frame, const std::string& caption) const {
    const int first = pc.left - (frame.left ? 1 : 0);
    const int last = pc.left + kColumns - 1 + (frame.right ? 1 : 0);
    const int grey = 7;
    auto rule = [&](int y, char32_t left_corner, char32_t right_corner) {
      for (int x = first; x <= last; ++x) {
        char32_t ch = U'─';
        if (x < pc.left) ch = left_corner;
        if (x >= pc.left + kColumns) ch = right_corner;
        PutGlyph(y, x, ch, grey, 0);
      }
    };
    if (frame.top) {
      rule(pc.top - 1, U'┌', U'┐');
      if (!caption.empty()) Text(pc.top - 1, pc.left + 1, " " + caption + " ", kColumns - 2, Look::Text);
    }
    if (frame.bottom) rule(pc.top + kRows, U'└', U'┘');
    for (int y = pc.top; y < pc.top + kRows; ++y) {
      if (frame.left) PutGlyph(y, pc.left - 1, U'│', grey, 0);
      if (frame.right) PutGlyph(y, pc.left + kColumns, U'│', grey, 0);
    }
  }

  // The dim line in the PC's empty area while the program waits at the
  // instrument and has not written to the PC's screen since: the middle row
  // between the last text and the bottom (whose last row may carry the keys).
  void DrawHint(const Placement& pc) const {
    if (!quiet || hint.empty()) return;
    int last = 0;
    for (int row = 1; row <= kRows; ++row) {
      if (!BlankRow(row)) last = row;
    }
    const int row = last + (kRows - last) / 2;
    if (row <= last || row >= kRows) return;
    int width = 0;
    for (unsigned char c : hint) width += (c & 0xC0) != 0x80;
    Text(pc.top + row - 1, pc.left + std::max(0, (kColumns - width) / 2), hint, kColumns, Look::Dim);
  }

  // What the program waits for at the instrument and for how long, so far:
  // "about 10 s" until a second has passed (on a bus whose waits keep the
  // terminal from drawing, that is all it says), then "6 s of 10".
  std::string WaitText() const {
    if (wait_what.empty()) return "";
    const double elapsed = Now() - wait_start;
    char text[64];
    if (elapsed < 1) {
      std::snprintf(text, sizeof text, "about %.0f s", wait_seconds);
    } else {
      std::snprintf(text, sizeof text, "%.0f s of %.0f", std::floor(elapsed), wait_seconds);
    }
    return " " + wait_what + ": " + text + " ";
  }

  // The time to the next whole second of the wait being shown, when its
  // count should be drawn again; -1 when nothing counts.
  double NextTick() const {
    if (wait_what.empty()) return -1;
    const double elapsed = std::max(0.0, Now() - wait_start);
    return std::floor(elapsed) + 1 - elapsed;
  }

  // The keys' line over the PC's last row, or its first when the last holds text.
  void OverPc(const Placement& pc, const std::string& utf8) const {
    const int row = BlankRow(kRows) ? kRows : BlankRow(1) ? 1 : 0;
    if (row) Text(pc.top + row - 1, pc.left, Padded(utf8, kColumns), kColumns, Look::Bar);
  }

  void DrawPanel(const Placement& at, bool switch_key) const {
    PanelPicture picture = panel->Picture(switch_key);
    for (std::size_t row = 0; row < picture.size(); ++row) {
      for (std::size_t column = 0; column < picture[row].size(); ++column) {
        const PanelCell& cell = picture[row][column];
        PutGlyph(at.top + static_cast<int>(row), at.left + static_cast<int>(column), cell.ch, cell.fore, cell.back,
                 cell.reverse ? A_REVERSE : A_NORMAL);
      }
    }
  }

  void DrawWithPanel() const {
    PanelLayout layout = ArrangePanel(LINES, COLS, panel_chosen, panel->Size());
    if (layout.arrangement == Arrangement::TooSmall) {
      TooSmall();
      return;
    }
    const std::string wait = WaitText();
    if (layout.pc.shown) {
      DrawPc(layout.pc);
      DrawFrame(layout.pc, layout.pc_frame, "THE PC'S SCREEN");
      DrawHint(layout.pc);
    }
    if (layout.panel.shown) DrawPanel(layout.panel, layout.arrangement == Arrangement::OneAtATime);
    if (layout.footer.shown) {
      // The PC's screen alone: its name, what the program waits for, and the
      // keys, of which F7 brings the panel back.
      std::string footer = UnderPc(wait + " THE PC'S SCREEN \u00b7 " + panel->Footer());
      if (layout.footer_over_pc) {
        OverPc(layout.pc, footer);
      } else {
        wmove(stdscr, layout.footer.top, layout.footer.left);
        wclrtoeol(stdscr);
        if (layout.pc_frame.bottom)
          DrawFrame(layout.pc, Frame{false, true, layout.pc_frame.left, layout.pc_frame.right}, "");
        Text(layout.footer.top, layout.footer.left, Padded(footer, kColumns), -1, Look::Bar);
      }
    }
    // Which is which, where both stand side by side.
    if (layout.pc_caption.shown) {
      // Under the PC's screen the row also carries the work in progress and
      // the driver's notes, which go before the caption; with a frame above,
      // the caption is in it and the row is the frame's bottom.
      const bool beside = layout.pc_caption.left >= layout.pc.left + kColumns;
      const std::string name = layout.pc_frame.top ? "" : "\u25b2 THE PC'S SCREEN";
      std::string caption = beside ? "\u25c4 THE PC'S SCREEN" : UnderPc(name);
      if (!caption.empty()) {
        const int width = beside ? panel->Size().columns : kColumns;
        Text(layout.pc_caption.top, layout.pc_caption.left, Padded(caption, width), width,
             caption == name || beside ? Look::Text : Look::Bar);
      }
    }
    if (layout.panel_caption.shown) {
      Text(layout.panel_caption.top, layout.panel_caption.left, panel->Caption(), -1, Look::Text);
    }
    if (layout.wait_note.shown && !layout.footer.shown) {
      const int width = layout.wait_note_over_pc ? kColumns : panel->Size().columns;
      if (layout.wait_note_over_pc) {
        if (!wait.empty()) OverPc(layout.pc, wait);
      } else if (!wait.empty()) {
        Text(layout.wait_note.top, layout.wait_note.left, Padded(wait, width), width, Look::Bar);
      } else if (layout.wait_note.top != layout.pc_caption.top || !layout.pc_caption.shown) {
        Text(layout.wait_note.top, layout.wait_note.left, std::string(static_cast<std::size_t>(width), ' '), width,
             Look::Text);
      }
    }
    if (layout.pc.shown) {
      curs_set(1);
      wmove(stdscr, layout.pc.top + shown.Row() - 1, layout.pc.left + shown.Column() - 1);
    } else {
      curs_set(0);
    }
    wrefresh(stdscr);
  }

  void DrawPanelAlone() const {
    const PanelSize size = panel->Size();
    PanelLayout layout = ArrangePanelAlone(LINES, COLS, size);
    if (layout.arrangement == Arrangement::TooSmall) {
      TooSmall(size.rows, size.columns);
      return;
    }
    DrawPanel(layout.panel, false);
    if (layout.footer.shown && !note.empty()) {
      Text(layout.footer.top, layout.footer.left, note, -1, Look::Bar);
    }
    curs_set(0);
    wrefresh(stdscr);
  }

  // The 25 x 80 screen in the middle of the terminal.
  void Draw() const {
    if (panel) {
      if (alone) {
        DrawPanelAlone();
      } else {
        DrawWithPanel();
      }
      return;
    }
    PanelLayout layout = ArrangePc(LINES, COLS);
    if (layout.arrangement == Arrangement::TooSmall) {
      TooSmall();
      return;
    }
    const Placement& pc = layout.pc;
    DrawPc(pc);
    DrawFrame(pc, layout.pc_frame, "THE PC'S SCREEN");
    DrawHint(pc);
    std::string wait = WaitText();
    const std::string under = progress.empty() && !wait.empty() ? wait : UnderPc(note);
    if (layout.footer.shown) {
      // One row, cut at the terminal's edge: a long line of the driver's
      // must not wrap over the screen.
      wmove(stdscr, layout.footer.top, 0);
      wclrtoeol(stdscr);
      DrawFrame(pc, Frame{false, layout.pc_frame.bottom, layout.pc_frame.left, layout.pc_frame.right}, "");
      if (!under.empty()) Text(layout.footer.top, pc.left, under, -1, Look::Bar);
    } else if (!wait.empty()) {
      OverPc(pc, wait);
    }
    curs_set(1);
    wmove(stdscr, pc.top + shown.Row() - 1, pc.left + shown.Column() - 1);
    wrefresh(stdscr);
  }

  void Repaint() const {
    clearok(curscr, TRUE);
    werase(stdscr);
    Draw();
  }

  // One key within `ms` milliseconds (-1: no limit); nullopt when ncurses had
  // none (read_errno tells why), "" for a resize or a key the PC lacks.
  std::optional<std::string> Read(int ms) {
    wtimeout(stdscr, ms);
    wint_t ch = 0;
    errno = 0;
    int got = wget_wch(stdscr, &ch);
    read_errno = errno;
    if (got == ERR) return std::nullopt;
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      Repaint();
      return "";
    }
    std::string key = DecodeKey(got == KEY_CODE_YES, static_cast<uint32_t>(ch));
    if (key == "\x0c") Repaint();  // Ctrl+L also redraws a garbled terminal
    return key;
  }

  bool OneAtATime() const {
    return ArrangePanel(LINES, COLS, panel_chosen, panel->Size()).arrangement == Arrangement::OneAtATime;
  }

  void ChooseView(bool panel) {
    if (panel_chosen == panel) return;
    panel_chosen = panel;
    if (OneAtATime()) Repaint();
  }

  // The keys that the panel claims, and F7, which switches the view. True
  // when `key` was one of them.
  bool PanelKey(const std::string& key) {
    if (!panel) return false;
    if (key.size() == 2 && key[0] == '\0' && static_cast<uint8_t>(key[1]) == kScanF7) {
      if (alone) return true;  // one view only: nothing to switch
      view_follows = false;
      ChooseView(!panel_chosen);
      return true;
    }
    // The PC's screen alone in front: its keys are the PC's, and a bezel
    // button is not pressed unseen.
    if (!alone && !panel_chosen && OneAtATime()) return false;
    return panel->Claim(key);
  }

  // Takes every key waiting at the terminal: the panel's act at once, the
  // others wait for the program. True when a panel key was among them.
  bool TakeInput() {
    bool acted = false;
    while (auto key = Read(0)) {
      if (key->empty()) continue;
      if (PanelKey(*key)) {
        acted = true;
      } else if (!alone) {
        typed.push_back(*key);
      }
    }
    return acted;
  }

  bool Idle(double seconds) {
    ConsoleWait waiting;
    EndIfSignalled();
    if (view_follows) {
      view_follows = false;
      ChooseView(true);
    }
    if (TakeInput()) return true;
    pollfd fds[2] = {{wake[0], POLLIN, 0}, {fileno(in), POLLIN, 0}};
    // Nobody can work the panel any more: the wait would never end.
    if (keyboard_gone && std::isinf(seconds)) return false;
    int ms = std::isinf(seconds) ? -1 : static_cast<int>(std::ceil(std::min(seconds, 3600.0) * 1000));
    // A wait's count of seconds goes on while the bench waits.
    if (double tick = NextTick(); tick >= 0) {
      const int tick_ms = static_cast<int>(std::ceil(tick * 1000));
      if (ms < 0 || tick_ms < ms) ms = tick_ms;
    }
    int got = poll(fds, keyboard_gone ? 1 : 2, ms);
    if (got == 0 && !wait_what.empty()) Draw();
    if (got > 0 && (fds[0].revents & POLLIN)) DrainWake();
    if (got > 0 && !keyboard_gone && fds[1].revents) {
      if ((fds[1].revents & (POLLHUP | POLLERR | POLLNVAL)) || InputClosed()) {
        keyboard_gone = true;
      } else {
        TakeInput();
      }
    } else if (got < 0 && errno == EINTR) {
      EndIfSignalled();
      TakeInput();  // a resize comes as a key
    }
    return true;
  }

  void DrainWake() const {
    char drain[64];
    while (read(wake[0], drain, sizeof drain) > 0) {
    }
  }

  void Wake() {
    if (wake[1] >= 0 && write(wake[1], "", 1) < 0) {
      // Full: a wake is pending anyway.
    }
  }

  // ncurses gives up at once at the end of its input; a terminal that hangs
  // up says so, other input is readable with nothing in it.
  bool InputClosed() const {
    pollfd p{fileno(in), POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    if (p.revents & (POLLHUP | POLLERR | POLLNVAL)) return true;
    int waiting = 0;
    return ioctl(fileno(in), FIONREAD, &waiting) != 0 || waiting == 0;
  }
};

TerminalConsole::TerminalConsole() : TerminalConsole(STDIN_FILENO, STDOUT_FILENO) {}

TerminalConsole::TerminalConsole(int in_fd, int out_fd, const std::string& type, bool use_sound_card) {
  if (console_open) throw std::logic_error("a terminal console is open already");
  const char* term = type.empty() ? std::getenv("TERM") : type.c_str();
  if (term == nullptr || *term == '\0') throw Problem("the terminal type is not known: TERM is not set");

  state_ = std::make_unique<State>();
  State& s = *state_;
  console_open = true;
  s.use_sound_card = use_sound_card;
  UseUtf8Characters();

  saved_mode_count = 0;
  for (int fd : {in_fd, out_fd}) {
    if (saved_mode_count == 1 && saved_modes[0].fd == fd) continue;
    if (tcgetattr(fd, &saved_modes[saved_mode_count].mode) == 0) saved_modes[saved_mode_count++].fd = fd;
  }
  // Taken before ncurses puts in handlers of its own, to be put back at the end.
  for (int i = 0; i < kSignalCount; ++i) sigaction(kSignals[i], nullptr, &s.previous[i]);

  int in_copy = dup(in_fd);
  int out_copy = dup(out_fd);
  if (in_copy >= 0) s.in = fdopen(in_copy, "r");
  if (out_copy >= 0) s.out = fdopen(out_copy, "w");
  if (!s.in || !s.out) {
    if (!s.in && in_copy >= 0) close(in_copy);
    if (!s.out && out_copy >= 0) close(out_copy);
    throw Problem(std::string("the terminal cannot be opened: ") + std::strerror(errno));
  }
  // Looked up first: a newterm that fails keeps memory it never gives back.
  if (!KnownTerminalType(term, fileno(s.out))) {
    throw Problem(std::string("the terminal type \"") + term + "\" cannot be used");
  }
  s.screen = newterm(term, s.out, s.in);
  if (!s.screen) throw Problem(std::string("the terminal type \"") + term + "\" cannot be used");

  // cbreak, not raw: Ctrl+C must stay a signal.
  cbreak();
  noecho();
  nonl();
  intrflush(stdscr, FALSE);
  keypad(stdscr, TRUE);
  meta(stdscr, TRUE);
  // Esc alone must not wait a second for the rest of an escape sequence.
  set_escdelay(25);
  s.colours = StartColours();

  leave_length = 0;
  AddCapability("sgr0");
  AddCapability("cnorm");
  AddCapability("rmkx");
  AddCapability("rmcup");
  if (tigetstr("rmcup") == nullptr || tigetstr("rmcup") == reinterpret_cast<char*>(-1)) {
    AddCapability("cr");
    AddCapability("ind");
  }
  leave_fd = fileno(s.out);

  struct sigaction leave = {};
  leave.sa_handler = LeaveOnSignal;
  sigemptyset(&leave.sa_mask);
  for (int sig : kSignals) sigaddset(&leave.sa_mask, sig);
  for (int i = 0; i < kSignalCount; ++i) {
    // A signal ignored from the start (nohup) stays ignored.
    if (!(s.previous[i].sa_flags & SA_SIGINFO) && s.previous[i].sa_handler == SIG_IGN) continue;
    sigaction(kSignals[i], &leave, nullptr);
  }
  s.handlers_set = true;

  werase(stdscr);
  s.Draw();
}

TerminalConsole::~TerminalConsole() = default;

void TerminalConsole::SetNote(const std::string& utf8) {
  state_->note = utf8;
  state_->Repaint();
}

void TerminalConsole::SetNoteSource(std::function<std::string()> utf8) {
  state_->note_source = std::move(utf8);
  state_->Draw();
}

void TerminalConsole::Progress(const std::string& cp437) {
  state_->progress = Cp437ToUtf8(cp437);
  state_->Draw();
}

void TerminalConsole::Show(const Screen& screen) {
  State& s = *state_;
  s.shown = screen;
  // The program wrote to the PC's screen: the hint has had its time.
  if (s.quiet && s.ScreenText(screen) != s.quiet_text) s.quiet = false;
  s.Draw();
}

void TerminalConsole::SetHint(const std::string& utf8) {
  state_->hint = utf8;
  state_->Draw();
}

void TerminalConsole::AtInstrument() {
  State& s = *state_;
  if (s.quiet) return;
  s.quiet = true;
  s.quiet_text = s.ScreenText(s.shown);
  s.Draw();
}

void TerminalConsole::WaitNote(const std::string& what, double seconds) {
  State& s = *state_;
  s.wait_what = what;
  s.wait_start = Now();
  s.wait_seconds = seconds;
  s.Draw();
}

void TerminalConsole::AttachPanel(std::unique_ptr<SidePanel> panel) {
  State& s = *state_;
  if (s.panel) return;
  if (pipe2(s.wake, O_NONBLOCK | O_CLOEXEC) != 0) throw Problem(std::string("pipe: ") + std::strerror(errno));
  signal_wake_fd = s.wake[1];
  s.panel = std::move(panel);
  s.view_follows = !s.alone;
  s.Repaint();
}

void TerminalConsole::AttachPanelAlone(std::unique_ptr<SidePanel> panel) {
  if (state_->panel) return;
  state_->alone = true;
  AttachPanel(std::move(panel));
}

bool TerminalConsole::HasPanel() const { return state_->panel != nullptr; }

PanelSize TerminalConsole::Room() const { return {LINES, COLS}; }

void TerminalConsole::PanelChanged(bool ring) {
  if (ring) beep();
  state_->Draw();
}

bool TerminalConsole::PanelIdle(double seconds) { return state_->Idle(seconds); }

void TerminalConsole::EndSignalsAtWaits() {
  pending_signal = 0;
  end_at_waits = 1;
}

void TerminalConsole::WakePanel() { state_->Wake(); }

int TerminalConsole::InputDescriptor() const { return fileno(state_->in); }

bool TerminalConsole::TakePanelKeys() {
  State& s = *state_;
  if (s.panel) s.DrainWake();
  if (s.keyboard_gone || s.InputClosed()) {
    s.keyboard_gone = true;
    return false;
  }
  s.TakeInput();
  return true;
}

std::string TerminalConsole::PollKey() {
  EndIfSignalled();
  State& s = *state_;
  for (;;) {
    if (!s.typed.empty()) {
      std::string key = s.typed.front();
      s.typed.pop_front();
      return key;
    }
    auto key = s.Read(0);
    if (!key) return "";
    if (!key->empty() && !s.PanelKey(*key)) return *key;
  }
}

std::string TerminalConsole::WaitKey(double limit) {
  ConsoleWait waiting;
  EndIfSignalled();
  State& s = *state_;
  // ncurses takes its time limit in int milliseconds: a longer wait goes an
  // hour at a time.
  constexpr double kLongestPiece = 3600;
  bool unlimited = limit < 0;
  double deadline = unlimited ? 0 : Now() + limit;
  if (!s.typed.empty()) {
    std::string key = s.typed.front();
    s.typed.pop_front();
    return key;
  }
  // The program wants the PC's keyboard: its screen is what to look at,
  // and the program no longer waits at the instrument.
  if (unlimited && s.quiet) {
    s.quiet = false;
    s.Draw();
  }
  if (unlimited && s.panel && s.panel_chosen && s.OneAtATime()) {
    s.ChooseView(false);
    s.view_follows = true;
  }
  for (;;) {
    double left = 0;
    int ms = -1;
    if (!unlimited) {
      left = deadline - Now();
      if (!(left > 0)) left = 0;
      ms = static_cast<int>(std::ceil(std::min(left, kLongestPiece) * 1000));
    }
    // A wait's count of seconds goes on through the pause.
    bool tick = false;
    if (double next = s.NextTick(); next >= 0) {
      const int tick_ms = static_cast<int>(std::ceil(next * 1000));
      if (ms < 0 || tick_ms < ms) {
        ms = tick_ms;
        tick = true;
      }
    }
    if (auto key = s.Read(ms)) {
      if (!key->empty() && !s.PanelKey(*key)) return *key;
      continue;
    }
    if (s.read_errno == EINTR) {
      EndIfSignalled();
      continue;
    }
    if (s.keyboard_gone || s.InputClosed()) {
      // No key can ever come: a wait without a limit would never end.
      s.keyboard_gone = true;
      if (unlimited) EndProgram(3, "waiting for a key, but the terminal's input has closed");
      CurrentClock().Pass(deadline - Now());
      return "";
    }
    if (tick) {
      s.Draw();
      continue;
    }
    if (!unlimited && left <= kLongestPiece) return "";
  }
}

void TerminalConsole::Tone(double hz, double seconds) {
  State& s = *state_;
  if (!s.speaker) s.speaker = std::make_unique<Speaker>([] { beep(); }, CurrentClock(), s.use_sound_card);
  s.speaker->Tone(hz, seconds);
}

}  // namespace platform
