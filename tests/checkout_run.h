#pragma once
// Runs the real checkout program in this process on the simulated bench, as
// `k9xx-checkout --script FILE --trace FILE` would, and gives what it left:
// the exit status, the PC screen's transcript, the reason on standard error
// and the bus trace.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "temp_dir.h"

struct CheckoutRun {
  int status = -1;
  std::string transcript;
  std::string errors;
  // The trace's first record, which says what wrote it; then the driver calls.
  nlohmann::json start;
  std::vector<nlohmann::json> trace;

  // The texts of every ibwrt, in order.
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const auto& line : trace)
      if (line["call"] == "ibwrt") writes.push_back(line["data"].get<std::string>());
    return writes;
  }
  // The writes after the n-th (counted from 1) write equal to `marker`, up to
  // and not including the next one equal to `until` (or to the end).
  std::vector<std::string> WritesAfter(const std::string& marker, int n = 1, const std::string& until = "") const {
    std::vector<std::string> all = Writes(), part;
    std::size_t i = 0;
    for (int seen = 0; i < all.size() && seen < n; ++i)
      if (all[i] == marker) ++seen;
    for (; i < all.size() && (until.empty() || all[i] != until); ++i) part.push_back(all[i]);
    return part;
  }
  // Whether the oscilloscope rejected a command: a serial poll read its
  // status byte 97 or 113 (the same with a service request).
  bool CommandRejected() const {
    for (const auto& line : trace)
      if (line["call"] == "ibrsp" && (line["stb"] == 97 || line["stb"] == 113)) return true;
    return false;
  }
  // Virtual seconds at the last trace line.
  double EndTime() const { return trace.empty() ? 0 : trace.back()["t"].get<double>(); }
};

// The test process's own folder under /tmp, made at its first file and
// removed with all in it when the process ends: SQLite's -wal, -shm and lock
// files beside a record go with it.
inline const std::string& TestFolder() {
  static const TempDir folder;
  return folder.path;
}

// A new file in the test's folder holding `contents`; its path.
inline std::string TempFile(const std::string& contents) {
  std::string path = TestFolder() + "/file-XXXXXX";
  char* name = path.data();
  int fd = mkstemp(name);
  if (fd < 0) return "";
  std::FILE* f = fdopen(fd, "w");
  std::fputs(contents.c_str(), f);
  std::fclose(f);
  return name;
}

// Runs `main(argc, argv, out, err)` as `PROGRAM --script FILE --trace FILE
// ARGS...` with `scenario` as the file's text, and gathers what it left.
template <typename Main>
CheckoutRun RunScripted(const std::string& program, const std::string& scenario, std::vector<std::string> args,
                        Main main) {
  std::string script = TempFile(scenario);
  std::string trace_path = TempFile("");
  std::vector<std::string> words = {program, "--script", script, "--trace", trace_path};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);

  gpiblib::ResetLibrary();
  platform::ResetScreen();
  CheckoutRun run;
  std::ostringstream out, err;
  run.status = main(static_cast<int>(words.size()), argv.data(), out, err);
  run.transcript = out.str();
  run.errors += err.str();
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json record = nlohmann::json::parse(line);
    if (record["call"] == "start" && run.trace.empty() && run.start.is_null()) {
      run.start = record;
    } else {
      run.trace.push_back(record);
    }
  }
  std::remove(script.c_str());
  std::remove(trace_path.c_str());
  return run;
}

// `scenario` is the text of a scenario file; `args` more command-line words
// (--sim-model, --sim-fault, /sw).
inline CheckoutRun RunCheckout(const std::string& scenario, std::vector<std::string> args = {}) {
  return RunScripted("k9xx-checkout", scenario, std::move(args),
                     [](int argc, char** argv, std::ostream& out, std::ostream& err) {
                       app::ParsedOptions parsed = app::ParseOptions(argc, argv);
                       if (parsed.error) {
                         err << *parsed.error;
                         return 2;
                       }
                       return app::Run(parsed.options, "k9xx-checkout", app::Checkout, out, err);
                     });
}
