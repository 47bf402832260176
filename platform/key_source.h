#pragma once
// Where the keys of a virtual console come from: a scripted bench.
#include <string>

namespace platform {

class KeySource {
 public:
  virtual ~KeySource() = default;
  // A key already typed, "" when none; never waits.
  virtual std::string PollKey() = 0;
  // Waits up to `limit` seconds (limit < 0: no limit); "" when none came.
  virtual std::string WaitKey(double limit) = 0;
};

}  // namespace platform
