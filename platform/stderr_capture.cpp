#include "platform/stderr_capture.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/driver_call.h"

namespace platform {

namespace {

StderrCapture* active = nullptr;

// A line as the library's perror writes it: "PREFIX: " and the text of an
// error number.
bool IsSystemReason(const std::string& line, std::string& reason) {
  std::size_t colon = line.find(": ");
  if (colon == std::string::npos) return false;
  reason = line.substr(colon + 2);
  for (int e = 1; e < 134; ++e)
    if (reason == std::strerror(e)) return true;
  return false;
}

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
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

}  // namespace

StderrCapture::StderrCapture() {
  char name[] = "/tmp/k9stderr-XXXXXX";
  int file = mkstemp(name);
  if (file < 0) return;
  unlink(name);
  std::fflush(stderr);
  std::fflush(stdout);
  saved_err_ = dup(STDERR_FILENO);
  saved_out_ = dup(STDOUT_FILENO);
  if (saved_err_ < 0 || saved_out_ < 0 || dup2(file, STDERR_FILENO) < 0 || dup2(file, STDOUT_FILENO) < 0) {
    if (saved_err_ >= 0) dup2(saved_err_, STDERR_FILENO), close(saved_err_);
    if (saved_out_ >= 0) dup2(saved_out_, STDOUT_FILENO), close(saved_out_);
    saved_err_ = saved_out_ = -1;
    close(file);
    return;
  }
  // A line of the library's on standard output reaches the file whole as
  // it is written, so that a crash right after it does not lose it.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  file_ = file;
  active = this;
  SetCallStartHook(&StderrCapture::CallStarts);
  SetCrashOutput(file_, saved_err_);
}

StderrCapture::~StderrCapture() {
  if (saved_err_ < 0) return;
  SetCrashOutput(-1, STDERR_FILENO);
  SetCallStartHook(nullptr);
  active = nullptr;
  std::fflush(stderr);
  std::fflush(stdout);
  dup2(saved_err_, STDERR_FILENO);
  dup2(saved_out_, STDOUT_FILENO);
  close(saved_err_);
  close(saved_out_);
  close(file_);
}

void StderrCapture::CallStarts() {
  if (!active) return;
  std::fflush(stderr);
  std::fflush(stdout);
  struct stat st {};
  if (fstat(active->file_, &st) != 0) return;
  long size = static_cast<long>(st.st_size);
  std::vector<long>& starts = active->call_starts_;
  // Only calls that wrote something begin a group worth keeping.
  if (!starts.empty() && starts.back() == size) return;
  starts.push_back(size);
}

std::string StderrCapture::Text() const {
  std::string text;
  if (file_ < 0) return text;
  std::fflush(stderr);
  std::fflush(stdout);
  char buffer[4096];
  off_t at = 0;
  for (ssize_t n; (n = pread(file_, buffer, sizeof buffer, at)) > 0; at += n)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

std::vector<std::string> StderrCapture::Lines() const { return SplitLines(Text()); }

std::string StderrCapture::CauseLine() const {
  const std::string text = Text();
  // The last group with a line in it, from where its call began (output
  // written before any call counts as a group from the start).
  std::vector<long> starts = {0};
  starts.insert(starts.end(), call_starts_.begin(), call_starts_.end());
  for (auto from = starts.rbegin(); from != starts.rend(); ++from) {
    if (*from >= static_cast<long>(text.size())) continue;
    std::vector<std::string> lines = SplitLines(text.substr(static_cast<std::size_t>(*from)));
    if (lines.empty()) continue;
    std::string reason;
    if (lines.size() > 1 && !IsSystemReason(lines[0], reason) && IsSystemReason(lines[1], reason))
      return lines[0] + ": " + reason;
    return lines[0];
  }
  return "";
}

}  // namespace platform
