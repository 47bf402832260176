// The real program on the interactive simulated bench, in a real terminal
// (tmux), used as a person would: reading the oscilloscope's panel, pressing
// its bezel buttons with F1 to F6. The time limits only keep a broken run
// from hanging the suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "checkout_run.h"

namespace {

std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command; its standard output, and its exit status in `status`.
std::string Shell(const std::string& command, int* status = nullptr) {
  std::string out;
  std::FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  int rc = pclose(pipe);
  if (status) *status = rc;
  return out;
}

// The program in a detached tmux session of a fixed size, on a server of
// its own; a shell line after it tells how it ended.
class Terminal {
 public:
  Terminal(int columns, int rows, const std::string& program_arguments) {
    static std::atomic<int> count{0};
    socket_ = "k9e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
    trace_ = "/tmp/" + socket_ + ".jsonl";
    // The shell outlives a Ctrl+C (a trap, not an ignored signal, which the
    // program would inherit) to tell how the program ended.
    std::string run = "trap : INT; " + std::string(K9_PROGRAM) + " --trace " + trace_ + " " + program_arguments +
                      "; echo \"exit status $?\"; stty -a; exec sleep 600";
    int status = -1;
    Shell("env -u TMUX LC_ALL=C.UTF-8 tmux -u -L " + socket_ + " -f /dev/null new-session -d -s k9 -x " +
              std::to_string(columns) + " -y " + std::to_string(rows) + " " + Quoted("sh -c " + Quoted(run)),
          &status);
    started_ = status == 0;
  }
  ~Terminal() {
    Shell("tmux -L " + socket_ + " kill-server");
    std::remove(trace_.c_str());
  }
  bool Started() const { return started_; }

  std::string Screen() const { return Shell("tmux -L " + socket_ + " capture-pane -p -t k9"); }
  void Keys(const std::string& keys) const { Shell("tmux -L " + socket_ + " send-keys -t k9 " + keys); }
  std::string Format(const std::string& format) const {
    return Shell("tmux -L " + socket_ + " display-message -p -t k9 " + Quoted(format));
  }

  // Polls the screen until it shows every one of `texts`; false (and the
  // last screen in `shown`) when it does not within the safety limit.
  bool Shows(const std::vector<std::string>& texts, std::string* shown = nullptr) const {
    std::string screen;
    for (auto end = std::chrono::steady_clock::now() + kLimit; std::chrono::steady_clock::now() < end;) {
      screen = Screen();
      bool all = true;
      for (const std::string& text : texts) all = all && screen.find(text) != std::string::npos;
      if (all) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (shown) *shown = screen;
    return false;
  }

  // Presses a panel key once the program waits for a bezel press: the bus
  // trace then ends with the serial poll that precedes its wait, and holds
  // one finished wait for each press made before (a press before that poll
  // would be polled away as an old request).
  bool PressWhenWaiting(const std::string& key) {
    for (auto end = std::chrono::steady_clock::now() + kLimit; std::chrono::steady_clock::now() < end;) {
      std::ifstream in(trace_);
      int waits = 0;
      std::string call;
      for (std::string line; std::getline(in, line);) {
        auto record = nlohmann::json::parse(line, nullptr, false);
        if (record.is_discarded()) continue;  // a line still being written
        call = record.value("call", "");
        if (call == "ibwait") ++waits;
      }
      if (call == "ibrsp" && waits == presses_) {
        Keys(key);
        ++presses_;
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  static constexpr auto kLimit = std::chrono::seconds(30);
  std::string socket_;
  std::string trace_;
  bool started_ = false;
  int presses_ = 0;
};

#define START_TERMINAL(t)                                                  \
  if (!(t).Started()) GTEST_SKIP() << "tmux cannot start a session here"

#define EXPECT_SHOWS(t, ...)                                               \
  do {                                                                     \
    std::string shown_;                                                    \
    EXPECT_TRUE((t).Shows({__VA_ARGS__}, &shown_)) << "the screen:\n" << shown_; \
  } while (0)

#define PRESS(t, key) ASSERT_TRUE((t).PressWhenWaiting(key)) << "no bezel wait for " key << "\n" << (t).Screen()

// The row of the screen that holds `text`, and its column in characters.
std::pair<int, int> Where(const std::string& screen, const std::string& text) {
  std::istringstream rows(screen);
  int row = 0;
  for (std::string line; std::getline(rows, line); ++row) {
    std::size_t at = line.find(text);
    if (at == std::string::npos) continue;
    int column = 0;
    for (std::size_t i = 0; i < at; ++i) column += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    return {row, column};
  }
  return {-1, -1};
}

}  // namespace

TEST(InteractivePanel, StartUpAPageTurnAndQuit) {
  Terminal t(128, 30, "--sim");
  START_TERMINAL(t);
  // The banner on the PC's screen, then the title and page 1 on the panel.
  EXPECT_SHOWS(t, "*** K9XX DSO CHECKOUT - VERSION 1.33 - DEC 99/QZ ***");
  EXPECT_SHOWS(t, "K935B · GPIB address 1", "SIMULATED", "*** K9XX DSO CHECKOUT ***",
               "│  ATTEN   POS     SAMPL   PAGE    QUIT  │ MENU", "│  COMP   EFFECT   SKEW    TWO           │ OFF",
               "└──[F1]────[F2]────[F3]────[F4]────[F5]──┘ [F6]", "F1-F5 bezel buttons · F6 MENU OFF · Ctrl+C end");
  std::string screen = t.Screen();
  // Side by side: the panel right of the PC's 80 columns; the start-up's
  // bell lights the lamp over the frame.
  auto [label_row, label_column] = Where(screen, "│  ATTEN");
  EXPECT_EQ(label_column, 80);
  EXPECT_EQ(Where(screen, "♪BELL").first, label_row - 15);

  PRESS(t, "F4");  // PAGE TWO
  EXPECT_SHOWS(t, "│  CCD     VERT    CMRR    PAGE    PAGE  │", "│  LIN     ACC             THREE   ONE   │");
  EXPECT_EQ(t.Screen().find("BELL"), std::string::npos) << "the press put the lamp out";
  PRESS(t, "F5");  // PAGE ONE
  EXPECT_SHOWS(t, "│  ATTEN   POS     SAMPL   PAGE    QUIT  │");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
}

TEST(InteractivePanel, TheCalibratorCheckToItsResultScreen) {
  std::ifstream file(std::string(K9_SOURCE_DIR) + "/tests/sim/scenarios/calibrator_pass.txt");
  std::stringstream scenario;
  scenario << file.rdbuf();
  CheckoutRun scripted = RunCheckout(scenario.str());
  bool built = false;
  for (const std::string& w : scripted.Writes()) built = built || w.find("CALIBRATOR SIGNAL CHECK") != std::string::npos;
  if (!built) GTEST_SKIP() << "CalibratorCheck is not in this build yet";

  Terminal t(128, 30, "--sim --sim-model K933S");
  START_TERMINAL(t);
  EXPECT_SHOWS(t, "K933S · GPIB address 1");
  PRESS(t, "F4");  // PAGE TWO
  PRESS(t, "F4");  // PAGE THREE
  EXPECT_SHOWS(t, "│ BAND-   TIMING   CALI-   PAGE    PAGE  │", "│ WIDTH            BRATOR  FOUR    TWO   │");
  PRESS(t, "F3");  // CALI-BRATOR
  EXPECT_SHOWS(t, "    *** CALIBRATOR SIGNAL CHECK ***");
  EXPECT_SHOWS(t, "│CONNECT AC 740, 200mV STANDARD AMPLITUDE│", "│TO CH1 ", "    PRESS ANY BEZEL BUTTON WHEN READY");
  PRESS(t, "F1");
  // The bar grows in real time while the instrument averages.
  EXPECT_SHOWS(t, "            PLEASE WAIT     █");
  EXPECT_SHOWS(t, "            PLEASE WAIT █   █");
  EXPECT_SHOWS(t, "CONNECT THE CALIBRATOR SIGNAL TO CH1", "VIA A X1 PROBE OR APPROPRIATE ADAPTER");
  PRESS(t, "F2");
  EXPECT_SHOWS(t, "│         calbrator signal  PASS", "         CALCULATED: ", "         LIMIT: 396.0 - 404.0 mV",
               "  PRESS ANY BEZEL BUTTON FOR MAIN MENU");
  std::string screen = t.Screen();
  // A healthy calibrator, in the instrument's unit code for millivolts.
  std::string value = screen.substr(screen.find("CALCULATED: ") + 12, 7);
  EXPECT_EQ(value.substr(5), "mV");
  EXPECT_NEAR(std::stod(value), 399.9, 0.31) << value;
  PRESS(t, "F3");  // back to the menu, on page 3
  EXPECT_SHOWS(t, "*** K9XX DSO CHECKOUT ***", "│ BAND-   TIMING   CALI-   PAGE    PAGE  │");
  PRESS(t, "F5");
  PRESS(t, "F5");
  PRESS(t, "F5");  // QUIT
  EXPECT_SHOWS(t, "exit status 0");
}

TEST(InteractivePanel, CtrlCEndsTheRunAndLeavesASaneTerminal) {
  Terminal t(80, 25, "--sim");
  START_TERMINAL(t);
  // Room for one view: the panel comes up at the first bezel wait.
  EXPECT_SHOWS(t, "F1-F5 bezel · F6 MENU OFF · F7 PC · Ctrl+C end", "│  ATTEN   POS");
  t.Keys("C-c");
  EXPECT_SHOWS(t, "exit status 130");
  std::string screen = t.Screen();
  EXPECT_EQ(screen.find("ATTEN"), std::string::npos) << "the program's screen is gone";
  // stty -a names each mode as a word, "-" before one that is off.
  for (const std::string mode : {"icanon", "echo", "isig", "icrnl", "opost"}) {
    EXPECT_TRUE(std::regex_search(screen, std::regex("(^|\\s)" + mode + "(\\s|$)"))) << mode << " is off:\n" << screen;
  }
  EXPECT_EQ(t.Format("#{alternate_on} #{cursor_flag}"), "0 1\n") << "alternate screen left, cursor shown";
}
