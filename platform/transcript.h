#pragma once
// The text of a run as a person would read it off the screen, line by line,
// as UTF-8: writes that move the cursor back overwrite what stands there, and
// placing the cursor starts a new output line.
#include <ostream>
#include <string>
#include <string_view>

namespace platform {

class Transcript {
 public:
  explicit Transcript(std::ostream& out) : out_(out) {}
  ~Transcript() { Break(); }
  void Feed(std::string_view cp437);
  // Ends the current output line, if anything stands on it.
  void Break();

 private:
  void EndLine();

  std::ostream& out_;
  std::string line_;  // code page 437
  std::size_t column_ = 0;
};

}  // namespace platform
