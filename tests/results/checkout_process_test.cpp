// The built checkout's record when things go wrong around it: killed in the
// middle of a run, a disk that fills, databases it must refuse, and two
// programs writing one database at once.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "results/record_json.h"
#include "results/schema.h"
#include "results/spool.h"
#include "results/store.h"
#include "results_fixture.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the children
// inherit the test's environment.
extern char** environ;

namespace {

using ::testing::HasSubstr;

const std::string kCheckout = K9_PROGRAM;
const std::string kResults = K9_RESULTS_PROGRAM;
const std::string kWholeCheckout = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";

// A program started with its output and errors in files of `dir`.
struct Process {
  // Stays -1 when nothing was started, which Wait turns into a result of -1 instead of waiting for
  // some other child.
  pid_t pid = -1;
  std::string out, err;

  // Input comes from /dev/null, so a child cannot stop to read the terminal. The output files are
  // truncated, so a name can be used again once the earlier process has ended and its texts have
  // been read. `words` is a copy because argv needs pointers to writable characters.
  Process(const TempDir& dir, const std::string& name, std::vector<std::string> words)
      : out(dir / (name + ".out")), err(dir / (name + ".err")) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&files, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&files, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // No PATH search takes place, so the first word has to be a path. After a failure the value
    // left in pid is unspecified and is set back to -1.
    if (posix_spawn(&pid, argv[0], &files, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&files);
  }
  // The exit status, or 128 + the signal.
  int Wait() {
    // A child ended by SIGKILL, signal 9, gives 137. The child is reaped here, so a second call
    // returns -1.
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  std::string Errors() const { return Slurp(err); }
  std::string Output() const { return Slurp(out); }
};

results::Run OnlyRun(const std::string& db) {
  auto store = results::OpenStore(db, true);
  std::vector<std::string> ids = store->FindRuns("", 2);
  EXPECT_EQ(ids.size(), 1u);
  // With no run in the database the expectation above has already failed; the empty Run lets the
  // caller's own size checks stop it before it indexes an attempt.
  return ids.empty() ? results::Run{} : *store->LoadRun(ids.front());
}

std::size_t Measurements(const results::Run& run) {
  std::size_t n = 0;
  for (const results::Attempt& a : run.attempts) n += a.measurements.size();
  return n;
}

// The write that closes each setting of the vertical accuracy check, used to count how far the run
// has come.
const std::string kSettingDone = "CURS FUN:OFF;INTENSI REA:0;VMO CH2:OFF;ACQ MOD:NOR;MEN";

TEST(CheckoutProcess, KilledMidRunKeepsEveryMeasurementTakenBeforeTheKill) {
  TempDir dir;
  const std::string db = dir / "r.db", fifo = dir / "trace.fifo";
  // The pipe has to exist before the program starts, or the program could create an ordinary file
  // at that path. Opening either end waits for the other, so the program does not get past its
  // trace until the test is reading.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process checkout(dir, "checkout", {kCheckout, "--script", kWholeCheckout, "--trace", fifo, "--results", db});
  // The trace comes through a pipe kept small, so the program runs only a
  // little ahead of what is read here.
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETPIPE_SZ, 4096);
  std::FILE* trace = fdopen(fd, "r");
  std::vector<nlohmann::json> lines;
  int settings = 0;
  char buffer[1 << 16];
  // Half way through the vertical accuracy check's eleven settings.
  while (settings < 5 && std::fgets(buffer, sizeof buffer, trace)) {
    lines.push_back(nlohmann::json::parse(buffer));
    if (lines.back()["call"] == "ibwrt" && lines.back()["data"] == kSettingDone) ++settings;
  }
  // The program is killed and reaped before the read end is closed. Closing first could end it
  // with SIGPIPE or a write error instead. The assertion on the settings waits until after this,
  // so that a failure leaves no child running.
  kill(checkout.pid, SIGKILL);
  EXPECT_EQ(checkout.Wait(), 128 + SIGKILL);
  std::fclose(trace);
  ASSERT_EQ(settings, 5);

  results::Run run = OnlyRun(db);
  EXPECT_EQ(run.ended, "");
  EXPECT_TRUE(results::Interrupted(run));
  // Every check before it, whole; and at least the readings of the five
  // settings, each taken from a reply that the trace shows.
  ASSERT_GE(run.attempts.size(), 5u);
  const results::Attempt& vertical = run.attempts[4];
  EXPECT_EQ(vertical.procedure, "vertical-accuracy");
  EXPECT_EQ(vertical.ending, results::Ending::Open);
  EXPECT_EQ(run.attempts[1].measurements.size(), 2u);
  EXPECT_EQ(run.attempts[3].measurements.size(), 4u);
  std::vector<std::string> replies;
  // A reading is an ibrd right after the query for the displayed value. The list is not const, so
  // a missing key gives null and simply does not match.
  for (std::size_t i = 1; i < lines.size(); ++i)
    if (lines[i]["call"] == "ibrd" && lines[i - 1]["data"] == "MEN;CURS?DISP:VAL") {
      // The record keeps the reply without the instrument's line end.
      std::string reply = lines[i]["data"];
      // For a reply of nothing but line ends the search gives npos, and npos + 1 is 0, so the
      // result is empty.
      replies.push_back(reply.substr(0, reply.find_last_not_of("\r\n") + 1));
    }
  std::vector<std::string> recorded;
  for (const results::Measurement& m : vertical.measurements)
    if (m.name == "reading") recorded.push_back(m.reply);
  // The replies of the four readings before the linearity check's.
  ASSERT_GE(replies.size(), 14u);
  // Fourteen are the four of earlier checks and two channels for each of the five settings.
  replies.erase(replies.begin(), replies.begin() + 4);
  // More may be recorded than was read, since the program runs on for a moment until the kill
  // arrives; fewer would mean a lost reading.
  ASSERT_GE(recorded.size(), replies.size());
  for (std::size_t i = 0; i < replies.size(); ++i) EXPECT_EQ(recorded[i], replies[i]) << i;

  Process list(dir, "list", {kResults, "--results", db, "list"});
  EXPECT_EQ(list.Wait(), 0);
  EXPECT_THAT(list.Output(), HasSubstr("PASS, interrupted (simulated)"));
}

// Killed while the oscilloscope shows a check's verdict, before the
// operator leaves its screen: the record has the verdict already.
TEST(CheckoutProcess, AVerdictOnTheScreenIsInTheRecord) {
  TempDir dir;
  const std::string db = dir / "r.db", fifo = dir / "trace.fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Process checkout(dir, "checkout", {kCheckout, "--script", kWholeCheckout, "--trace", fifo, "--results", db});
  int fd = open(fifo.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fcntl(fd, F_SETPIPE_SZ, 4096);
  std::FILE* trace = fdopen(fd, "r");
  char buffer[1 << 16];
  int shown = 0;
  while (shown == 0 && std::fgets(buffer, sizeof buffer, trace)) {
    nlohmann::json line = nlohmann::json::parse(buffer);
    if (line["call"] == "ibwrt" && line["data"].get<std::string>().find("PASS") != std::string::npos) ++shown;
  }
  kill(checkout.pid, SIGKILL);
  EXPECT_EQ(checkout.Wait(), 128 + SIGKILL);
  std::fclose(trace);
  ASSERT_EQ(shown, 1);
  const results::Run run = OnlyRun(db);
  ASSERT_FALSE(run.attempts.empty());
  // The first check with a verdict of its own is the second one.
  ASSERT_GE(run.attempts.size(), 2u);
  EXPECT_EQ(run.attempts[1].verdict, results::Verdict::Pass) << run.attempts[1].procedure;
  EXPECT_EQ(run.verdict, results::Verdict::Pass);
}

TEST(CheckoutProcess, AFullDiskSendsTheRecordIntoTheSpoolAndTheImportRecoversIt) {
  TempDir dir;
  // The same run with room enough, to compare.
  Process whole(dir, "whole", {kCheckout, "--script", kWholeCheckout, "--results", dir / "whole.db"});
  ASSERT_EQ(whole.Wait(), 0) << whole.Errors();
  const results::Run expected = OnlyRun(dir / "whole.db");

  // Files of at most 96 KiB: the database's log outgrows it mid-run, the
  // spool of the run does not.
  const std::string db = dir / "full.db";
  // The limit is 96 x 1024 bytes for each file. A write beyond it raises SIGXFSZ, which ends a
  // process by default, so the exit status 0 asked for below also means that the program survives
  // the signal.
  Process full(dir, "full",
               {"/usr/bin/prlimit", "--fsize=98304", kCheckout, "--script", kWholeCheckout, "--results", db});
  ASSERT_EQ(full.Wait(), 0) << full.Errors();
  const std::string errors = full.Errors();
  EXPECT_THAT(errors, HasSubstr("the record could not be written"));
  const std::size_t at = errors.find("k9xx-results import ");
  ASSERT_NE(at, std::string::npos) << errors;
  // The command shown to the operator is 20 characters long up to the path, and the path runs to
  // the end of the line. The next check wants the spool beside the database, under its name and a
  // dot.
  const std::string spool = errors.substr(at + 20, errors.find('\n', at) - at - 20);
  EXPECT_EQ(spool.rfind(db + ".", 0), 0u) << spool;
  // Proves that measurements are really missing before the import, or the recovery below would
  // show nothing.
  EXPECT_LT(Measurements(OnlyRun(db)), Measurements(expected));

  // The second import has to succeed and add nothing: one run, with the same number of attempts
  // and measurements, is expected afterwards.
  for (int twice = 0; twice < 2; ++twice) {
    Process import(dir, "import", {kResults, "--results", db, "import", spool});
    EXPECT_EQ(import.Wait(), 0) << import.Errors();
  }
  const results::Run recovered = OnlyRun(db);
  EXPECT_EQ(recovered.exit_status, 0);
  EXPECT_EQ(recovered.end_reason, "quit");
  ASSERT_EQ(recovered.attempts.size(), expected.attempts.size());
  for (std::size_t i = 0; i < expected.attempts.size(); ++i) {
    // Only results are compared, as times and identifiers may differ between two runs.
    const results::Attempt &a = recovered.attempts[i], &e = expected.attempts[i];
    EXPECT_EQ(a.ending, e.ending);
    EXPECT_EQ(a.verdict, e.verdict);
    ASSERT_EQ(a.measurements.size(), e.measurements.size()) << a.procedure;
    for (std::size_t j = 0; j < e.measurements.size(); ++j) {
      EXPECT_EQ(a.measurements[j].shown, e.measurements[j].shown);
      EXPECT_EQ(a.measurements[j].value, e.measurements[j].value);
      EXPECT_EQ(a.measurements[j].verdict, e.measurements[j].verdict);
    }
  }
}

// A database on a small file system that fills mid-run: the spool beside
// it opens but takes no writes, so the run goes to the next place that
// takes it; where no place does, the end says so and the status is 6.
TEST(CheckoutProcess, AFullFileSystemSendsTheSpoolWhereItCanBeWrittenOrSaysTheRecordIsLost) {
  TempDir dir;
  if (Process(dir, "probe", {"/usr/bin/unshare", "-m", "/bin/sh", "-c", "mount -t tmpfs tmpfs " + dir.path}).Wait() !=
      0)
    GTEST_SKIP() << "needs a private mount namespace (unshare -m, root) for a small file system";
  mkdir((dir / "small").c_str(), 0755);
  mkdir((dir / "tmp").c_str(), 0755);
  auto run = [&](const std::string& name, const std::string& tmp) {
    return Process(dir, name,
                   {"/usr/bin/unshare", "-m", "/bin/sh", "-c",
                    "mount -t tmpfs -o size=160k tmpfs " + dir / "small" + " && TMPDIR=" + tmp +
                        " XDG_STATE_HOME=" + dir / "small/state" + " exec " + kCheckout + " --script " +
                        kWholeCheckout + " --results " + dir / "small/r.db"});
  };
  Process elsewhere = run("elsewhere", dir / "tmp");
  EXPECT_EQ(elsewhere.Wait(), 0) << elsewhere.Errors();
  const std::string errors = elsewhere.Errors();
  const std::size_t at = errors.find("k9xx-results import ");
  ASSERT_NE(at, std::string::npos) << errors;
  const std::string spool = errors.substr(at + 20, errors.find('\n', at) - at - 20);
  EXPECT_EQ(spool.rfind(dir / "tmp/k9xx-results.", 0), 0u) << spool;
  Process import(dir, "import", {kResults, "--results", dir / "whole.db", "import", spool});
  EXPECT_EQ(import.Wait(), 0) << import.Errors();
  const results::Run kept = OnlyRun(dir / "whole.db");
  EXPECT_EQ(kept.attempts.size(), 12u);
  EXPECT_EQ(Measurements(kept), 100u);
  EXPECT_EQ(kept.exit_status, 0);

  Process nowhere = run("nowhere", dir / "small");
  EXPECT_EQ(nowhere.Wait(), 6) << nowhere.Errors();
  EXPECT_THAT(nowhere.Errors(), HasSubstr("k9xx-checkout: THE RECORD OF THIS RUN WAS NOT KEPT: it could not be written"));
}

TEST(CheckoutProcess, ADatabaseItCannotUseEndsTheRunBeforeTheBanner) {
  TempDir dir;
  std::ofstream(dir / "text.db") << "SQLite format 2 - or so it says\n";
  sqlite3* db = nullptr;
  sqlite3_open((dir / "newer.db").c_str(), &db);
  const std::string newer =
      "PRAGMA application_id = 1262049362; PRAGMA user_version = " + std::to_string(results::kSchemaVersion + 1);
  sqlite3_exec(db, newer.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
  results::OpenStore(dir / "readonly.db");
  chmod((dir / "readonly.db").c_str(), 0444);
  mkdir((dir / "folder.db").c_str(), 0755);
  std::ofstream(dir / "plain") << "";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"text.db", "not an SQLite database"},
      {"newer.db",
       "a results database of a newer program (schema version " + std::to_string(results::kSchemaVersion + 1)},
      {"readonly.db", "is read-only"},
      {"folder.db", "is a directory"},
      {"plain/r.db", "cannot create its folder"},
  };
  for (const auto& [name, says] : cases) {
    Process run(dir, "bad", {kCheckout, "--script", kWholeCheckout, "--results", dir / name});
    EXPECT_EQ(run.Wait(), 2) << name;
    EXPECT_THAT(run.Errors(), ::testing::StartsWith("k9xx-checkout: " + dir / name + ": " + says)) << name;
    EXPECT_EQ(run.Output(), "") << name;
  }
}

TEST(CheckoutProcess, TwoRunsWriteOneNewDatabaseAtOnce) {
  TempDir dir;
  // The folder `shared` does not exist yet, so both programs may try to create it, the database
  // and its tables at the same moment. Both are started before either is waited for.
  const std::string db = dir / "shared/r.db";
  Process a(dir, "a", {kCheckout, "--script", kWholeCheckout, "--results", db, "--station-name", "a"});
  Process b(dir, "b", {kCheckout, "--script", kWholeCheckout, "--results", db, "--station-name", "b"});
  EXPECT_EQ(a.Wait(), 0) << a.Errors();
  EXPECT_EQ(b.Wait(), 0) << b.Errors();
  EXPECT_THAT(a.Errors(), ::testing::Not(HasSubstr("could not be written")));
  EXPECT_THAT(b.Errors(), ::testing::Not(HasSubstr("could not be written")));
  auto store = results::OpenStore(db, true);
  std::vector<std::string> stations;
  // The order of the two runs depends on the race, hence the comparison without order; it also
  // fails if a run is missing or listed twice.
  store->ListRuns({}, [&](const results::Run& run) {
    stations.push_back(run.station);
    EXPECT_EQ(run.checks, 12);
    EXPECT_EQ(run.exit_status, 0);
  });
  EXPECT_THAT(stations, ::testing::UnorderedElementsAre("a", "b"));
}

std::string SqlText(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string text;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
          for (int i = 0; i < columns; ++i)
            *static_cast<std::string*>(out) += std::string(i ? "|" : "") + (values[i] ? values[i] : "NULL");
          *static_cast<std::string*>(out) += "\n";
          return 0;
        },
        &text, nullptr);
  }
  sqlite3_close(db);
  return text;
}

// The spool of a whole run of the fixture's checks, under an id of its own,
// as a checkout writes it.
std::string SpoolOf(const TempDir& dir, int n) {
  char id[40];
  // The imported runs are told from the checkouts' by this whole prefix: a
  // checkout's random id may well begin with 5b, but not with all of it.
  std::snprintf(id, sizeof id, "5b000000-0000-4000-8000-%012d", n);
  const results::Run run = SampleRun(id);
  results::Run head = run;
  head.attempts.clear();
  head.ended.clear();
  head.exit_status = -1;
  head.end_reason.clear();
  const std::string path = dir / (std::string(id) + ".spool.jsonl");
  std::ofstream out(path);
  out << results::JsonLine(results::RunEvent(head)) << "\n";
  for (const results::Attempt& a : run.attempts) {
    results::Attempt open = a;
    open.measurements.clear();
    open.ended.clear();
    open.ending = results::Ending::Open;
    open.verdict = results::Verdict::None;
    out << results::JsonLine(results::AttemptEvent(run.id, open)) << "\n";
    for (const results::Measurement& m : a.measurements)
      out << results::JsonLine(results::MeasurementEvent(run.id, a.seq, m)) << "\n";
    out << results::JsonLine(results::AttemptEndEvent(run.id, a)) << "\n";
  }
  out << results::JsonLine(results::RunEndEvent(run)) << "\n";
  return path;
}

// Three programs at a time, each running whole checkouts one after another
// into one file, and imports of spools beside them: every run, check and
// measurement kept exactly once.
TEST(CheckoutProcess, ThreeWritersOfEightWholeCheckoutsEachKeepEveryRecordExactlyOnce) {
  constexpr int kWriters = 3, kRuns = 8, kRounds = 2;
  for (int round = 0; round < kRounds; ++round) {
    TempDir dir;
    const std::string db = dir / "r.db";
    std::vector<std::thread> writers;
    std::atomic<int> failures = 0;
    for (int w = 0; w < kWriters; ++w)
      writers.emplace_back([&, w] {
        for (int r = 0; r < kRuns; ++r) {
          const std::string name = "w" + std::to_string(w) + "-" + std::to_string(r);
          Process run(dir, name, {kCheckout, "--script", kWholeCheckout, "--results", db, "--station-name", name});
          if (run.Wait() != 0 || run.Errors().find("could not") != std::string::npos)
            ++failures;
        }
      });
    std::vector<std::string> spools;
    for (int n = 0; n < kRuns; ++n) spools.push_back(SpoolOf(dir, n));
    writers.emplace_back([&] {
      for (std::size_t n = 0; n < spools.size(); ++n) {
        Process import(dir, "import" + std::to_string(n), {kResults, "--results", db, "import", spools[n]});
        if (import.Wait() != 0) ++failures;
      }
    });
    for (std::thread& t : writers) t.join();
    EXPECT_EQ(failures, 0) << "round " << round;
    EXPECT_EQ(SqlText(db, "PRAGMA integrity_check"), "ok\n") << "round " << round;
    const int runs = kWriters * kRuns;
    EXPECT_EQ(SqlText(db,
                      "SELECT count(*), count(DISTINCT station), sum(checks = 12 AND verdict = 'pass' AND "
                      "exit_status = 0 AND ended <> '') FROM runs WHERE station LIKE 'w%'"),
              std::to_string(runs) + "|" + std::to_string(runs) + "|" + std::to_string(runs) + "\n")
        << "round " << round;
    EXPECT_EQ(SqlText(db,
                      "SELECT count(*), sum(ending = 'finished' OR ending = 'not applicable') FROM attempts "
                      "WHERE run_id NOT LIKE '5b000000-0000-4000-8000-%'"),
              std::to_string(runs * 12) + "|" + std::to_string(runs * 12) + "\n");
    EXPECT_EQ(SqlText(db, "SELECT count(*) FROM measurements WHERE run_id NOT LIKE '5b000000-0000-4000-8000-%'"),
              std::to_string(runs * 100) + "\n");
    // The imported runs, whole, once each.
    std::size_t measured = 0;
    for (const results::Attempt& a : SampleRun().attempts) measured += a.measurements.size();
    EXPECT_EQ(SqlText(db, "SELECT count(*) FROM runs WHERE id LIKE '5b000000-0000-4000-8000-%' AND ended <> ''"),
              std::to_string(kRuns) + "\n");
    EXPECT_EQ(SqlText(db, "SELECT count(*) FROM measurements WHERE run_id LIKE '5b000000-0000-4000-8000-%'"),
              std::to_string(kRuns * measured) + "\n");
  }
}

}  // namespace
