#pragma once
// gpibtool: the GPIB library's utilities for programmers on the command line.
#include <ostream>

namespace tools {

// The whole program: reads the command line, runs the command on the bus
// that the options choose and gives the exit status. The PC screen of a
// scripted run, the scan table and the result of an address change go to
// `out`; usage errors and the reason of an end go to `err`.
int ToolMain(int argc, char** argv, std::ostream& out, std::ostream& err);

}  // namespace tools
