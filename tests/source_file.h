#pragma once
// The text of a file of the source tree, for the tests that read scenario
// files and fixtures; a missing file fails the test that asked for it.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// `path` relative to the source tree: "tests/sim/scenarios/calibrator_pass.txt".
inline std::string SourceFile(const std::string& path) {
  std::ifstream in(std::string(K9_SOURCE_DIR) + "/" + path);
  if (!in) ADD_FAILURE() << "cannot read " << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}
