#pragma once
#include <string>

#include "app/options.h"

namespace app {

// Sets up the bus, the console and the clock as the options say, runs the
// checkout and gives the program's exit status. Problems with the options'
// files go to standard error with status 2.
int Run(const Options& options, const std::string& program);

}  // namespace app
