// What keeping the record costs a whole scripted checkout
// (bench/full_checkout.scn): the median wall time with --results against
// the median without, as a ratio and as the time it adds, on the file
// system of the folder given (default /tmp), which it names. Then what one
// commit costs there under each of SQLite's `synchronous` settings in WAL
// mode, times the commits a checkout makes, for the choice between them.
// Fails when the record adds 20 ms or more.
// usage: bench_recording_cost [FOLDER]
#include <sqlite3.h>
#include <sys/vfs.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::string FileSystemOf(const std::string& folder) {
  struct statfs fs {};
  if (statfs(folder.c_str(), &fs) != 0) return "unknown";
  switch (static_cast<unsigned long>(fs.f_type)) {
    case 0xEF53: return "ext4 (ext2/ext3/ext4)";
    case 0x58465342: return "xfs";
    case 0x9123683E: return "btrfs";
    case 0x01021994: return "tmpfs (memory: no disk behind it)";
    case 0x794C7630: return "overlayfs";
    case 0x6969: return "nfs";
    case 0x2FC12FC1: return "zfs";
    default: {
      char hex[32];
      std::snprintf(hex, sizeof hex, "type 0x%lx", static_cast<unsigned long>(fs.f_type));
      return hex;
    }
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
    commits = (2 * runs + 3 * Count(db, "SELECT count(*) FROM attempts") +
               Count(db, "SELECT count(*) FROM measurements")) /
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
    sqlite3_exec(db, "BEGIN IMMEDIATE; INSERT INTO t VALUES (1, 'a measurement'); COMMIT", nullptr, nullptr,
                 nullptr);
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  sqlite3_close(db);
  return Median(times);
}

}  // namespace

int main(int argc, char** argv) {
  std::string pattern = std::string(argc > 1 ? argv[1] : "/tmp") + "/k9bench-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (!mkdtemp(name.data())) {
    std::perror(pattern.c_str());
    return 1;
  }
  const char* folder = name.data();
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
  std::printf("   file system of %s: %s\n", argc > 1 ? argv[1] : "/tmp", FileSystemOf(folder).c_str());
  std::printf(
      "   whole checkout with --results: %.1f ms against %.1f ms without (ratio %.2f, %.1f ms added; "
      "goal < 20 ms) %s\n",
      b * 1e3, a * 1e3, b / a, (b - a) * 1e3, met ? "met" : "MISSED");
  // What each setting keeps: OFF and NORMAL keep every commit through a
  // killed program; NORMAL may lose the last commits to a system crash or
  // a power cut (never corrupting the file); FULL keeps them through both.
  for (const char* synchronous : {"OFF", "NORMAL", "FULL"}) {
    const double commit = CommitSeconds(folder, synchronous);
    std::printf("   synchronous=%-6s in WAL mode: %7.1f us a commit, %lld commits a checkout: %6.1f ms\n",
                synchronous, commit * 1e6, commits, commit * static_cast<double>(commits) * 1e3);
  }
  std::system(("rm -rf '" + std::string(folder) + "'").c_str());
  return met ? 0 : 1;
}
