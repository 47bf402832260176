/*
 * Runs the results program on the command line, with a version text made from release and build,
 * inside GuardedMain.
 */
#include <iostream>

#include "app/checkout_state.h"
#include "platform/guarded_main.h"
#include "results/results_program.h"

int main(int argc, char** argv) {
  const std::string version = std::string(platform::kReleaseVersion) + " (build " + platform::kBuild + ")";
  return platform::GuardedMain(
      "k9xx-results", [&] { return results::ResultsProgram(argc, argv, version); }, std::cerr);
}
