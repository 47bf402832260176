#pragma once
// A program in a real terminal (a detached tmux session on a tmux server of
// its own), read and typed at as a person would. The time limits only keep
// a broken run from hanging the suite.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "needed_program.h"

inline std::string Quoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs a shell command; its standard output, and its exit status in `status`.
inline std::string Shell(const std::string& command, int* status = nullptr) {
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
  // k9xx-checkout with `program_arguments`, tracing its bus calls.
  Terminal(int columns, int rows, const std::string& program_arguments) {
    Name();
    trace_ = "/tmp/" + socket_ + ".jsonl";
    Start(columns, rows, std::string(K9_PROGRAM) + " --trace " + trace_ + " " + program_arguments);
  }
  // Any shell command; `trace` is the bus trace that PressWhenWaiting reads
  // (of a program run elsewhere, such as a checkout against a gateway).
  Terminal(int columns, int rows, const std::string& command, const std::string& trace) {
    Name();
    trace_ = trace;
    Start(columns, rows, command);
  }
  ~Terminal() {
    Shell("tmux -L " + socket_ + " kill-server");
    std::remove(trace_.c_str());
  }
  bool Started() const { return started_; }

  std::string Screen() const { return Shell("tmux -L " + socket_ + " capture-pane -p -t k9"); }
  // The screen with its colours as escape sequences.
  std::string ColouredScreen() const { return Shell("tmux -L " + socket_ + " capture-pane -p -e -t k9"); }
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
  void Name() {
    static std::atomic<int> count{0};
    socket_ = "k9e2e-" + std::to_string(getpid()) + "-" + std::to_string(count++);
  }
  void Start(int columns, int rows, const std::string& command) {
    // The shell outlives a Ctrl+C (a trap, not an ignored signal, which the
    // program would inherit) to tell how the program ended.
    std::string run = "trap : INT; " + command + "; echo \"exit status $?\"; stty -a; exec sleep 600";
    int status = -1;
    // An interactive checkout keeps its record under XDG_DATA_HOME: the
    // tests' records stay in the build tree, out of the user's own.
    Shell("env -u TMUX LC_ALL=C.UTF-8 XDG_DATA_HOME=" + std::string(K9_BINARY_DIR) + "/test-data tmux -u -L " + socket_ + " -f /dev/null new-session -d -s k9 -x " +
              std::to_string(columns) + " -y " + std::to_string(rows) + " " + Quoted("sh -c " + Quoted(run)),
          &status);
    started_ = status == 0;
  }

  static constexpr auto kLimit = std::chrono::seconds(30);
  std::string socket_;
  std::string trace_;
  bool started_ = false;
  int presses_ = 0;
};

// Skips only where tmux is not installed; a tmux that cannot start its
// session fails the test.
#define START_TERMINAL(t)                                                                    \
  do {                                                                                       \
    if (!Installed("tmux")) GTEST_SKIP() << "tmux is not installed (make test installs it)"; \
    ASSERT_TRUE((t).Started()) << "tmux is installed but could not start a session";         \
  } while (0)

#define EXPECT_SHOWS(t, ...)                                                     \
  do {                                                                           \
    std::string shown_;                                                          \
    EXPECT_TRUE((t).Shows({__VA_ARGS__}, &shown_)) << "the screen:\n" << shown_; \
  } while (0)

#define PRESS(t, key) ASSERT_TRUE((t).PressWhenWaiting(key)) << "no bezel wait for " key << "\n" << (t).Screen()

// The row of the screen that holds `text`, and its column in characters.
inline std::pair<int, int> Where(const std::string& screen, const std::string& text) {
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
