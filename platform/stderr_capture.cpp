/*
 * Points descriptor 2 at a temporary file for the object's life and reads that file back on
 * request. After construction saved_ and file_ are either both open or both -1, so either one
 * tells whether capture is on.
 */
#include "platform/stderr_capture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace platform {

StderrCapture::StderrCapture() {
  char name[] = "/tmp/k9stderr-XXXXXX";
  int file = mkstemp(name);
  if (file < 0) return;
  unlink(name);
  // Text still buffered belongs to the old destination and must go out before the switch.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  if (saved_ < 0 || dup2(file, STDERR_FILENO) < 0) {
    if (saved_ >= 0) close(saved_);
    saved_ = -1;
    close(file);
    return;
  }
  file_ = file;
}

StderrCapture::~StderrCapture() {
  if (saved_ < 0) return;
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
  close(file_);
}

std::vector<std::string> StderrCapture::Lines() const {
  std::vector<std::string> lines;
  if (file_ < 0) return lines;
  std::fflush(stderr);
  std::string text, line;
  char buffer[4096];
  // Descriptor 2 shares its file position with file_; pread with an offset of its own leaves that
  // position alone, so later writes still append.
  off_t at = 0;
  for (ssize_t n; (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<std::size_t>(n));
  for (char c : text) {
    if (c == '\n') {
      if (!line.empty()) lines.push_back(line);
      line.clear();
    } else if (c != '\r') {
      // Control bytes would move the terminal's cursor.
      line += static_cast<unsigned char>(c) < 32 ? ' ' : c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

std::string StderrCapture::LastLine() const {
  std::vector<std::string> lines = Lines();
  return lines.empty() ? "" : lines.back();
}

}  // namespace platform
