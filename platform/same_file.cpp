/*
 * Compares what stat reports after following symbolic links; a path that cannot be examined gives
 * false.
 */
#include "platform/same_file.h"

#include <sys/stat.h>

namespace platform {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa {};
  struct stat sb {};
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

}  // namespace platform
