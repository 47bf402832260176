#pragma once
// The one way the programs open a file that an option names (a scenario, a
// trace, gpib.conf, a spool, a database): only what that option may be, a
// regular file or, where the text is read as it comes, a pipe; never a
// directory or a device, whose reading may never end (/dev/zero) or may do
// something. What is read whole is read up to its limits and no further.
// The messages are the same for every program and option:
//   PATH: is a directory, not a WHAT
//   PATH: is a device, not a WHAT
//   PATH: is a pipe, not a WHAT (it is read more than once: give a file)
//   PATH: cannot be read: REASON
//   PATH:LINE: the line is longer than N bytes
//   PATH:LINE: the file is longer than N MiB
#include <cstddef>
#include <stdexcept>
#include <string>

#include "platform/problem.h"

namespace platform {

class InputFileError : public Problem {
 public:
  using Problem::Problem;
};

struct InputKind {
  // "scenario file": the thing the option names, in messages.
  const char* what;
  // A pipe may give it (it is read once, from start to end).
  bool pipe = false;
  // Read whole: the file's limit; a line's limit (0: none).
  std::size_t max_bytes = 0;
  std::size_t max_line = 0;
};

// Whether `path` exists; throws InputFileError when it is something that
// `kind` may not be. For a file that another opens (SQLite, the driver's
// library).
bool CheckInputFile(const std::string& path, const InputKind& kind);

// The whole text of `path`, read no further than the limits of `kind`;
// throws InputFileError as above.
std::string ReadInputFile(const std::string& path, const InputKind& kind);

}  // namespace platform
