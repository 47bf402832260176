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
#include <sqlite3.h>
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

long long Count(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  long long n = 0;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    n = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return n;
}

// The commits of one checkout, as the recorder makes them: the run and its
// end, three for each check (begun, verdict, ended), one each measurement.
long long CommitsOfOneRun(const std::string& db_path) {
  sqlite3* db = nullptr;
  long long commits = 0;
  if (sqlite3_open_v2(db_path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    const long long runs = std::max(1LL, Count(db, "SELECT count(*) FROM runs"));
    commits =
        (2 * runs + 3 * Count(db, "SELECT count(*) FROM attempts") + Count(db, "SELECT count(*) FROM measurements")) /
        runs;
  }
  sqlite3_close(db);
  return commits;
}

// The median time of one small committed insert in WAL mode.
double CommitSeconds(const std::string& folder, const char* synchronous) {
  const std::string path = folder + "/commit-" + synchronous + ".db";
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 0;
  const std::string setup = std::string("PRAGMA journal_mode = WAL; PRAGMA synchronous = ") + synchronous +
                            "; CREATE TABLE t (a INTEGER, b TEXT)";
  sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr);
  std::vector<double> times;
  for (int i = 0; i < 200; ++i) {
    auto start = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1, 'a measurement'); COMMIT", nullptr, nullptr, nullptr);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  sqlite3_close(db);
  return Median(times);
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
  const long long commits = CommitsOfOneRun(std::string(folder) + "/results.db");
  const double a = Median(without), b = Median(with);
  const bool met = b - a < 0.020;
  std::printf(
      "   whole checkout with --results: %.1f ms against %.1f ms without (ratio %.2f, %.1f ms added; "
      "goal < 20 ms) %s\n"
      "   on %s (%s): an fsync of 4 KiB takes %.2f ms there\n",
      b * 1e3, a * 1e3, b / a, (b - a) * 1e3, met ? "met" : "MISSED", folder, file_system.c_str(),
      fsync_seconds * 1e3);
  // What each setting keeps: OFF and NORMAL keep every commit through a
  // killed program; NORMAL may lose the last commits to a system crash or a
  // power cut (the file stays whole), OFF may damage the file then; FULL
  // keeps every commit through both, at an fsync a commit.
  for (const char* synchronous : {"OFF", "NORMAL", "FULL"}) {
    const double commit = CommitSeconds(folder, synchronous);
    std::printf("   synchronous=%-6s in WAL mode: %7.1f us a commit, %lld commits a checkout: %6.1f ms\n", synchronous,
                commit * 1e6, commits, commit * static_cast<double>(commits) * 1e3);
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return met ? 0 : 1;
}
