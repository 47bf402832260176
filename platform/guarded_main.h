#pragma once
// The last handler of every program: an exception that nothing else caught
// (memory exhausted, a fault of our own) ends the program with a message
// and a status, instead of an abort and a core dump.
#include <functional>
#include <ostream>
#include <string>

namespace platform {

// The status of an end by an unexpected exception.
inline constexpr int kUnexpectedError = 1;

// Runs `main` and gives its status; an exception that escapes it is told on
// `err` as "PROGRAM: ..." and gives kUnexpectedError.
int GuardedMain(const std::string& program, const std::function<int()>& main, std::ostream& err);

}  // namespace platform
