#include "platform/option_error.h"

#include <getopt.h>

namespace platform {

std::string OptionError(int c, int argc, char** argv, const ::option* options) {
  // An unknown letter of a short option need not end its word, so optind
  // may not have passed that word yet: name the letter.
  std::string arg = c == '?' && optopt > 0 && optopt < 128 ? std::string("-") + static_cast<char>(optopt)
                    : optind - 1 < argc && optind > 0      ? argv[optind - 1]
                                                           : "";
  if (c == ':') return "option " + arg + " needs a value";
  // getopt_long takes any unambiguous beginning of a long option; one that
  // begins several is reported here with them.
  if (arg.rfind("--", 0) == 0) {
    const std::string given = arg.substr(2, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - 2);
    std::string candidates;
    int count = 0;
    for (const ::option* o = options; o->name; ++o) {
      if (!given.empty() && std::string(o->name).rfind(given, 0) == 0) {
        candidates += std::string(count++ ? ", --" : "--") + o->name;
      }
    }
    if (count > 1) return "option " + arg + " is ambiguous (" + candidates + ")";
  }
  return "unknown option " + arg;
}

}  // namespace platform
