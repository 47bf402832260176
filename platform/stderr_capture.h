#pragma once
// Standard error taken into a file of ours while the terminal is the
// screen. The system's GPIB library writes its own lines there ("libgpib:
// ibBoardOpen failed to open device file /dev/gpib0"), which would land over
// the full-screen display; taken, they can be shown tidily beside the
// library's report and again after the program ends, when standard error
// is given back.
#include <string>
#include <vector>

namespace platform {

class StderrCapture {
 public:
  // Standard error (descriptor 2) goes to an unnamed temporary file from
  // now on; when no such file can be had, nothing is taken.
  StderrCapture();
  // Gives standard error back.
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Every line written so far, a last one without its line end included;
  // blank lines left out.
  std::vector<std::string> Lines() const;
  // The last of them; "" when there is none.
  std::string LastLine() const;

 private:
  int saved_ = -1;
  int file_ = -1;
};

}  // namespace platform
