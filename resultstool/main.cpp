/*
 * Runs the results program inside the platform's guard, handing it a version text made of release
 * and build.
 */
#include <iostream>

#include "platform/guarded_main.h"
#include "platform/version.h"
#include "resultstool/results_program.h"

int main(int argc, char** argv) {
  const std::string version = std::string(platform::kReleaseVersion) + " (build " + platform::kBuild + ")";
  return platform::GuardedMain(
      "k9xx-results", [&] { return resultstool::ResultsProgram(argc, argv, version); }, std::cerr);
}
