// The built programs at their edges: traces that cannot be written, inputs
// that are no scenario, times beyond any scenario, each run as a person or a
// script would run it, with the exit status and standard error it leaves.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "temp_dir.h"

namespace {

using ::testing::HasSubstr;

const std::string kCheckout = K9_PROGRAM;
const std::string kTool = std::string(K9_BINARY_DIR) + "/gpibtool";
const std::string kSim = std::string(K9_BINARY_DIR) + "/k9xx-sim";

struct Ran {
  int status = -1;
  std::string err;
};

// Runs a shell command line; its standard output is dropped.
Ran Shell(const std::string& command) {
  Ran ran;
  std::FILE* p = popen(("exec 2>&1 >/dev/null; " + command).c_str(), "r");
  if (!p) return ran;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) ran.err.append(buffer, n);
  int status = pclose(p);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return ran;
}

// A folder of its own for one test's files.
struct Folder : TempDir {
  std::string File(const std::string& name, const std::string& text) const {
    std::ofstream(path + "/" + name, std::ios::binary) << text;
    return path + "/" + name;
  }
};

// The menu's QUIT.
const char kQuit[] = "press 5\n";

// Every line a JSON object whose time is a finite number; false at the first that is not.
bool ValidTrace(const std::string& text, std::string& why) {
  std::istringstream in(text);
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object() || !record["t"].is_number()) {
      why = "line " + std::to_string(n) + ": " + line.substr(0, 200);
      return false;
    }
  }
  if (!text.empty() && text.back() != '\n') {
    why = "the last line is cut";
    return false;
  }
  return true;
}

}  // namespace

TEST(ProgramEdges, ATraceThatCannotBeWrittenIsNeverTakenForAWholeOne) {
  Folder dir;
  const std::string quit = dir.File("quit.scn", kQuit);
  const std::string full = dir.File("full.scn", Slurp(std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn"));
  Shell("ln -s quit.scn " + dir.path + "/link.scn");
  struct Case {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {kCheckout + " --script " + quit + " --trace " + dir.path + "/t.jsonl", 0, ""},
      // Opens, but takes not even the first record.
      {kCheckout + " --script " + quit + " --trace /dev/full", 2,
       "k9xx-checkout: cannot write the trace file /dev/full: No space left on device\n"},
      {kTool + " --script " + quit + " --trace /dev/full scan", 2,
       "gpibtool: cannot write the trace file /dev/full: No space left on device\n"},
      {kCheckout + " --script " + quit + " --trace /proc/version", 2, "cannot write the trace file /proc/version: "},
      // A full disk after 64 KiB: told at the end, with a status of its own.
      {"prlimit --fsize=65536 " + kCheckout + " --script " + full + " --trace " + dir.path + "/cut.jsonl", 5,
       "k9xx-checkout: the trace file " + dir.path + "/cut.jsonl is incomplete: File too large\n"},
      {kCheckout + " --script " + quit + " --trace " + dir.path, 2,
       "k9xx-checkout: cannot write the trace file " + dir.path + ": Is a directory\n"},
      {kCheckout + " --script " + quit + " --trace " + dir.path + "/no/t.jsonl", 2, "No such file or directory"},
      // The trace may not replace the scenario, by any of its names.
      {kCheckout + " --script " + quit + " --trace " + quit, 2,
       "k9xx-checkout: the trace file " + quit + " is the file of --script " + quit + "\n"},
      {kCheckout + " --script " + dir.path + "/link.scn --trace " + dir.path + "/./quit.scn", 2,
       "is the file of --script"},
      {kTool + " --script " + quit + " --trace " + quit + " scan", 2, "is the file of --script"},
  };
  for (const Case& c : cases) {
    Ran ran = Shell(c.command);
    EXPECT_EQ(ran.status, c.status) << c.command << "\n" << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.err)) << c.command;
  }
  EXPECT_EQ(Slurp(quit), kQuit) << "the scenario is as it was";

  // The cut trace holds whole lines only, the first lines of the whole one.
  std::string cut = Slurp(dir.path + "/cut.jsonl");
  Ran whole = Shell(kCheckout + " --script " + full + " --trace " + dir.path + "/whole.jsonl");
  ASSERT_EQ(whole.status, 0) << whole.err;
  std::string why;
  EXPECT_TRUE(ValidTrace(cut, why)) << why;
  EXPECT_GT(cut.size(), 60000u);
  EXPECT_LE(cut.size(), 65536u);
  // The start records hold each run's own wall-clock second; the lines after them must agree.
  auto body = [](const std::string& trace) { return trace.substr(trace.find('\n') + 1); };
  EXPECT_EQ(body(Slurp(dir.path + "/whole.jsonl")).substr(0, body(cut).size()), body(cut));
}

TEST(ProgramEdges, ScenarioInputsThatAreNoScenarioAreUsageErrors) {
  Folder dir;
  const std::string bad_time = dir.File("late.scn", "press 4 after 1e308\npress 4 after 1e308\n");
  // A gigabyte of zeros that takes no room on the disk.
  const std::string sparse = dir.path + "/sparse.scn";
  ASSERT_EQ(truncate(dir.File("sparse.scn", "").c_str(), 1 << 30), 0);
  struct Case {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {kCheckout + " --script " + dir.path, 2,
       "k9xx-checkout: " + dir.path + ": is a directory, not a scenario file\n"},
      {kSim + " --script " + dir.path, 2, "k9xx-sim: " + dir.path + ": is a directory, not a scenario file\n"},
      {kTool + " --script " + dir.path + " scan", 2, "is a directory, not a scenario file"},
      {kCheckout + " --script /dev/zero", 2, "k9xx-checkout: /dev/zero: is a device, not a scenario file\n"},
      {kCheckout + " --script /dev/urandom", 2, "is a device, not a scenario file"},
      {kSim + " --script /dev/zero", 2, "is a device, not a scenario file"},
      // Endless zeros through a pipe: read only up to the limit of one line.
      {"cat /dev/zero | " + kCheckout + " --script /dev/stdin", 2,
       "k9xx-checkout: /dev/stdin:1: the line is longer than 65536 bytes\n"},
      {kCheckout + " --script " + sparse, 2, sparse + ":1: the line is longer than 65536 bytes\n"},
      {kCheckout + " --script " + bad_time, 2,
       "k9xx-checkout: " + bad_time + ":1: after 1e308 is more than 86400 seconds (one day)\n"},
      {kCheckout + " --script " + dir.path + "/none.scn", 2, "none.scn: cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    Ran ran = Shell(c.command);
    EXPECT_EQ(ran.status, c.status) << c.command << "\n" << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.err)) << c.command;
  }

  // A named pipe with a writer is read as the file would be.
  const std::string fifo = dir.path + "/fifo.scn";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  Ran piped = Shell("(timeout 60 sh -c 'printf \"press 4\\npress 5\\npress 5\\n\" >" + fifo + "' 2>/dev/null &); " +
                    kCheckout + " --script " + fifo);
  EXPECT_EQ(piped.status, 0) << piped.err;
}

TEST(ProgramEdges, TimesAtTheLimitStayFiniteNumbersInTheTrace) {
  Folder dir;
  // Page two and back, twice, a day apart; then QUIT.
  const std::string late = dir.File("late.scn",
                                    "press 4 after 86400\npress 5 after 86400\n"
                                    "press 4 after 86400\npress 5 after 86400\npress 5\n");
  Ran ran = Shell(kCheckout + " --script " + late + " --trace " + dir.path + "/t.jsonl");
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string trace = Slurp(dir.path + "/t.jsonl");
  std::string why;
  EXPECT_TRUE(ValidTrace(trace, why)) << why;
  EXPECT_THAT(trace, HasSubstr("{\"t\":345600.000,"));
}

// Every file option of every program takes only what it may be, reads no
// further than its limit and says so in the same words.
TEST(ProgramEdges, EveryFileOptionOpensOnlyWhatItMayBe) {
  Folder dir;
  const std::string kResults = K9_RESULTS_PROGRAM;
  const std::string fifo = dir.path + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string deep = dir.File("deep.jsonl", std::string(300000, '[') + "\n");
  const std::string big_conf = dir.File("big.conf", "/*" + std::string(2 << 20, ' ') + "*/\n");
  const std::string db = dir.path + "/r.db";
  const std::string gateway = kCheckout + " --bus vxi11://127.0.0.1:1/gpib0 --no-results --gpib-conf ";
  const std::string import = kResults + " --results " + db + " import ";
  struct Case {
    std::string command;
    int status;
    std::string err;
  } cases[] = {
      {kSim + " --from-trace /dev/zero -o " + dir.path + "/o.scn", 2,
       "k9xx-sim: /dev/zero: is a device, not a bus trace\n"},
      {kSim + " --from-trace " + dir.path, 2, "k9xx-sim: " + dir.path + ": is a directory, not a bus trace\n"},
      {"cat /dev/zero | " + kSim + " --from-trace /dev/stdin", 2,
       "k9xx-sim: /dev/stdin:1: the line is longer than 1048576 bytes\n"},
      {kSim + " --from-trace " + deep, 2, "k9xx-sim: " + deep + ":1: the record nests deeper than 16 levels\n"},
      {gateway + "/dev/zero", 2, "k9xx-checkout: /dev/zero: is a device, not a GPIB configuration\n"},
      {gateway + dir.path, 2, "k9xx-checkout: " + dir.path + ": is a directory, not a GPIB configuration\n"},
      {gateway + fifo, 2, fifo + ": is a pipe, not a GPIB configuration (it is read more than once: give a file)\n"},
      {gateway + big_conf, 2, big_conf + ":1: the file is longer than 1 MiB\n"},
      {import + "/dev/zero", 1, "k9xx-results: /dev/zero: is a device, not a spool file\n"},
      {import + dir.path, 1, "k9xx-results: " + dir.path + ": is a directory, not a spool file\n"},
      {import + deep, 1, deep + ":1: the line nests deeper than 16 levels"},
      {"cat /dev/zero | " + import + "/dev/stdin", 1, "/dev/stdin:1: the line is longer than 16777216 bytes\n"},
      {kResults + " --results /dev/zero list", 2, "k9xx-results: /dev/zero: is a device, not a results database\n"},
      {kResults + " --results " + fifo + " list", 2, fifo + ": is a pipe, not a results database"},
      {kCheckout + " --script " + dir.File("q.scn", kQuit) + " --results /dev/zero", 2,
       "/dev/zero: is a device, not a results database\n"},
      {kCheckout + " --script " + dir.File("q2.scn", kQuit) + " --results " + db + " --station /dev/zero", 2,
       "k9xx-checkout: the station file /dev/zero: is a device, not a station file\n"},
      {kCheckout + " --script " + dir.File("q3.scn", kQuit) + " --results " + db + " --station " + dir.path, 2,
       "is a directory, not a station file\n"},
      {kCheckout + " --script " + dir.File("q4.scn", kQuit) + " --results " + db + " --station " + fifo, 2,
       "is a pipe, not a station file"},
      {kCheckout + " --script " + dir.File("q5.scn", kQuit) + " --results " + db + " --station " + big_conf, 2,
       big_conf + ":1: the file is longer than 1 MiB\n"},
  };
  for (const Case& c : cases) {
    Ran ran = Shell(c.command);
    EXPECT_EQ(ran.status, c.status) << c.command << "\n" << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.err)) << c.command;
  }
}

// No output of any program may be one of its inputs or its database, and
// what is written whole is the old file or the new one, never half of it.
TEST(ProgramEdges, NoOutputIsAnInputOrTheDatabase) {
  Folder dir;
  const std::string kResults = K9_RESULTS_PROGRAM;
  const std::string quit = dir.File("quit.scn", kQuit);
  const std::string db = dir.path + "/keep.db";
  const std::string trace = dir.path + "/run.jsonl";
  ASSERT_EQ(Shell(kCheckout + " --script " + quit + " --results " + db + " --trace " + trace).status, 0);
  Shell("ln -s keep.db " + dir.path + "/link.db");
  const std::string kept_db = Slurp(db), kept_trace = Slurp(trace), kept_quit = Slurp(quit);
  const std::string results = kResults + " --results " + db;
  struct Case {
    std::string command;
    std::string err;
  } cases[] = {
      {kCheckout + " --script " + quit + " --results " + db + " --trace " + db,
       "the trace file " + db + " is the results database " + db},
      {kCheckout + " --script " + quit + " --results " + db + " --trace " + dir.path + "/link.db",
       "is the results database " + db},
      {kCheckout + " --script " + quit + " --results " + quit,
       "the results database " + quit + " is the file of --script"},
      {results + " report last -o " + db, "-o " + db + " is the results database " + db},
      {results + " report last -o " + dir.path + "/link.db", "is the results database"},
      {results + " export --format csv -o " + db, "-o " + db + " is the results database"},
      {results + " import " + db, "the spool " + db + " is the results database"},
      {kSim + " --from-trace " + trace + " -o " + trace, "is the trace " + trace + " itself"},
  };
  for (const Case& c : cases) {
    Ran ran = Shell(c.command);
    EXPECT_EQ(ran.status, 2) << c.command << "\n" << ran.err;
    EXPECT_THAT(ran.err, HasSubstr(c.err)) << c.command;
  }
  EXPECT_EQ(Slurp(db), kept_db);
  EXPECT_EQ(Slurp(trace), kept_trace);
  EXPECT_EQ(Slurp(quit), kept_quit);

  // A file-size limit (512 bytes) stops the scenario's write: the old file
  // stays, and no temporary file is left beside it.
  const std::string old = dir.File("old.txt", "old\n");
  Ran limited = Shell("ulimit -f 1; " + kSim + " --from-trace " + trace + " -o " + old);
  EXPECT_EQ(limited.status, 2);
  EXPECT_THAT(limited.err, HasSubstr(old + ": cannot be written: File too large"));
  EXPECT_EQ(Slurp(old), "old\n");
  EXPECT_EQ(Shell("ls -A " + dir.path + " | grep part").err, "");
  // Written whole and complete where nothing stops it.
  EXPECT_EQ(Shell(results + " export --format json -o " + old).status, 0);
  EXPECT_THAT(Slurp(old), HasSubstr("\"id\""));
}

// What a message quotes of a file reaches the terminal as escapes, and a
// long token is cut with a mark.
TEST(ProgramEdges, MessagesShowAFilesControlBytesAsEscapes) {
  Folder dir;
  const std::string kResults = K9_RESULTS_PROGRAM;
  const std::string conf = dir.File("esc.conf", "device { name = \"A\" pad = 1 \x1b[2J }\n");
  const std::string scenario = dir.File("esc.scn", "press \x1b]0;owned\x07\n");
  const std::string long_token = dir.File("long.scn", "key " + std::string(60000, 'x') + "\n");
  const std::string trace = dir.File("esc.jsonl", "{\"t\":0,\"call\":\"\\u001b[2J\\nreply X? 1\"}\n");
  const std::string spool = dir.File("esc.spool.jsonl", "{\"event\":\"\\u001b[2J\\nx\"}\n");
  struct Case {
    std::string command;
    std::string shown;
  } cases[] = {
      {kCheckout + " --bus vxi11://127.0.0.1:1/gpib0 --no-results --gpib-conf " + conf,
       conf + ":1: unexpected character '\\x1B'"},
      {kCheckout + " --script " + scenario, "bad button \"\\x1B]0;owned\\x07\""},
      {kCheckout + " --script " + long_token, "unknown key \"" + std::string(80, 'x') + "...(60000 bytes)\""},
      {kSim + " --from-trace " + trace, "unknown call \"\\x1B[2J\\nreply X? 1\""},
      {kResults + " --results " + dir.path + "/r.db import " + spool, "\"\\x1B[2J\\nx\" is not a kind of record"},
  };
  for (const Case& c : cases) {
    Ran ran = Shell(c.command);
    EXPECT_NE(ran.status, 0) << c.command;
    EXPECT_THAT(ran.err, HasSubstr(c.shown)) << c.command;
    EXPECT_EQ(ran.err.find('\x1b'), std::string::npos) << c.command << ": " << ran.err;
    EXPECT_EQ(std::count(ran.err.begin(), ran.err.end(), '\n'), 1) << c.command << ": " << ran.err;
  }
}
