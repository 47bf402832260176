#pragma once
// Runs gpibtool in this process on the simulated bench, as
// `gpibtool --script FILE --trace FILE ARGS...` would.
#include <string>
#include <vector>

#include "checkout_run.h"
#include "tools/commands.h"

// `scenario` is the text of a scenario file; `args` the command and the
// further words. The transcript holds the PC screen and then what the
// command prints on standard output.
inline CheckoutRun RunTool(const std::string& scenario, std::vector<std::string> args) {
  return RunScripted("gpibtool", scenario, std::move(args), tools::ToolMain);
}
