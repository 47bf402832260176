#pragma once
// What a program tells its user about a command line that getopt_long
// did not take.
#include <string>

struct option;  // getopt_long's

namespace platform {

// For getopt_long's `c` (':' or '?') and the word before optind: a missing
// value, an unknown option, or an abbreviation that begins several of
// `options`, named with them.
std::string OptionError(int c, int argc, char** argv, const ::option* options);

}  // namespace platform
