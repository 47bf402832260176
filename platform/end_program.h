#pragma once
// Ending the program. EndProgram unwinds to the entry point, which restores
// the terminal, closes the trace and exits with the status.
#include <string>

namespace platform {

struct ProgramEnded {
  int status = 0;
  // One line for standard error; empty for a normal end.
  std::string reason;
};

[[noreturn]] void EndProgram(int status = 0, const std::string& reason = "");

}  // namespace platform
