#pragma once
// Runs gpibtool in this process on the simulated bench, as
// `gpibtool --script FILE --trace FILE ARGS...` would.
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/tool_commands.h"
#include "checkout_run.h"

// `scenario` is the text of a scenario file; `args` the command and the
// further words. The transcript holds the PC screen and then what the
// command prints on standard output.
inline CheckoutRun RunTool(const std::string& scenario, std::vector<std::string> args) {
  std::string script = TempFile(scenario);
  std::string trace_path = TempFile("");
  std::vector<std::string> words = {"gpibtool", "--script", script, "--trace", trace_path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  gpiblib::ResetLibrary();
  platform::ResetScreen();
  CheckoutRun run;
  std::ostringstream out, err;
  run.status = app::ToolMain(static_cast<int>(words.size()), argv.data(), out, err);
  run.transcript = out.str();
  run.errors = err.str();
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) run.trace.push_back(nlohmann::json::parse(line));
  std::remove(script.c_str());
  std::remove(trace_path.c_str());
  return run;
}
