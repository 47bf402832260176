#include "platform/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "platform/visible_text.h"

namespace platform {

namespace {

// Paths are quoted whole: they are the user's own, but may hold anything.
constexpr std::size_t kPathLength = 4096;

std::string Shown(const std::string& path) { return VisibleText(path, kPathLength); }

std::optional<std::string> NotThe(const struct stat& st, const InputKind& kind) {
  const std::string what = kind.what;
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISFIFO(st.st_mode)) {
    if (kind.pipe) return std::nullopt;
    return "is a pipe, not a " + what + " (it is read more than once: give a file)";
  }
  if (S_ISDIR(st.st_mode)) return "is a directory, not a " + what;
  if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "is a device, not a " + what;
  return "is no regular file, not a " + what;
}

[[noreturn]] void Fail(const std::string& path, const std::string& why) {
  throw InputFileError(Shown(path) + ": " + why);
}

std::string CannotRead() { return std::string("cannot be read: ") + std::strerror(errno); }

// The first line that passes a limit: the same text and line as the
// scenario parser gives.
void CheckLimits(const std::string& path, const std::string& text, const InputKind& kind) {
  int line = 0;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = std::min(text.find('\n', start), text.size());
    ++line;
    auto at = [&] { return Shown(path) + ":" + std::to_string(line) + ": "; };
    if (kind.max_line && end - start > kind.max_line)
      throw InputFileError(at() + "the line is longer than " + std::to_string(kind.max_line) + " bytes");
    if (std::min(end + 1, text.size()) > kind.max_bytes)
      throw InputFileError(at() + "the file is longer than " + std::to_string(kind.max_bytes >> 20) + " MiB");
    start = end + 1;
  }
}

}  // namespace

bool CheckInputFile(const std::string& path, const InputKind& kind) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT || errno == ENOTDIR) return false;
    Fail(path, CannotRead());
  }
  if (auto why = NotThe(st, kind)) Fail(path, *why);
  return true;
}

std::string ReadInputFile(const std::string& path, const InputKind& kind) {
  // Looked at before it is opened: opening a device may already do something.
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) Fail(path, CannotRead());
  if (auto why = NotThe(st, kind)) Fail(path, *why);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) Fail(path, CannotRead());
  std::string text;
  std::optional<std::string> problem;
  // What was opened may not be what was looked at.
  if (fstat(fd, &st) != 0) {
    problem = CannotRead();
  } else {
    problem = NotThe(st, kind);
  }
  // Reading stops once a limit is passed: a pipe may never end.
  char buffer[1 << 16];
  std::size_t line_start = 0;
  while (!problem && text.size() <= kind.max_bytes && (!kind.max_line || text.size() - line_start <= kind.max_line)) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) problem = CannotRead();
    if (n <= 0) break;
    std::size_t last = std::string_view(buffer, static_cast<std::size_t>(n)).rfind('\n');
    if (last != std::string_view::npos) line_start = text.size() + last + 1;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  if (problem) Fail(path, *problem);
  CheckLimits(path, text, kind);
  return text;
}

}  // namespace platform
