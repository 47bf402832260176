#pragma once
// The system's GPIB library's output taken into a file of ours while the
// terminal is the screen. The library writes its own lines to standard
// error ("libgpib: ibBoardOpen failed to open device file /dev/gpib0") and
// a few to standard output ("init-string deprecated"), which would land over
// the full-screen display; taken, they can be shown tidily beside the
// library's report and again after the program ends, when both are given
// back. The terminal itself is drawn through descriptors of its own.
#include <string>
#include <vector>

namespace platform {

class StderrCapture {
 public:
  // Standard error and standard output (descriptors 2 and 1) go to one
  // unnamed temporary file from now on, in the order written; when no such
  // file can be had, nothing is taken.
  StderrCapture();
  // Gives both back.
  ~StderrCapture();
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Every line written so far, a last one without its line end included;
  // blank lines left out.
  std::vector<std::string> Lines() const;
  // The line that tells the cause of the last trouble: the first line that
  // the last driver call with any output wrote (the library says what
  // failed first, then the system's reason, then what that made fail), with
  // the system's reason joined when it follows ("libgpib: ibBoardOpen
  // failed to open device file /dev/gpib0: No such file or directory");
  // "" when there is none.
  std::string CauseLine() const;

 private:
  static void CallStarts();
  std::string Text() const;

  int saved_err_ = -1;
  int saved_out_ = -1;
  int file_ = -1;
  // Where each driver call's lines began.
  std::vector<long> call_starts_;
};

}  // namespace platform
