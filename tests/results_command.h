#pragma once
// k9xx-results run in the test's process on a command line, with what it
// printed and its exit status.
#include <sstream>
#include <string>
#include <vector>

#include "resultstool/results_program.h"

struct ResultsOutput {
  int status;
  std::string out, err;
};

inline ResultsOutput Results(std::vector<std::string> words) {
  words.insert(words.begin(), "k9xx-results");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::ostringstream out, err;
  const int status =
      resultstool::ResultsProgram(static_cast<int>(words.size()), argv.data(), "VERSION 1.33 (DEC 99)", out, err);
  return {status, out.str(), err.str()};
}
