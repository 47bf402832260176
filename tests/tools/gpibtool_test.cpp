// gpibtool driven by scenario files on the simulated bench.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/gpib.h"
#include "real_gpib.h"
#include "sim/scenario.h"
#include "source_file.h"
#include "temp_dir.h"
#include "tool_run.h"

namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

std::string Fixture(const std::string& name) { return SourceFile("tests/app/scenarios/" + name); }

// The calls of one kind after the n-th write of `marker`, up to the next write.
int CallsAfter(const CheckoutRun& run, const std::string& marker, const std::string& call) {
  bool after = false;
  int calls = 0;
  for (const auto& line : run.trace) {
    if (line["call"] == "ibwrt") {
      if (after) break;
      after = line["data"] == marker;
      continue;
    }
    if (after && line["call"] == call) ++calls;
  }
  return calls;
}

}  // namespace

TEST(Gpibtool, TermRunsTheTerminalOnTheFirstDeviceFound) {
  CheckoutRun run = RunTool(Fixture("terminal_session.txt"), {"term"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, HasSubstr("GPIB ADDRESS =  1"));
  EXPECT_THAT(run.transcript, HasSubstr(" REPLY: DSO/K935B,CF:91.1CT,FV:v2.1"));
  EXPECT_THAT(run.transcript, HasSubstr(" *** SYNTAX ERROR ***"));
  // Binding sends no query; the abandoned edit sends nothing.
  auto writes = run.Writes();
  writes.erase(std::remove(writes.begin(), writes.end(), " "), writes.end());
  EXPECT_THAT(writes, ElementsAre("ID?", "CH1 VOL:.5", "FOO?"));
  EXPECT_EQ(CallsAfter(run, "ID?", "ibrd"), 1);
  EXPECT_EQ(CallsAfter(run, "CH1 VOL:.5", "ibrd"), 0);
  // The rejected query's status byte 97 suppresses its read.
  EXPECT_EQ(CallsAfter(run, "FOO?", "ibrd"), 0);
}

TEST(Gpibtool, TermWithIdBindsTheDeviceWhoseReplyHoldsIt) {
  CheckoutRun run = RunTool("device 5 ACME DMM,1234\nkey Esc\n", {"term", "--id", "ACME"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, HasSubstr("GPIB ADDRESS =  5"));

  CheckoutRun none = RunTool("key Esc\n", {"term", "--id", "ACME"});
  EXPECT_EQ(none.status, 1);
  EXPECT_THAT(none.transcript, HasSubstr(" EXPECTED ID-RESPONSE FROM DEVICE NOT FOUND !"));
}

TEST(Gpibtool, ScanListsEachAddressWithItsIdentity) {
  CheckoutRun run = RunTool("device 7 ACME DMM,1234\n", {"scan"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, HasSubstr("SIMULATED BENCH - no instrument is connected\n"
                                        "ADDRESS  REPLY TO ID?\n"
                                        "      1  DSO/K935B,CF:91.1CT,FV:v2.1\n"
                                        "      7  ACME DMM,1234\n"));

  // Another query; the simple instrument does not answer it.
  CheckoutRun other = RunTool("device 7 ACME\n", {"scan", "--query", "*IDN?"});
  EXPECT_EQ(other.status, 0) << other.errors;
  EXPECT_THAT(other.transcript, HasSubstr("ADDRESS  REPLY TO *IDN?\n"));
  EXPECT_THAT(other.transcript, HasSubstr("      7  (none)\n"));

  // Too few devices for the expectation: the library's report, then Esc.
  CheckoutRun few = RunTool("key Esc\n", {"scan", "17"});
  EXPECT_EQ(few.status, 1);
  EXPECT_THAT(few.transcript, HasSubstr(" NUMBER OF FOUND DEVICES: 1 - EXPECTED NUMBER OF DEVICES: > 2"));
  EXPECT_THAT(few.transcript, Not(HasSubstr("REPLY TO")));
}

// The built program with its standard output in a file and no terminal at
// all: the table goes to the file; a report that asks for a key ends the
// run on standard error, since nobody can answer it.
TEST(Gpibtool, ScanIntoAFileNeedsNoTerminal) {
  struct Case {
    std::string args;
    int status;
    std::string out, err;
  };
  const Case cases[] = {
      {"--bus sim scan", 0,
       "SIMULATED BENCH - no instrument is connected\nADDRESS  REPLY TO ID?\n      1  DSO/K935B,CF:91.1CT,FV:v2.1\n",
       ""},
      {"--bus sim scan 2", 1, "",
       "gpibtool: the report above waits for a key, but there is no terminal to answer it; run gpibtool on a "
       "terminal\n"},
  };
  const std::string out = TempFile(""), err = TempFile("");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    std::string command = std::string(K9_BINARY_DIR) + "/gpibtool " + c.args + " </dev/null >" + out + " 2>" + err;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), c.status);
    EXPECT_EQ(Slurp(out), c.out);
    const std::string errors = Slurp(err);
    EXPECT_TRUE(errors.ends_with(c.err)) << errors;
    if (c.status != 0) {
      EXPECT_THAT(errors, HasSubstr(" NUMBER OF FOUND DEVICES: 1 - EXPECTED NUMBER OF DEVICES: 2"));
    }
  }
  std::remove(out.c_str());
  std::remove(err.c_str());
}

TEST(Gpibtool, AddressMovesTheBoundDevice) {
  // Nothing was found at 9: the operator confirms.
  CheckoutRun yes = RunTool("key y\n", {"address", "ZEBDEV1", "9"});
  EXPECT_EQ(yes.status, 0) << yes.errors;
  EXPECT_THAT(yes.transcript, HasSubstr("ZEBDEV1: address 9 (was 1) - the name now points at address 9; "
                                        "the instrument's own address is set at the instrument\n"));
  EXPECT_EQ(yes.trace.back()["call"], "ibpad");
  EXPECT_EQ(yes.trace.back()["arg"], 9);

  CheckoutRun no = RunTool("key n\n", {"address", "ZEBDEV1", "9"});
  EXPECT_EQ(no.status, 1);
  EXPECT_THAT(no.errors, HasSubstr("the address of ZEBDEV1 was not changed"));

  // 0 asks; 5 is where the scan found the multimeter, which stays unbound.
  CheckoutRun asked = RunTool("device 5 ACME\ntype 5\nkey Enter\n", {"address", "ZEBDEV1", "0"});
  EXPECT_EQ(asked.status, 0) << asked.errors;
  EXPECT_THAT(asked.transcript, HasSubstr(" CURRENT ADDRESS = 1 - ENTER THE NEW ADDRESS >>> 5"));
  EXPECT_THAT(asked.transcript, HasSubstr("ZEBDEV1: address 5 (was 1) - "));

  CheckoutRun negative = RunTool("", {"address", "ZEBDEV1", "-5", "/sw"});
  EXPECT_EQ(negative.status, 1);
  EXPECT_THAT(negative.transcript, HasSubstr(" ADRESSEN MÅSTE VARA STÖRRE ÄN 0 OCH MINDRE ÄN 31 !"));
  // The last address set is the binding's, to the scope at 1.
  nlohmann::json last_pad;
  for (const auto& line : negative.trace) {
    if (line["call"] == "ibpad") last_pad = line;
  }
  EXPECT_EQ(last_pad["arg"], 1);
}

TEST(Gpibtool, HelpRunsTheBrowser) {
  CheckoutRun run = RunTool("type xyz\nkey Enter\ntype manual\nkey Enter\nkey Esc\n", {"help", "ChangeAddress"});
  EXPECT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, HasSubstr(" ChangeAddress DEV%, NewAddress% - version 3.1"));
  EXPECT_THAT(run.transcript, HasSubstr(" No help available for \"xyz\" !"));
  EXPECT_THAT(run.transcript, HasSubstr(" Manual DEV% - version 3.5"));
  // Not a single bus call: the trace holds only the keys typed.
  for (const auto& line : run.trace) EXPECT_EQ(line["call"], "key") << line;
}

TEST(Gpibtool, UsageHelpAndErrors) {
  CheckoutRun help = RunTool("", {"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_THAT(help.transcript, HasSubstr("usage: gpibtool [options] COMMAND"));

  CheckoutRun wrong = RunTool("", {"scan", "lots"});
  EXPECT_EQ(wrong.status, 2);
  EXPECT_THAT(wrong.errors,
              HasSubstr("gpibtool: the expected number of devices lots is no whole number from -32768 to 32767\n"
                        "Try 'gpibtool --help' for more information.\n"));

  CheckoutRun bad = RunTool("frobnicate\n", {"scan"});
  EXPECT_EQ(bad.status, 2);
  EXPECT_THAT(bad.errors, HasSubstr("unknown directive"));
}

namespace {

// gpibtool over the real Linux GPIB library and the emulated board, with
// the bench of `scenario` on the board's cable (the scenario's keys are the
// PC's, typed by the run's own bench, as on any real bus).
CheckoutRun RunToolOnTheRealLibrary(const std::string& scenario, std::vector<std::string> args) {
  sim::Bench bench(sim::Timing::Virtual);
  sim::Furnish(bench, sim::ParseScenario(scenario, "scenario"));
  RealLibgpib real(bench);
  if (!real.bus) {
    CheckoutRun failed;
    failed.errors = real.why;
    return failed;
  }
  args.insert(args.begin(), {"--bus", "native", "--gpib-lib", kRealLibgpib});
  return RunTool(scenario, args);
}

// The trace without its times (a key's wait starts on the run's own clock,
// and the bus's time limits pass on the bench's) and with the descriptors
// numbered in the order of first use: the real library numbers them from 16. Its other
// differences from the simulated bus (see tests/app/native_checkout_test.cpp)
// are undone as there.
std::vector<nlohmann::json> Comparable(std::vector<nlohmann::json> trace) {
  std::map<int, int> renumbered;
  for (nlohmann::json& line : trace) {
    line.erase("t");
    line.erase("start");
    if (line.contains("ud")) line["ud"] = renumbered.emplace(line["ud"].get<int>(), renumbered.size()).first->second;
    if (!line.contains("ibsta")) continue;  // a key the program took
    int sta = line["ibsta"].get<int>() & ~0x20;
    if (line["call"] != "ibrd") sta &= ~platform::END;
    if (sta & platform::ERR) sta &= ~platform::CMPL;
    line["ibsta"] = sta;
    if (line["call"] == "ibrsp" && !(sta & platform::ERR)) line["ibcnt"] = 1;
  }
  return trace;
}

}  // namespace

// scan, term and address through the real library: the same screens and
// the same driver calls as on the simulated bus, with empty addresses (no
// listener), a query left unanswered (a read's time-out) and the changed
// address among them.
TEST(GpibtoolOnTheRealLibrary, ScanTermAndAddressAsOnTheSimulatedBus) {
  SKIP_WITHOUT_REAL_LIBGPIB();
  struct Case {
    std::string scenario;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"device 7 ACME DMM,1234\nsilent ID?\n", {"scan"}},
      {Fixture("terminal_session.txt"), {"term"}},
      {"key y\n", {"address", "ZEBDEV1", "9"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    CheckoutRun sim = RunTool(c.scenario, c.args);
    CheckoutRun real = RunToolOnTheRealLibrary(c.scenario, c.args);
    EXPECT_EQ(real.status, sim.status) << real.errors;
    std::string transcript = sim.transcript;
    const std::string note = "SIMULATED BENCH - no instrument is connected\n";
    if (transcript.find(note) != std::string::npos) transcript.erase(transcript.find(note), note.size());
    EXPECT_EQ(real.transcript, transcript);
    std::vector<nlohmann::json> real_calls = Comparable(real.trace), sim_calls = Comparable(sim.trace);
    ASSERT_EQ(real_calls.size(), sim_calls.size());
    for (std::size_t i = 0; i < sim_calls.size(); ++i) ASSERT_EQ(real_calls[i], sim_calls[i]) << "record " << i;
  }
}

// No board: the real library's own three lines on standard error, the
// library's report, and an end for want of a key to answer it.
TEST(GpibtoolOnTheRealLibrary, ABoardThatIsNotThere) {
  SKIP_WITHOUT_REAL_LIBGPIB();
  const std::string conf = TempFile(kBenchGpibConf), out = TempFile(""), err = TempFile("");
  std::string command = "IB_CONFIG=" + conf + " ASAN_OPTIONS=detect_leaks=0 " + std::string(K9_BINARY_DIR) +
                        "/gpibtool --bus native --gpib-lib " + kRealLibgpib + " scan </dev/null >" + out + " 2>" + err;
  int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  const std::string errors = Slurp(err);
  EXPECT_THAT(errors, HasSubstr("libgpib: ibBoardOpen failed to open device file /dev/gpib0\n"
                                "libgpib: No such file or directory\n"
                                "libgpib: ibfind failed to get descriptor\n"));
  EXPECT_THAT(errors, HasSubstr("CAN NOT FIND \"GPIB0\""));
  for (const std::string& file : {conf, out, err}) std::remove(file.c_str());
}
