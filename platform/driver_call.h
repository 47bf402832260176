#pragma once
// Calls into the system's GPIB library, which runs in our process: while one
// lasts, the library's own lines are one group (the capture of its output
// tells the group's first line as the cause), and a crash inside it (SIGSEGV,
// SIGBUS, SIGABRT, SIGFPE) is told before the program ends as the crash
// would have ended it: the terminal is given back, the library's captured
// lines and one line of reason go to standard error, from the signal
// handler itself.
#include <string>

namespace platform {

// Puts in the handlers of those signals, once; `library` names the library
// in the reason ("the GPIB library libgpib.so.0 crashed in ibfind: ...").
void ReportDriverCrashes(const std::string& library);

// One call into the library, by its name (a literal), for as long as it lives.
class DriverCall {
 public:
  explicit DriverCall(const char* name);
  ~DriverCall();
  DriverCall(const DriverCall&) = delete;
  DriverCall& operator=(const DriverCall&) = delete;
};

// Where the handler finds the library's captured lines (a file of them
// from its start, -1 for none) and where it writes (the real standard
// error); set by the capture while it lasts.
void SetCrashOutput(int captured_fd, int stderr_fd);

// Called as each call begins (by the capture, which marks where the call's
// lines begin); nullptr for none.
using CallStartHook = void (*)();
void SetCallStartHook(CallStartHook hook);

}  // namespace platform
