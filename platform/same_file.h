#pragma once
// Whether two paths name one file (the same device and inode, whatever the
// links and spellings): an output that is one of the run's inputs, or its
// database, would be destroyed by being written.
#include <string>

namespace platform {

// False when either does not exist.
bool SameFile(const std::string& a, const std::string& b);

}  // namespace platform
