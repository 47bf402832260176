#pragma once
#include <functional>
#include <iostream>
#include <string>

#include "app/options.h"

namespace app {

// The exit status of a run whose trace could not be written to its end.
inline constexpr int kTraceIncomplete = 5;

// Sets up the bus, the console and the clock as the options say, runs `body`
// (the program's own work, which ends through platform::EndProgram or by
// returning, status 0) and gives the program's exit status. A scripted run's
// PC screen goes to `out`; problems with the options' files and the reason
// of an end go to `err`, problems with the options with status 2; a trace
// that could not be written to its end is told there too, with status
// kTraceIncomplete.
int Run(const Options& options, const std::string& program, const std::function<void()>& body,
        std::ostream& out = std::cout, std::ostream& err = std::cerr);

// The bus that the last Run opened, as its trace names it: "sim", "native"
// and the library, or the vxi11:// address.
const std::string& RunBusName();

}  // namespace app
