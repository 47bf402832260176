// Damaged results databases under k9xx-results' reading commands: each
// answers or fails with a documented status, never a crash or an exception
// that no caller catches.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fuzz/mutator.h"
#include "fuzz_harness.h"
#include "results/store.h"
#include "results_fixture.h"
#include "resultstool/results_program.h"

namespace {

// Builds one sound database of three runs through the store's own writing calls, then gives each
// seed a damaged copy of its bytes. The results program runs in-process on that copy, once for
// each of four reading commands, and a status outside 0 to 2 is reported to RunFuzz as the
// problem. Every input is written to the same path, so whatever an earlier one left beside it has
// to go first.
std::string DatabaseBytes(const TempDir& dir) {
  const std::string path = dir / "base.db";
  {
    // The inner scope destroys the store before the file is read back, so the bytes are not taken
    // from a database still open for writing.
    auto store = results::OpenStore(path);
    for (int i = 1; i <= 3; ++i) {
      results::Run run = SampleRun("3f2a0000-0000-4000-8000-00000000000" + std::to_string(i));
      results::Run begun = run;
      // The run is begun bare, with no attempts, no end and -1 as its exit status; the full run is
      // handed over only at EndRun.
      begun.attempts.clear();
      begun.ended.clear();
      begun.exit_status = -1;
      store->BeginRun(begun);
      for (const results::Attempt& attempt : run.attempts) {
        results::Attempt a = attempt;
        a.measurements.clear();
        store->BeginAttempt(run.id, a);
        for (const results::Measurement& m : attempt.measurements) store->AddMeasurement(run.id, a.seq, m);
        store->EndAttempt(run.id, a);
      }
      store->EndRun(run);
    }
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// Damage as a disk or a careless copy does it: bytes flipped anywhere,
// pages zeroed, the file cut.
std::string Damage(std::string bytes, unsigned seed) {
  Mutator m(seed);
  // One to six damages. A cut may leave nothing, and the loop then stops, as Between(0, -1) would
  // be an invalid range.
  for (int n = m.Between(1, 6); n > 0 && !bytes.empty(); --n) {
    const auto at = static_cast<std::size_t>(m.Between(0, static_cast<int>(bytes.size()) - 1));
    switch (m.Between(0, 4)) {
      case 0:
        bytes[at] = static_cast<char>(bytes[at] ^ (1 << m.Between(0, 7)));
        break;
      case 1:
        // The header's first hundred bytes: page size, counts, schema cookie.
        bytes[at % std::min<std::size_t>(bytes.size(), 100)] = static_cast<char>(m.Between(0, 255));
        break;
      case 2:
        // Zeroes up to 512 bytes, clipped at the end of the file: from 1000 in a file of 1200 only
        // 200 are cleared.
        std::fill_n(bytes.begin() + static_cast<long>(at), std::min<std::size_t>(bytes.size() - at, 512), '\0');
        break;
      case 3:
        // Cuts at the exact byte or, as often, at the multiple of 4096 below it: 10000 becomes
        // 8192, and anything under 4096 empties the file.
        bytes.resize(m.Chance(0.5) ? at : at / 4096 * 4096);
        break;
      default:
        bytes[at] = static_cast<char>(m.Between(0, 255));
        break;
    }
  }
  return bytes;
}

int Results(std::vector<std::string> words, std::string& err) {
  words.insert(words.begin(), "k9xx-results");
  std::vector<char*> argv;
  // argv points into the strings of words, so words must not grow or change from here on.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  std::ostringstream out, errors;
  int status = resultstool::ResultsProgram(static_cast<int>(words.size()), argv.data(), "test", out, errors);
  err = errors.str();
  return status;
}

TEST(FuzzDamagedDatabases, EveryReadingCommandEndsWithADocumentedStatus) {
  TempDir dir;
  static const std::string base = DatabaseBytes(dir);
  RunFuzz(
      {"database", ".db", 200}, [](unsigned seed) { return Damage(base, seed); },
      [&](const std::string& bytes) -> std::string {
        const std::string path = dir / "damaged.db";
        // SQLite would take a write-ahead log left by the previous input as belonging to the new
        // file, and a seed would no longer fail or pass on its own bytes.
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        // The temporary stream is closed at the end of this statement, so the bytes are on file
        // before a command opens it.
        std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
        const std::vector<std::vector<std::string>> commands = {
            {"list"}, {"show", "last"}, {"export", "--format", "json"}, {"report", "last", "-o", dir / "r.html"}};
        for (const auto& command : commands) {
          std::vector<std::string> words = {"--results", path};
          words.insert(words.end(), command.begin(), command.end());
          std::string err;
          int status = Results(words, err);
          if (status < 0 || status > 2) return command[0] + ": status " + std::to_string(status);
        }
        return "";
      });
}

}  // namespace
