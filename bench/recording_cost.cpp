// What keeping the record costs a whole scripted checkout
// (bench/full_checkout.scn): the median wall time with --results against
// the median without, as a ratio and as the time it adds. Fails when the
// record adds 20 ms or more. The figure depends on the disk under the
// database: the record commits each verdict (WAL, synchronous NORMAL: a
// commit writes without waiting for the disk), and closing the database
// checkpoints it with an fsync. So the file system and the time of one
// fsync there are printed with it. usage: bench_recording_cost [FOLDER]
// (the folder for the database, /tmp by default: the disk of a station's
// ~/.local/share is measured by naming a folder on it).
#include <fcntl.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/console.h"

namespace {

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// The median time of writing 4 KiB and an fsync, in a file in `folder`.
double FsyncSeconds(const std::string& folder) {
  const std::string path = folder + "/fsync-probe";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return -1;
  const std::string block(4096, 'x');
  std::vector<double> times;
  for (int i = 0; i < 20; ++i) {
    auto start = std::chrono::steady_clock::now();
    if (write(fd, block.data(), block.size()) < 0 || fsync(fd) != 0) break;
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  close(fd);
  unlink(path.c_str());
  return times.empty() ? -1 : Median(times);
}

// The file system's name as `stat -f` gives it, for the common ones.
std::string FileSystem(const std::string& folder) {
  struct statfs fs {};
  if (statfs(folder.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53:
      return "ext2/3/4";
    case 0x01021994:
      return "tmpfs";
    case 0x9123683E:
      return "btrfs";
    case 0x58465342:
      return "xfs";
    case 0x794C7630:
      return "overlayfs";
    default:
      return "type 0x" + std::to_string(static_cast<unsigned long>(fs.f_type));
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2) {
    std::fprintf(stderr, "usage: %s [FOLDER]\n", argv[0]);
    return 2;
  }
  std::string pattern = std::string(argc == 2 ? argv[1] : "/tmp") + "/k9bench-XXXXXX";
  char* folder = mkdtemp(pattern.data());
  if (!folder) {
    std::perror(pattern.c_str());
    return 1;
  }
  const double fsync_seconds = FsyncSeconds(folder);
  const std::string file_system = FileSystem(folder);
  app::Options options;
  options.bus = "sim";
  options.script = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";
  std::vector<double> without, with;
  // Alternating, so that both see the same machine; the record goes into
  // one database that grows as a station's does.
  for (int run = 0; run < 30; ++run) {
    const bool recording = run % 2 == 1;
    options.results = recording ? std::string(folder) + "/results.db" : "";
    gpiblib::ResetLibrary();
    platform::ResetScreen();
    std::ostringstream out, err;
    auto start = std::chrono::steady_clock::now();
    int status = app::Run(options, "k9xx-checkout", app::Checkout, out, err);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      std::fprintf(stderr, "the scripted checkout ended with status %d: %s", status, err.str().c_str());
      return 1;
    }
    (recording ? with : without).push_back(wall);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  const double a = Median(without), b = Median(with);
  std::printf(
      "   whole checkout with --results: %.1f ms against %.1f ms without (ratio %.2f, %.1f ms added; "
      "target < 20 ms)\n"
      "   on %s (%s): an fsync of 4 KiB takes %.2f ms there\n",
      b * 1e3, a * 1e3, b / a, (b - a) * 1e3, folder, file_system.c_str(), fsync_seconds * 1e3);
  return b - a < 0.020 ? 0 : 1;
}
