// Many stations recording whole scripted checkouts into one results server
// of the test's own, as separate programs: all at once, with the server
// stopped in the middle of their runs, and with the server away at the
// start; then `k9xx-results push` and the next checkout's start send what
// the stations kept. Each run is counted against a run of the same script
// into an SQLite file.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <latch>
#include <map>
#include <sstream>
#include <thread>

#include "pg_cluster.h"
#include "results/postgres_store.h"
#include "results/sqlite_store.h"
#include "temp_dir.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;

constexpr int kStations = 20;

// What a run recorded, without its id, times and station: the attempts in
// order, each measurement with its value to the last bit.
std::string Content(const results::Run& run) {
  std::ostringstream out;
  out << run.model << " " << run.serial << " " << run.operator_name << " checks " << run.checks << " "
      << results::VerdictName(run.verdict) << " exit " << run.exit_status << " " << run.end_reason << "\n";
  char value[64];
  for (const results::Attempt& a : run.attempts) {
    out << a.seq << " " << a.procedure << " " << a.attempt << " " << results::EndingName(a.ending) << " "
        << results::VerdictName(a.verdict) << " " << a.standards << "\n";
    for (const results::Measurement& m : a.measurements) {
      std::snprintf(value, sizeof value, "%.17g", m.value.value_or(-1e300));
      out << "  " << m.seq << " " << m.name << " " << m.channel << " " << m.setting << " " << value << " " << m.shown
          << " " << m.unit << " " << m.low.value_or(-1) << " " << m.high.value_or(-1) << " "
          << results::VerdictName(m.verdict) << " " << m.reply << "\n";
    }
  }
  return out.str();
}

struct Station {
  std::string name;
  std::string folder;  // its own HOME, data folder and temporary folder
  std::vector<std::string> faults;
  std::string serial;
  std::string operator_name;
};

class StationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char folder[] = "/tmp/k9centre-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    root_ = folder;
    pg.CreateCentre("centre", "station1", "pw1");
    pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
    // The password from a file, as docs/results.md advises, not in the URI.
    pgpass_ = root_ + "/pgpass";
    std::ofstream(pgpass_) << "*:*:*:station1:pw1\n";
    chmod(pgpass_.c_str(), 0600);
    uri_ = pg.Uri("centre", "station1");
    // The owner sets the schema up; the stations may not.
    int status = RunProgram({K9_RESULTS_PROGRAM, "--results", pg.Uri("centre"), "migrate"}, {}, root_ + "/migrate");
    ASSERT_EQ(status, 0) << Slurp(root_ + "/migrate.err");
    for (int i = 0; i < kStations; ++i) {
      Station s;
      s.name = "station-" + std::to_string(i);
      s.folder = root_ + "/" + s.name;
      std::filesystem::create_directories(s.folder + "/tmp");
      if (i % 2) s.faults = {"--sim-fault", "position,linearity,vertical,cmrr,bandwidth,calibrator"};
      // Serial numbers and names as an operator may type them.
      s.serial = i % 4 == 3 ? "SN-" + std::to_string(i) + "'; DROP TABLE runs; --" : "SN-" + std::to_string(i);
      s.operator_name = i % 5 == 4 ? "O'Brien \"Bob\" \\ $1 %s" : "tech" + std::to_string(i);
      // The owner gives the login its station names.
      pg.Admin("INSERT INTO station_logins VALUES ('station1', '" + s.name + "')", "centre");
      stations_.push_back(s);
    }
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  std::vector<std::string> Env(const Station& s) const {
    return {"HOME=" + s.folder, "XDG_DATA_HOME=" + s.folder + "/data", "TMPDIR=" + s.folder + "/tmp",
            "PGPASSFILE=" + pgpass_, "K9XX_RESULTS="};
  }

  // Starts a program; its standard output and error go to OUT.out and
  // OUT.err; `trace_fd` (>= 0) is left open in it.
  static pid_t Start(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& out,
                     int trace_fd = -1) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) vars.push_back(*e);
    for (const std::string& v : env) {
      const std::string key = v.substr(0, v.find('=') + 1);
      std::erase_if(vars, [&](const std::string& old) { return old.rfind(key, 0) == 0; });
      vars.push_back(v);
    }
    std::vector<char*> argv, envp;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    const std::string out_path = out + ".out", err_path = out + ".err";
    pid_t pid = fork();
    if (pid == 0) {
      int o = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int e = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      int in = open("/dev/null", O_RDONLY);
      dup2(in, 0);
      dup2(o, 1);
      dup2(e, 2);
      for (int fd = 3; fd < 1024; ++fd)
        if (fd != trace_fd) close(fd);
      execve(argv[0], argv.data(), envp.data());
      _exit(127);
    }
    return pid;
  }
  static int Wait(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  static int RunProgram(std::vector<std::string> args, const std::vector<std::string>& env, const std::string& out) {
    return Wait(Start(std::move(args), env, out));
  }

  std::vector<std::string> CheckoutArgs(const Station& s, const std::string& results, int trace_fd = -1) const {
    std::vector<std::string> args = {
        K9_PROGRAM,   "--script",     std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn",
        "--results",  results,        "--station-name",
        s.name,       "--serial",     s.serial,
        "--operator", s.operator_name};
    args.insert(args.end(), s.faults.begin(), s.faults.end());
    if (trace_fd >= 0) args.insert(args.end(), {"--trace", "/dev/fd/" + std::to_string(trace_fd)});
    return args;
  }

  // The same script into an SQLite file: what the server must hold of the run.
  std::string Expected(const Station& s) {
    const std::string db = s.folder + "/reference.db";
    int status = RunProgram(CheckoutArgs(s, db), Env(s), s.folder + "/reference");
    EXPECT_EQ(status, 0) << Slurp(s.folder + "/reference.err");
    std::string content;
    results::OpenSqliteStore(db, true)->ExportRuns({}, [&](const results::Run& r) { content = Content(r); });
    std::filesystem::remove(db);
    return content;
  }

  // Every run on the server by station, with how often each station appears.
  std::map<std::string, std::vector<std::string>> OnServer() {
    std::map<std::string, std::vector<std::string>> runs;
    results::OpenPostgresStore(pg.Uri("centre"), true)->ExportRuns({}, [&](const results::Run& r) {
      runs[r.station].push_back(Content(r));
    });
    return runs;
  }

  // `runs` of each station by name (1 where not given), each as scripted.
  void ExpectEachRunOnceAsScripted(std::map<std::string, std::size_t> counts = {}) {
    std::map<std::string, std::vector<std::string>> runs = OnServer();
    EXPECT_EQ(runs.size(), stations_.size());
    for (const Station& s : stations_) {
      const std::string expected = Expected(s);
      ASSERT_THAT(expected, HasSubstr("checks 12")) << s.name;
      ASSERT_EQ(runs[s.name].size(), counts.count(s.name) ? counts[s.name] : 1u) << s.name;
      for (const std::string& run : runs[s.name]) EXPECT_EQ(run, expected) << s.name;
    }
    // No attempt or measurement twice, and none without its run.
    EXPECT_EQ(
        pg.Value("SELECT count(*) FROM attempts a LEFT JOIN runs r ON r.id = a.run_id WHERE r.id IS NULL", "centre"),
        "0");
  }

  PgCluster pg;
  std::string root_, pgpass_, uri_;
  std::vector<Station> stations_;
};

TEST_F(StationsTest, TwentyWholeCheckoutsAtOnceArriveEachExactlyOnce) {
  std::vector<pid_t> pids;
  for (const Station& s : stations_) pids.push_back(Start(CheckoutArgs(s, uri_), Env(s), s.folder + "/run"));
  for (std::size_t i = 0; i < pids.size(); ++i) {
    EXPECT_EQ(Wait(pids[i]), 0) << Slurp(stations_[i].folder + "/run.err");
    // Nothing was kept aside: it all went to the server.
    EXPECT_THAT(Slurp(stations_[i].folder + "/run.err"), Not(HasSubstr("k9xx-checkout:")));
  }
  ExpectEachRunOnceAsScripted();

  // The centre's view: one unit's history across stations, by serial as typed.
  const Station& hostile = stations_[3];
  ASSERT_EQ(RunProgram({K9_RESULTS_PROGRAM, "--results", uri_, "list", "--serial", hostile.serial}, Env(hostile),
                       root_ + "/list"),
            0)
      << Slurp(root_ + "/list.err");
  std::string list = Slurp(root_ + "/list.out");
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
  const std::string id = list.substr(list.find('\n') + 1 + 18, 8);
  ASSERT_EQ(RunProgram({K9_RESULTS_PROGRAM, "--results", uri_, "show", id}, Env(hostile), root_ + "/show"), 0)
      << Slurp(root_ + "/show.err");
  const std::string shown = Slurp(root_ + "/show.out");
  EXPECT_THAT(shown, HasSubstr("serial " + hostile.serial));
  EXPECT_THAT(shown, HasSubstr("station-3"));
  // K9XX_RESULTS points k9xx-results at the server; --station filters.
  const Station& named = stations_[4];
  std::vector<std::string> env = Env(named);
  env.push_back("K9XX_RESULTS=" + uri_);
  ASSERT_EQ(RunProgram({K9_RESULTS_PROGRAM, "list", "--station", "station-4"}, env, root_ + "/station"), 0)
      << Slurp(root_ + "/station.err");
  list = Slurp(root_ + "/station.out");
  ASSERT_EQ(std::count(list.begin(), list.end(), '\n'), 2) << list;
  ASSERT_EQ(RunProgram({K9_RESULTS_PROGRAM, "show", list.substr(list.find('\n') + 1 + 18, 8)}, env, root_ + "/op"), 0);
  EXPECT_THAT(Slurp(root_ + "/op.out"), HasSubstr("operator " + named.operator_name));
}

// A place that answers but cannot be used stops the checkout before its
// banner, as a bad file does; only a server out of reach is gone round.
TEST_F(StationsTest, ABadURIARefusedLoginOrAnOlderSchemaStopTheCheckoutBeforeTheBanner) {
  pg.Admin("CREATE DATABASE older");
  pg.Admin("CREATE TABLE results_schema (version INTEGER NOT NULL); INSERT INTO results_schema VALUES (0)", "older");
  pg.Admin("GRANT CONNECT ON DATABASE older TO k9xx_station");
  pg.Admin("GRANT SELECT ON results_schema TO k9xx_station", "older");
  const Station& s = stations_[0];
  const struct {
    std::string uri;
    std::string message;
  } cases[] = {
      {"postgresql://station1@/centre?host=" + pg.SocketFolder() + "&sslmode=sometimes",
       ": not a usable connection URI (invalid sslmode value: \"sometimes\")"},
      {pg.Uri("centre", "station1", "wrong"),
       ": the server refused the login (password authentication failed for user \"station1\")"},
      {pg.Uri("older", "station1"), ": holds no results schema yet, and the role station1 may not change it"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> env = Env(s);
    EXPECT_EQ(RunProgram(CheckoutArgs(s, c.uri), env, s.folder + "/bad"), 2) << c.uri;
    const std::string err = Slurp(s.folder + "/bad.err");
    EXPECT_THAT(err, HasSubstr("k9xx-checkout: postgresql://station1"));
    EXPECT_THAT(err, HasSubstr(c.message));
    EXPECT_THAT(err, Not(HasSubstr("wrong")));
    EXPECT_EQ(Slurp(s.folder + "/bad.out"), "") << c.uri;
    env.push_back("K9XX_RESULTS=" + c.uri);
    EXPECT_EQ(RunProgram({K9_RESULTS_PROGRAM, "list"}, env, s.folder + "/list"), 2) << c.uri;
    EXPECT_THAT(Slurp(s.folder + "/list.err"), HasSubstr("k9xx-results: postgresql://station1"));
  }
}

TEST_F(StationsTest, AServerStoppedInTheMiddleOfTheRunsLosesNothingAfterPush) {
  // Each checkout writes its bus trace into a pipe that this test reads: it
  // stops reading a few hundred calls into the run, so that every station
  // is in the middle of its checkout (and held there, on the pipe, not on
  // the server) when the server stops.
  std::vector<pid_t> pids;
  std::vector<int> traces;
  for (const Station& s : stations_) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    pids.push_back(Start(CheckoutArgs(s, uri_, p[1]), Env(s), s.folder + "/run", p[1]));
    close(p[1]);
    traces.push_back(p[0]);
  }
  std::latch in_the_middle(kStations);
  std::latch stopped(1);
  std::vector<std::thread> readers;
  for (int fd : traces) {
    readers.emplace_back([fd, &in_the_middle, &stopped] {
      std::FILE* in = fdopen(fd, "r");
      int lines = 0;
      for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n' && ++lines == 400) {
          in_the_middle.count_down();
          stopped.wait();
        }
      }
      if (lines < 400) in_the_middle.count_down();
      std::fclose(in);
    });
  }
  in_the_middle.wait();
  pg.Stop();
  stopped.count_down();
  for (std::size_t i = 0; i < pids.size(); ++i) {
    // Every station went on to the end of its script.
    EXPECT_EQ(Wait(pids[i]), 0) << Slurp(stations_[i].folder + "/run.err");
    EXPECT_THAT(Slurp(stations_[i].folder + "/run.err"), HasSubstr("the connection to the server was lost"))
        << stations_[i].name;
    EXPECT_THAT(Slurp(stations_[i].folder + "/run.err"), HasSubstr("k9xx-results push sends it to the server"));
    EXPECT_THAT(Slurp(stations_[i].folder + "/run.err"), Not(HasSubstr("pw1")));
  }
  for (std::thread& t : readers) t.join();

  // With the server still away, two stations start a checkout: they keep
  // it in their own file.
  for (int i : {0, 1}) {
    const Station& s = stations_[i];
    EXPECT_EQ(RunProgram(CheckoutArgs(s, uri_), Env(s), s.folder + "/offline"), 0);
    std::string err = Slurp(s.folder + "/offline.err");
    EXPECT_THAT(err, HasSubstr(": cannot reach the results server ("));
    EXPECT_THAT(err, HasSubstr("; this run was kept in " + s.folder + "/data/k9xx-checkout/results.db"));
  }

  pg.Start();
  // All stations push at once, station 0 twice at once; station 1 leaves it
  // to its next checkout.
  std::vector<pid_t> pushes;
  for (int i = 0; i < kStations; ++i) {
    if (i == 1) continue;
    const Station& s = stations_[i];
    pushes.push_back(Start({K9_RESULTS_PROGRAM, "--results", uri_, "push"}, Env(s), s.folder + "/push"));
    if (i == 0) pushes.push_back(Start({K9_RESULTS_PROGRAM, "--results", uri_, "push"}, Env(s), s.folder + "/push2"));
  }
  for (pid_t pid : pushes) EXPECT_EQ(Wait(pid), 0);
  EXPECT_THAT(Slurp(stations_[5].folder + "/push.out"), HasSubstr("sent 0 run(s) to "));
  EXPECT_THAT(Slurp(stations_[5].folder + "/push.out"), HasSubstr("; 1 spool file(s) brought in"));

  const Station& later = stations_[1];
  EXPECT_EQ(RunProgram(CheckoutArgs(later, uri_), Env(later), later.folder + "/next"), 0);
  EXPECT_THAT(Slurp(later.folder + "/next.err"),
              HasSubstr("what this station kept while it was away: 1 run(s) and 1 spool file(s)"));

  // Pushing again sends nothing.
  EXPECT_EQ(RunProgram({K9_RESULTS_PROGRAM, "--results", uri_, "push"}, Env(later), later.folder + "/again"), 0);
  EXPECT_THAT(Slurp(later.folder + "/again.out"), HasSubstr("sent 0 run(s) to "));
  EXPECT_THAT(Slurp(later.folder + "/again.out"), HasSubstr("1 already there; 0 spool file(s) brought in"));

  // Station 0 ran twice, station 1 three times, the others once.
  ExpectEachRunOnceAsScripted({{"station-0", 2}, {"station-1", 3}});
}

}  // namespace
