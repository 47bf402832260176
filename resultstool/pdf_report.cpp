/*
 * Prints a page by running Chromium as a child process. The page and a fresh browser profile go
 * into a temporary folder, the child is started with its streams closed off and waited for with a
 * time limit, and the folder is removed before the result is judged. Only a clean exit together
 * with a PDF that is not empty counts as printed; then the partial file is renamed to its final
 * name, and on failure it is deleted and PdfError thrown.
 */
#include "resultstool/pdf_report.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

extern char** environ;

namespace resultstool {

namespace {

// A page that does not print in this time will not print.
constexpr int kPrintMilliseconds = 60000;

std::string FindChromium() {
  // A browser named in the environment is taken as it is, without the test for an executable; a
  // wrong path shows when it is started.
  if (const char* named = std::getenv("K9XX_CHROMIUM"); named && *named) return named;
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  // The names are the outer loop, so chromium anywhere on PATH goes before chromium-browser in an
  // earlier directory.
  for (const char* name : {"chromium", "chromium-browser"}) {
    std::size_t start = 0;
    // The `<=` lets a trailing colon count: "/usr/bin:" gives "/usr/bin" and then an empty entry,
    // which stands for the current directory.
    while (start <= dirs.size()) {
      const std::size_t colon = dirs.find(':', start);
      const std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
      const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      if (colon == std::string::npos) break;
      start = colon + 1;
    }
  }
  return "";
}

// Waits for the child without spinning; kills it past the time limit.
int WaitFor(pid_t pid) {
  // The descriptor becomes readable when the child ends, which lets poll wait for it with a time
  // limit.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  if (fd >= 0) {
    pollfd p{fd, POLLIN, 0};
    // Zero from poll means the time ran out. The killed child has no normal exit, so PrintPdf
    // takes it as a failure.
    if (poll(&p, 1, kPrintMilliseconds) == 0) kill(pid, SIGKILL);
    close(fd);
  }
  int status = 0;
  // A signal may interrupt the wait, so it is repeated; the child must be collected here to get
  // its status and leave no zombie.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace

void PrintPdf(const std::string& html, const std::string& pdf_path) {
  const std::string chromium = FindChromium();
  if (chromium.empty())
    throw PdfError("a PDF is printed by Chromium, which is not installed (Debian's chromium package); "
                   "write the report as FILE.html and print it from a browser");
  // A writable array, because mkdtemp puts the real name in place of the X's.
  char folder[] = "/tmp/k9xx-report-XXXXXX";
  if (!mkdtemp(folder)) throw PdfError(std::string("cannot make a temporary folder: ") + std::strerror(errno));
  const std::string work = folder;
  const std::string page = work + "/report.html";
  {
    std::ofstream out(page, std::ios::binary);
    out << html;
    if (!out) {
      std::filesystem::remove_all(work);
      throw PdfError("cannot write the page to print in " + work);
    }
  }
  // The PDF is written beside its place and renamed when whole.
  const std::string partial = pdf_path + ".part";
  std::vector<std::string> words = {chromium,
                                    "--headless",
                                    "--disable-gpu",
                                    "--no-first-run",
                                    "--disable-background-networking",
                                    "--disable-component-update",
                                    "--disable-sync",
                                    "--user-data-dir=" + work + "/profile",
                                    "--no-pdf-header-footer",
                                    "--print-to-pdf=" + partial,
                                    "file://" + page};
  // Chromium refuses to start as root with its sandbox.
  if (geteuid() == 0) words.insert(words.begin() + 1, "--no-sandbox");
  std::vector<char*> argv;
  // These pointers lead into the strings of `words`, which must not change from here on; the
  // sandbox option is therefore inserted before.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t files;
  posix_spawn_file_actions_init(&files);
  // The browser's own messages would otherwise mix with this program's output.
  posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&files, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&files, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, chromium.c_str(), &files, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&files);
  const int status = spawned == 0 ? WaitFor(pid) : -1;
  std::filesystem::remove_all(work);
  struct stat st{};
  // The status is decoded only if the child was started, as the -1 above is no wait status.
  const bool printed = spawned == 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
                       stat(partial.c_str(), &st) == 0 && st.st_size > 0;
  if (!printed) {
    std::remove(partial.c_str());
    // posix_spawn returns its error number, so the reason comes from `spawned` and not from errno.
    throw PdfError(chromium + " did not print the report" + (spawned != 0 ? std::string(": ") + std::strerror(spawned) : ""));
  }
  if (std::rename(partial.c_str(), pdf_path.c_str()) != 0) {
    // Kept before the removal, which may change errno.
    const std::string reason = std::strerror(errno);
    std::remove(partial.c_str());
    throw PdfError("cannot write " + pdf_path + ": " + reason);
  }
}

}  // namespace resultstool
