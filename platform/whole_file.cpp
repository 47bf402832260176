#include "platform/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

bool WriteAll(int fd, const std::string& content) {
  for (std::size_t at = 0; at < content.size();) {
    ssize_t n = write(fd, content.data() + at, content.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    at += static_cast<std::size_t>(n);
  }
  return true;
}

std::string Reason() { return std::strerror(errno); }

}  // namespace

std::optional<std::string> WriteWholeFile(const std::string& path, const std::string& content) {
  // A file-size limit then fails the write, and the temporary file goes,
  // instead of ending the program with the temporary file left behind.
  std::signal(SIGXFSZ, SIG_IGN);
  // Through a link, the file it names is replaced, not the link.
  std::string target = path;
  char resolved[PATH_MAX];
  struct stat st {};
  if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && realpath(path.c_str(), resolved)) target = resolved;
  const bool exists = stat(target.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) {
    int fd = open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) return Reason();
    bool written = WriteAll(fd, content);
    std::optional<std::string> failure = written ? std::nullopt : std::optional(Reason());
    if (close(fd) != 0 && !failure) failure = Reason();
    return failure;
  }
  const std::size_t slash = target.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  std::string temporary;
  int fd = -1;
  for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
    temporary = folder + "." + base + ".part" + std::to_string(getpid()) + "-" + std::to_string(attempt);
    // 0666 under the umask, as a file created in its place would be.
    fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) return Reason();
  }
  if (fd < 0) return Reason();
  std::optional<std::string> failure;
  if (exists && fchmod(fd, st.st_mode & 07777) != 0) failure = Reason();
  if (!failure && !WriteAll(fd, content)) failure = Reason();
  // A full disk may tell only when the data goes out.
  if (!failure && fsync(fd) != 0) failure = Reason();
  if (close(fd) != 0 && !failure) failure = Reason();
  if (!failure && rename(temporary.c_str(), target.c_str()) != 0) failure = Reason();
  if (failure) unlink(temporary.c_str());
  return failure;
}

}  // namespace platform
