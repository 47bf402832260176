#pragma once
// k9xx-results: the records of the station's checkouts, read and shown.
#include <iostream>
#include <string>

namespace resultstool {

// The whole program: parses the command line, opens the store and runs the
// command. 0: done; 1: the command failed (no such run, a file that cannot
// be written); 2: a usage error or a database that cannot be used.
// `version` is what --version shows.
int ResultsProgram(int argc, char** argv, const std::string& version, std::ostream& out = std::cout,
                   std::ostream& err = std::cerr);
std::string ResultsUsage();

}  // namespace resultstool
