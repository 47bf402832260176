#include "platform/terminal_console.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <fcntl.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>

#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include <curses.h>

#include "platform/clock.h"
#include "platform/end_program.h"
#include "platform/screen.h"
#include "sim/bench.h"
#include "sim/oscilloscope.h"
#include "sim/terminal_panel.h"

using platform::TerminalConsole;

namespace {

// A pseudo-terminal standing in for the user's terminal.
struct Pty {
  int master = -1;
  int slave = -1;
  Pty(int rows = 25, int columns = 80) {
    // ncurses takes LINES and COLUMNS from the environment before the terminal.
    unsetenv("LINES");
    unsetenv("COLUMNS");
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) ADD_FAILURE() << "openpty failed";
  }
  ~Pty() {
    CloseSlave();
    if (master >= 0) close(master);
  }
  void CloseSlave() {
    if (slave >= 0) close(slave);
    slave = -1;
  }
  void Resize(int rows, int columns) const {
    winsize size{static_cast<unsigned short>(rows), static_cast<unsigned short>(columns), 0, 0};
    ioctl(master, TIOCSWINSZ, &size);
  }
  void Type(const std::string& bytes) const {
    ASSERT_EQ(write(master, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
};

// Everything sent to the terminal, read on a thread so that ncurses never
// blocks on a full pseudo-terminal. Complete once the slave side is closed.
struct Wire {
  std::string data;
  std::thread reader;
  explicit Wire(int master)
      : reader([this, master] {
          char buffer[4096];
          for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return;
            data.append(buffer, static_cast<std::size_t>(n));
          }
        }) {}
  // After the console and the slave side are closed.
  std::string All() {
    if (reader.joinable()) reader.join();
    return data;
  }
  ~Wire() {
    if (reader.joinable()) reader.join();
  }
};

// `later` was sent, and after the last `earlier`.
bool SentAfter(const std::string& sent, const std::string& later, const std::string& earlier) {
  std::size_t at = sent.rfind(later);
  return at != std::string::npos && (sent.rfind(earlier) == std::string::npos || at > sent.rfind(earlier));
}

struct ShownCell {
  wchar_t ch = 0;
  attr_t attrs = 0;
  short fore = -1;
  short back = -1;
};

// A cell as ncurses holds it, at 0-based terminal coordinates.
ShownCell CellAt(int y, int x) {
  cchar_t cell;
  mvwin_wch(stdscr, y, x, &cell);
  wchar_t text[CCHARW_MAX + 1] = {};
  ShownCell out;
  short pair = 0;
  getcchar(&cell, text, &out.attrs, &pair, nullptr);
  out.ch = text[0];
  pair_content(pair, &out.fore, &out.back);
  return out;
}

std::wstring TerminalRow(int y) {
  wchar_t text[256] = {};
  mvwinnwstr(stdscr, y, 0, text, 255);
  return text;
}

}  // namespace

TEST(TerminalConsole, DrawsCharactersColoursAndCursor) {
  for (const char* type : {"xterm-256color", "xterm"}) {
    SCOPED_TRACE(type);
    Pty pty;
    Wire wire(pty.master);
    bool bright_colours = false;
    {
      TerminalConsole console(pty.slave, pty.slave, type, false);
      bright_colours = COLORS >= 16;
      platform::Screen screen;
      screen.SetColor(14 + platform::kBlink, 1);  // blinking yellow on blue
      screen.Locate(3, 5);
      screen.Write("\xc9\x84");  // a box corner and a Swedish letter
      screen.SetColor(4, 7);
      screen.Write("\xb1");
      screen.Locate(10, 20);
      console.Show(screen);
      EXPECT_EQ(getcury(stdscr), 9);
      EXPECT_EQ(getcurx(stdscr), 19);

      ShownCell corner = CellAt(2, 4);
      EXPECT_EQ(corner.ch, L'\u2554');
      EXPECT_TRUE(corner.attrs & A_BLINK);
      EXPECT_EQ(corner.back, COLOR_BLUE);
      if (bright_colours) {
        EXPECT_EQ(corner.fore, COLOR_YELLOW + 8);
        EXPECT_FALSE(corner.attrs & A_BOLD);
      } else {
        EXPECT_EQ(corner.fore, COLOR_YELLOW);
        EXPECT_TRUE(corner.attrs & A_BOLD);
      }
      EXPECT_EQ(CellAt(2, 5).ch, L'ä');
      ShownCell shade = CellAt(2, 6);
      EXPECT_EQ(shade.ch, L'\u2592');
      EXPECT_EQ(shade.fore, COLOR_RED);
      EXPECT_EQ(shade.back, COLOR_WHITE);
      EXPECT_FALSE(shade.attrs & (A_BLINK | A_BOLD));
      // Black on black is the PC's, not the terminal's default colours.
      ShownCell blank = CellAt(0, 0);
      EXPECT_EQ(blank.ch, L' ');
      EXPECT_EQ(blank.back, COLOR_BLACK);
    }
    pty.CloseSlave();
    std::string sent = wire.All();
    EXPECT_NE(sent.find("\u2554"), std::string::npos);
    EXPECT_NE(sent.find("ä"), std::string::npos);
    EXPECT_NE(sent.find("\u2592"), std::string::npos);
  }
}

TEST(TerminalConsole, KeysArriveInThePcsCodes) {
  Pty pty;
  Wire wire(pty.master);
  {
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    EXPECT_EQ(console.PollKey(), "");
    EXPECT_EQ(console.WaitKey(0.05), "");
    // Keypad mode: xterm sends ESC O D for Left and ESC O P for F1.
    pty.Type(
        "\xc3\xa4"
        "\x1bOD"
        "\x1b[3~"
        "\x1bOP"
        "\x7f"
        "\r"
        "\x0c"
        "x");
    for (const std::string& expected :
         {std::string("\x84"), std::string("\0K", 2), std::string("\0S", 2), std::string("\0;", 2), std::string("\b"),
          std::string("\r"), std::string("\x0c"), std::string("x")}) {
      EXPECT_EQ(console.WaitKey(5), expected);
    }
    // Esc alone comes through after a short wait for a sequence.
    pty.Type("\x1b");
    EXPECT_EQ(console.WaitKey(5), "\x1b");
    EXPECT_EQ(console.PollKey(), "");
  }
  pty.CloseSlave();
}

TEST(TerminalConsole, TooSmallATerminalIsSaidAndTheScreenReturnsOnResize) {
  Pty pty(24, 80);
  Wire wire(pty.master);
  {
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    platform::Screen screen;
    screen.Write("\x8e");  // Ä at row 1, column 1
    console.Show(screen);
    EXPECT_EQ(TerminalRow(0).rfind(L"The terminal has 24 x 80 characters; 25 x 80 are needed.", 0), 0u);
    EXPECT_EQ(TerminalRow(1).rfind(L"Terminalen har 24 x 80 tecken; 25 x 80 behövs.", 0), 0u);

    pty.Resize(30, 100);
    raise(SIGWINCH);
    EXPECT_EQ(console.PollKey(), "");
    // Centred: rows 3-27, columns 11-90 of the terminal.
    EXPECT_EQ(CellAt(2, 10).ch, L'Ä');
    EXPECT_EQ(TerminalRow(0), std::wstring(100, L' '));
  }
  pty.CloseSlave();
}

namespace {
void Marker(int) {}
}  // namespace

TEST(TerminalConsole, NormalEndRestoresModesAndSignalHandlers) {
  Pty pty;
  Wire wire(pty.master);
  termios before{};
  tcgetattr(pty.slave, &before);
  struct sigaction marker = {}, ignore = {}, old_term = {}, old_hup = {}, now = {};
  marker.sa_handler = Marker;
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGTERM, &marker, &old_term);
  sigaction(SIGHUP, &ignore, &old_hup);
  {
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    termios during{};
    tcgetattr(pty.slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO));
    EXPECT_TRUE(during.c_lflag & ISIG);  // Ctrl+C is still a signal
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_NE(now.sa_handler, Marker);
    sigaction(SIGHUP, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_IGN);  // as under nohup
  }
  termios after{};
  tcgetattr(pty.slave, &after);
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(after.c_iflag, before.c_iflag);
  EXPECT_EQ(after.c_oflag, before.c_oflag);
  sigaction(SIGTERM, nullptr, &now);
  EXPECT_EQ(now.sa_handler, Marker);
  sigaction(SIGTERM, &old_term, nullptr);
  sigaction(SIGHUP, &old_hup, nullptr);
  pty.CloseSlave();
  std::string sent = wire.All();
  EXPECT_TRUE(SentAfter(sent, "\x1b[?1049l", "\x1b[?1049h"));
}

TEST(TerminalConsole, SignalsRestoreTheTerminalAndEndWithTheirStatus) {
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    Pty pty;
    termios before{};
    tcgetattr(pty.slave, &before);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      try {
        TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
        raise(sig);
      } catch (...) {
      }
      _exit(99);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig);
    termios after{};
    tcgetattr(pty.slave, &after);
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    // What the child sent is all in the pseudo-terminal by now.
    fcntl(pty.master, F_SETFL, O_NONBLOCK);
    std::string sent;
    char buffer[4096];
    for (ssize_t n; (n = read(pty.master, buffer, sizeof buffer)) > 0;)
      sent.append(buffer, static_cast<std::size_t>(n));
    ASSERT_NE(sent.find("\x1b[?1049h"), std::string::npos);
    EXPECT_TRUE(SentAfter(sent, "\x1b[?1049l", "\x1b[?1049h"));  // left the alternate screen
    EXPECT_TRUE(SentAfter(sent, "\x1b[?25h", "\x1b[?1049h"));    // cursor shown
  }
}

TEST(TerminalConsole, AnUnknownTerminalTypeIsAClearError) {
  Pty pty;
  try {
    TerminalConsole console(pty.slave, pty.slave, "no-such-terminal", false);
    ADD_FAILURE() << "opened";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "the terminal type \"no-such-terminal\" cannot be used");
  }
  // Nothing is left behind: the next console opens.
  TerminalConsole console(pty.slave, pty.slave, "xterm", false);
}

TEST(TerminalConsole, AWaitWithoutLimitEndsWhenTheTerminalIsGone) {
  Pty pty;
  TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
  close(pty.master);
  pty.master = -1;
  alarm(30);  // a wait that never ends fails the test rather than hanging it
  try {
    console.WaitKey(-1);
    ADD_FAILURE() << "WaitKey returned";
  } catch (const platform::ProgramEnded& end) {
    EXPECT_EQ(end.status, 3);
  }
  alarm(0);
  EXPECT_EQ(console.WaitKey(0.01), "");
}

namespace {

// A real-time bench with the simulated oscilloscope at address 1.
struct PanelBench {
  sim::Bench bench{sim::Timing::RealTime};
  sim::Oscilloscope* scope = nullptr;
  PanelBench() {
    auto instrument = std::make_unique<sim::Oscilloscope>("K931");
    scope = instrument.get();
    bench.Place(1, std::move(instrument));
    platform::SetClock(&bench.Time());
  }
  ~PanelBench() { platform::SetClock(nullptr); }
};

bool RowHas(int y, const std::wstring& text) { return TerminalRow(y).find(text) != std::wstring::npos; }

}  // namespace

TEST(TerminalConsole, ThePanelTakesTheFunctionKeysAndShowsTheInstrument) {
  Pty pty(30, 130);
  Wire wire(pty.master);
  {
    PanelBench b;
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    sim::AttachFrontPanel(console, b.bench);
    platform::Screen screen;
    screen.Write("PC");
    console.Show(screen);
    // Side by side, centred: the PC's screen from column 1, the panel after it.
    EXPECT_EQ(TerminalRow(2).substr(1, 2), L"PC");
    EXPECT_TRUE(RowHas(2, L"K931 · GPIB address 1")) << "header";

    b.bench.Deliver(1, "MESS 1:\"  \\c\\h\\A 5\\;V\";BELL");
    // Line 1 is the frame's lowest row, 17 rows under the header.
    EXPECT_TRUE(RowHas(2 + 17, L"│  chA 5mV ")) << "message line 1";
    EXPECT_TRUE(RowHas(3, L"♪BELL"));

    // A bezel button during a wait on the bus; a key for the program meanwhile.
    pty.Type(
        "\x1bOQ"
        "x");
    EXPECT_TRUE(b.bench.WaitService(1, 5));
    EXPECT_EQ(b.scope->EventRegister(), 451);
    EXPECT_FALSE(RowHas(3, L"BELL")) << "a press puts the lamp out";
    // MENU OFF during the program's own wait for a key: the program gets only its keys.
    pty.Type(
        "\x1b[17~"
        "y");
    EXPECT_EQ(console.WaitKey(5), "x");
    EXPECT_EQ(console.WaitKey(5), "y");
    EXPECT_EQ(console.PollKey(), "");
    b.bench.BusCall();
    EXPECT_EQ(b.scope->EventRegister(), 700);
    // F7 has nothing to switch here, and is not the program's either.
    pty.Type("\x1b[18~");
    EXPECT_EQ(console.WaitKey(0.2), "");
  }
  pty.CloseSlave();
  EXPECT_NE(wire.All().find('\a'), std::string::npos) << "the terminal rings with the instrument";
}

TEST(TerminalConsole, WithRoomForOneViewTheViewFollowsTheProgramAndF7Switches) {
  Pty pty(25, 80);
  Wire wire(pty.master);
  {
    PanelBench b;
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    sim::AttachFrontPanel(console, b.bench);
    platform::Screen screen;
    screen.Write("BANNER");
    console.Show(screen);
    EXPECT_EQ(TerminalRow(0).substr(0, 6), L"BANNER");
    // A wait on the bus shows the panel, centred, naming the switch key.
    EXPECT_FALSE(b.bench.WaitService(1, 0.05));
    EXPECT_TRUE(RowHas(2, L"K931 · GPIB address 1"));
    EXPECT_TRUE(RowHas(21, L"F7 PC"));
    // The person switches to the PC's screen and back.
    pty.Type("\x1b[18~");
    EXPECT_EQ(console.WaitKey(0.2), "");
    EXPECT_EQ(TerminalRow(0).substr(0, 6), L"BANNER");
    pty.Type("\x1b[18~");
    EXPECT_EQ(console.WaitKey(0.2), "");
    EXPECT_TRUE(RowHas(2, L"K931 · GPIB address 1"));
    // The program waits for a key: its screen comes up, and the panel again
    // at the next wait on the bus.
    pty.Type("k");
    EXPECT_EQ(console.WaitKey(-1), "k");
    EXPECT_EQ(TerminalRow(0).substr(0, 6), L"BANNER");
    EXPECT_FALSE(b.bench.WaitService(1, 0.01));
    EXPECT_TRUE(RowHas(2, L"K931 · GPIB address 1"));
  }
  pty.CloseSlave();
}

// A bench change made elsewhere than at the view (as a scenario's `set` is)
// that leaves the oscilloscope's screen as it was still shows on the view.
TEST(TerminalConsole, TheBenchViewShowsAChangeThatLeavesTheScreenAsItWas) {
  Pty pty(70, 220);
  Wire wire(pty.master);
  {
    PanelBench b;
    b.bench.Sources().SetManual(true);
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    sim::AttachFrontPanel(console, b.bench);
    platform::Screen screen;
    console.Show(screen);
    auto shown = [](const std::wstring& text) {
      for (int y = 0; y < 70; ++y)
        if (RowHas(y, text)) return true;
      return false;
    };
    b.bench.Deliver(1, "MESS 1:\"CHECK\"");
    EXPECT_TRUE(shown(L"CHECK"));
    EXPECT_TRUE(shown(L"LV215    sine     600mV")) << "the bench view";
    sim::Action action;
    action.kind = sim::ActionKind::Bench;
    action.change = std::make_shared<const sim::BenchChange>(sim::ParseBenchChange({"set", "LV215", "amplitude", "2V"}));
    b.bench.PersonAction(action);
    b.bench.BusCall();
    EXPECT_TRUE(shown(L"LV215    sine     2V")) << "the bench view after the change";
  }
  pty.CloseSlave();
}

TEST(TerminalConsole, ABezelWaitEndsWhenTheTerminalIsGone) {
  Pty pty;
  PanelBench b;
  TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
  sim::AttachFrontPanel(console, b.bench);
  close(pty.master);
  pty.master = -1;
  alarm(30);  // a wait that never ends fails the test rather than hanging it
  try {
    b.bench.WaitService(1, -1);
    ADD_FAILURE() << "WaitService returned";
  } catch (const platform::ProgramEnded& end) {
    EXPECT_EQ(end.status, 3);
  }
  alarm(0);
}

TEST(TerminalConsole, ThePanelAloneTakesItsKeysDropsTheRestAndSaysWhenTooSmall) {
  Pty pty(25, 80);
  Wire wire(pty.master);
  {
    PanelBench b;
    TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
    sim::AttachFrontPanelAlone(console, b.bench);
    console.SetNote("k9xx-sim: serving gpib0 on 127.0.0.1:5025");
    // Centred, the note on the row under it.
    EXPECT_EQ(TerminalRow(2).find(L"K931 · GPIB address 1"), 17u);
    EXPECT_TRUE(RowHas(21, L"F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end"));
    EXPECT_EQ(TerminalRow(22).find(L"k9xx-sim: serving gpib0 on 127.0.0.1:5025"), 16u);
    b.bench.Deliver(1, "MESS 1:\"  READY\"");
    EXPECT_TRUE(RowHas(2 + 17, L"│  READY ")) << "redrawn as the instrument changes";

    // F2, a key nobody takes, F7 with nothing to switch, MENU OFF.
    pty.Type(
        "\x1bOQ"
        "x"
        "\x1b[18~");
    struct pollfd input = {console.InputDescriptor(), POLLIN, 0};
    ASSERT_EQ(poll(&input, 1, 5000), 1);
    EXPECT_TRUE(console.TakePanelKeys());
    b.bench.BusCall();
    EXPECT_EQ(b.scope->EventRegister(), 451);
    EXPECT_EQ(console.PollKey(), "");
    EXPECT_TRUE(RowHas(2, L"K931 · GPIB address 1")) << "still the panel";

    pty.Resize(19, 60);
    raise(SIGWINCH);
    EXPECT_TRUE(console.TakePanelKeys());
    EXPECT_EQ(TerminalRow(0).rfind(L"The terminal has 19 x 60 characters; 20 x 48 are needed.", 0), 0u);
    pty.Resize(20, 48);
    raise(SIGWINCH);
    EXPECT_TRUE(console.TakePanelKeys());
    EXPECT_TRUE(RowHas(0, L"K931 · GPIB address 1"));
  }
  pty.CloseSlave();
}

TEST(TerminalConsole, ThePanelAloneSaysWhenTheTerminalIsGone) {
  Pty pty;
  PanelBench b;
  TerminalConsole console(pty.slave, pty.slave, "xterm-256color", false);
  sim::AttachFrontPanelAlone(console, b.bench);
  EXPECT_TRUE(console.TakePanelKeys());
  close(pty.master);
  pty.master = -1;
  EXPECT_FALSE(console.TakePanelKeys());
  EXPECT_FALSE(console.TakePanelKeys());
}
