#include "platform/driver_call.h"

#include <errno.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <iterator>

#include "platform/terminal_console.h"

namespace platform {

namespace {

constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGABRT, SIGFPE};

// Prepared outside the handler, which may not allocate.
char library_name[256] = "the GPIB library";
volatile const char* current_call = nullptr;
volatile int captured = -1;
volatile int real_stderr = STDERR_FILENO;
struct sigaction previous[std::size(kCrashSignals)];
bool installed = false;
CallStartHook call_start = nullptr;

void Put(int fd, const char* text, std::size_t length) {
  while (length > 0) {
    ssize_t n = write(fd, text, length);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text += n;
    length -= static_cast<std::size_t>(n);
  }
}

void Put(int fd, const char* text) { Put(fd, text, std::strlen(text)); }

const char* SignalText(int sig) {
  switch (sig) {
    case SIGSEGV:
      return "SIGSEGV (invalid memory reference)";
    case SIGBUS:
      return "SIGBUS (bus error)";
    case SIGABRT:
      return "SIGABRT (aborted)";
    case SIGFPE:
      return "SIGFPE (arithmetic fault)";
  }
  return "a signal";
}

// The captured lines as the program repeats them after its end, each one
// "PROGRAM: the GPIB library said: LINE"; control bytes become spaces.
void PutCapturedLines(const char* program) {
  if (captured < 0) return;
  char line[1024];
  std::size_t length = 0;
  char buffer[4096];
  off_t at = 0;
  auto flush = [&] {
    if (length == 0) return;
    Put(real_stderr, program);
    Put(real_stderr, ": the GPIB library said: ");
    Put(real_stderr, line, length);
    Put(real_stderr, "\n");
    length = 0;
  };
  for (ssize_t n; (n = pread(captured, buffer, sizeof buffer, at)) > 0; at += n) {
    for (ssize_t i = 0; i < n; ++i) {
      char c = buffer[i];
      if (c == '\n') {
        flush();
      } else if (c != '\r' && length < sizeof line) {
        line[length++] = static_cast<unsigned char>(c) < 32 ? ' ' : c;
      }
    }
  }
  flush();
}

void OnCrash(int sig) {
  const char* call = const_cast<const char*>(current_call);
  if (call) {
    GiveTerminalBackFromSignal();
    const char* program = program_invocation_short_name;
    PutCapturedLines(program);
    Put(real_stderr, program);
    Put(real_stderr, ": ");
    Put(real_stderr, library_name);
    Put(real_stderr, " crashed in ");
    Put(real_stderr, call);
    Put(real_stderr, ": ");
    Put(real_stderr, SignalText(sig));
    Put(real_stderr, "\n");
  }
  // Outside the library the crash is ours: the handler that was there
  // before (the sanitizers', or none) sees it. Either way it goes on with
  // the signal, so the program ends with the signal's status.
  if (call) {
    signal(sig, SIG_DFL);
  } else {
    for (std::size_t i = 0; i < std::size(kCrashSignals); ++i)
      if (kCrashSignals[i] == sig) sigaction(sig, &previous[i], nullptr);
  }
  raise(sig);
}

}  // namespace

void ReportDriverCrashes(const std::string& library) {
  std::size_t n = std::min(library.size(), sizeof library_name - 24);
  std::memcpy(library_name, "the GPIB library ", 17);
  std::memcpy(library_name + 17, library.data(), n);
  library_name[17 + n] = '\0';
  if (installed) return;
  installed = true;
  struct sigaction crash = {};
  crash.sa_handler = OnCrash;
  sigemptyset(&crash.sa_mask);
  for (std::size_t i = 0; i < std::size(kCrashSignals); ++i) sigaction(kCrashSignals[i], &crash, &previous[i]);
}

DriverCall::DriverCall(const char* name) {
  if (call_start) call_start();
  current_call = name;
}

DriverCall::~DriverCall() { current_call = nullptr; }

void SetCrashOutput(int captured_fd, int stderr_fd) {
  captured = captured_fd;
  real_stderr = stderr_fd;
}

void SetCallStartHook(CallStartHook hook) { call_start = hook; }

}  // namespace platform
