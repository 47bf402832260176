#include "sim/trace_to_scenario.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "checkout_run.h"
#include "sim/scenario.h"
#include "sim_server_process.h"
#include "source_file.h"

using ::testing::HasSubstr;
using ::testing::Not;

namespace {

// The trace file as the program wrote it, its start record first.
std::string TraceText(const CheckoutRun& run) {
  std::string text = run.start.is_null() ? "" : run.start.dump() + "\n";
  for (const auto& record : run.trace) text += record.dump() + "\n";
  return text;
}

// The records that a replay must give again: all but the start record,
// without their times.
std::vector<nlohmann::json> Untimed(const CheckoutRun& run) {
  std::vector<nlohmann::json> records;
  for (nlohmann::json record : run.trace) {
    if (record["call"] == "start") continue;
    record.erase("t");
    record.erase("start");
    records.push_back(record);
  }
  return records;
}

std::vector<double> Times(const CheckoutRun& run) {
  std::vector<double> times;
  for (const auto& record : run.trace)
    if (record["call"] != "start") times.push_back(record["t"].get<double>());
  return times;
}

// Runs the scenario, turns its trace into a scenario, runs that and checks
// that the replay gives the same records, times within the trace's rounding
// to milliseconds, and the same exit status. Gives the replayed scenario.
std::string ExpectExactReplay(const CheckoutRun& first, const std::string& scenario, const std::string& what,
                              double tolerance = 0.0025) {
  std::string replayed = sim::TraceToScenario(TraceText(first), "run.trace").scenario;
  CheckoutRun replay = RunCheckout(replayed);
  EXPECT_EQ(replay.status, first.status) << what << "\n" << replay.errors << "\n" << replayed;
  std::vector<nlohmann::json> a = Untimed(first), b = Untimed(replay);
  std::size_t same = 0;
  while (same < a.size() && same < b.size() && a[same] == b[same]) ++same;
  EXPECT_TRUE(same == a.size() && same == b.size())
      << what << ": the replay differs from record " << same << " on: " << (same < a.size() ? a[same].dump() : "(end)")
      << " / " << (same < b.size() ? b[same].dump() : "(end)") << "\n"
      << scenario << "\n----\n"
      << replayed;
  if (same == a.size() && same == b.size()) {
    std::vector<double> ta = Times(first), tb = Times(replay);
    double worst = 0;
    for (std::size_t i = 0; i < ta.size(); ++i) worst = std::max(worst, std::fabs(ta[i] - tb[i]));
    EXPECT_LE(worst, tolerance) << what << ": times moved by " << worst << " s";
  }
  return replayed;
}

std::string ExpectExactReplay(const std::string& scenario, const std::string& what) {
  return ExpectExactReplay(RunCheckout(scenario), scenario, what);
}

// A seeded scenario of the kinds of runs seen in the field: models and
// identities, devices, faults, odd replies and silent queries, presses
// with and without times, MENU OFF, keys at the library's prompts, and a
// list of actions that may end anywhere.
std::string RandomScenario(unsigned seed) {
  std::mt19937 random(seed);
  auto chance = [&](int percent) { return static_cast<int>(random() % 100) < percent; };
  auto pick = [&](const std::vector<std::string>& from) { return from[random() % from.size()]; };
  auto seconds = [&](int most_ms) {
    char text[16];
    std::snprintf(text, sizeof text, "%.3f", (1 + random() % most_ms) / 1000.0);
    return std::string(text);
  };
  std::ostringstream s;
  s << "model " << pick({"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962", "K999"}) << "\n";
  // An identity that the checkout does not take ends in its report, which
  // waits for a key: Escape ends the run there.
  if (chance(8))
    s << "identity " << pick({"FOO", "DSO/K935B", "DSO/K93,CF", "DSO/K962 ,x"}) << "\n"
      << (chance(50) ? "key Esc\n" : "");
  int address = chance(20) ? 2 + static_cast<int>(random() % 8) : 1;
  if (address != 1) s << "address " << address << "\n";
  if (chance(25)) s << "device " << (address == 12 ? 13 : 12) << " " << pick({"HP3325B", "DSO/K935A,x", ""}) << "x\n";
  if (chance(25))
    s << "fault " << pick({"bandwidth", "calibrator", "position", "linearity", "cmrr", "vertical"}) << "\n";
  for (int n = static_cast<int>(random() % 4); n > 0; --n) {
    s << pick({"reply CURS?DISP:VAL 0.1979", "reply CURS?DISP:VAL abc", "reply CURS?DISP:VAL ", "silent CURS?DISP:VAL",
               "reply MAX? 200", "reply MINI? -1E9", "silent MAX?", "reply CH1?VAR 101", "reply CH2?VAR x",
               "silent ID?", "reply CURS?DISP:VAL 1E39"})
      << "\n";
  }
  // The attenuator check (button 1 of the first page) polls for a timed
  // press between its pauses and runs for an hour of virtual time without
  // one for each channel: the second and fourth actions after a press of
  // button 1 are timed presses.
  int since_button_1 = 0;
  for (int n = 3 + static_cast<int>(random() % 35); n > 0; --n) {
    ++since_button_1;
    const bool polled = (since_button_1 == 2 || since_button_1 == 4);
    int kind = polled ? 0 : static_cast<int>(random() % 100);
    std::string after = polled || chance(30) ? " after " + seconds(6000) : "";
    if (kind < 78) {
      // The ready prompts between them take any other button, so that the
      // count goes on.
      unsigned button = since_button_1 == 1 || since_button_1 == 3 ? 2 + random() % 4 : 1 + random() % 5;
      if (button == 1) since_button_1 = 0;
      s << "press " << button << after << "\n";
    } else if (kind < 86) {
      s << "event 700" << after << "\n";
    } else if (kind < 96) {
      s << "key " << pick({"Esc", "Enter", "a", "F1"}) << after << "\n";
    } else {
      s << "press " << 1 + random() % 5 << " after " << seconds(300) << "\n";
    }
  }
  return s.str();
}

}  // namespace

TEST(TraceToScenario, ReplaysTheWholeCheckoutAndTheDocumentedExamples) {
  for (const char* name : {"bench/full_checkout.scn", "tests/sim/scenarios/calibrator_pass.txt",
                           "tests/sim/scenarios/calibrator_fail.txt", "tests/sim/scenarios/gateway_replies.txt"}) {
    ExpectExactReplay(SourceFile(name), name);
  }
}

// The scenario of a failing check says where each part came from; the
// press that the program never read with EVE? gets button 1.
TEST(TraceToScenario, WritesTheBenchRepliesAndActionsWithTheirLines) {
  std::string replayed = ExpectExactReplay(SourceFile("tests/sim/scenarios/calibrator_fail.txt"), "calibrator_fail");
  EXPECT_THAT(replayed, HasSubstr("# line 1: recorded by k9xx-checkout "));
  EXPECT_THAT(replayed, HasSubstr("model K933S   # line 69: the oscilloscope's identity\n"));
  EXPECT_THAT(replayed, HasSubstr("identity DSO/K933S,CF:91.1CT,FV:v2.1\n"));
  EXPECT_THAT(replayed, HasSubstr("# line 132\nreply CURS?DISP:VAL 0.1\n"));
  EXPECT_THAT(replayed, HasSubstr("press 3   # line 112: ended a wait for a service request\n"));
  EXPECT_THAT(replayed, HasSubstr("press 1 after 8   # line 160:"));
}

// Keys at the library's reports and in pauses, MENU OFF, presses that the
// attenuator check reads between its pauses, an operation cut short by a
// press, a read that times out, a device beside the oscilloscope, and the
// oscilloscope's cable pulled and plugged in again during a check.
TEST(TraceToScenario, ReplaysKeysTimedPressesAndTheBench) {
  const struct {
    const char* what;
    const char* scenario;
  } cases[] = {
      {"keys at a report and in the banner's pause", "identity FOO\nkey a after 1\nkey Enter\nkey Esc\n"},
      {"MENU OFF and back", "event 700\npress 2\nevent 700 after 3.5\npress 5\npress 5\n"},
      {"attenuator presses between pauses",
       "press 1\npress 1\npress 2 after 2.5\npress 1\npress 3 after 2.25\n"
       "press 5\n"},
      {"a press during the menu's operation", "press 4\npress 1\npress 2 after 0.25\npress 1 after 0.1\n"},
      {"the oscilloscope off the bus and back",
       "press 1\npress 1\noff after 1.5\nkey Enter\nkey Enter\non after 0\n"
       "press 2 after 4\npress 1\npress 3 after 2\n"},
      {"a silent query and a device",
       "address 4\ndevice 9 HP3325B\nsilent CURS?DISP:VAL\npress 4\npress 4\n"
       "press 3\npress 1\npress 1\npress 1\npress 5\npress 5\npress 5\n"},
  };
  for (const auto& c : cases) ExpectExactReplay(c.scenario, c.what);
}

// In parts of 50 seeds, which ctest runs side by side.
class TraceToScenarioSeeds : public testing::TestWithParam<unsigned> {};

TEST_P(TraceToScenarioSeeds, RoundTripsTwoHundredRandomScenarios) {
  for (unsigned seed = GetParam() * 50 + 1; seed <= GetParam() * 50 + 50; ++seed) {
    ExpectExactReplay(RandomScenario(seed), "seed " + std::to_string(seed));
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Part, TraceToScenarioSeeds, testing::Range(0u, 4u));

// A trace taken through k9xx-sim as a LAN/GPIB gateway replays on the
// simulated bus with the same records and status. Its times are the
// checkout's own clock, which does not run while the gateway waits (a
// read's time-out passes on the gateway): those times may differ.
TEST(TraceToScenario, ReplaysATraceTakenThroughTheGateway) {
  for (const char* name : {"tests/sim/scenarios/calibrator_fail.txt", "tests/sim/scenarios/gateway_replies.txt"}) {
    std::string script = TempFile(SourceFile(name));
    SimServerProcess gateway({"--script", script, "--no-portmapper"});
    ASSERT_GT(gateway.port, 0) << gateway.line;
    CheckoutRun through = RunCheckout(SourceFile(name), {"--bus", gateway.Bus()});
    std::remove(script.c_str());
    ASSERT_EQ(through.status, 0) << through.errors;
    ExpectExactReplay(through, SourceFile(name), name, std::numeric_limits<double>::infinity());
  }
}

// A trace from before the start record was written converts all the same.
TEST(TraceToScenario, ATraceWithoutItsStartRecordConverts) {
  CheckoutRun first = RunCheckout(SourceFile("tests/sim/scenarios/calibrator_fail.txt"));
  ASSERT_FALSE(first.start.is_null());
  std::string text = TraceText(first);
  CheckoutRun replay = RunCheckout(sim::TraceToScenario(text.substr(text.find('\n') + 1), "old.trace").scenario);
  EXPECT_EQ(replay.status, first.status);
  EXPECT_EQ(Untimed(replay), Untimed(first));
}

// The recorded run's names become scenario lines of their own; one that a
// line cannot hold stays out, and says so.
TEST(TraceToScenario, TheStartRecordsNamesGoIntoTheScenario) {
  const std::string trace =
      "{\"t\":0.000,\"call\":\"start\",\"program\":\"k9xx-checkout\",\"version\":\"1\",\"bus\":\"sim\","
      "\"utc\":\"2026-12-24T11:30:05Z\",\"serial\":\"U-9 # 2\",\"operator\":\"a\\nb\",\"station\":\"bench-7\"}\n";
  const std::string scenario = sim::TraceToScenario(trace, "run.trace").scenario;
  EXPECT_THAT(scenario, HasSubstr("\nserial U-9 # 2\n"));
  EXPECT_THAT(scenario, HasSubstr("\nstation bench-7\n"));
  EXPECT_THAT(scenario, HasSubstr("# line 1: the recorded run's operator holds a line break and is left out\n"));
  const sim::Scenario parsed = sim::ParseScenario(scenario, "run.scn");
  EXPECT_EQ(parsed.recorded.serial, "U-9 # 2");
  EXPECT_EQ(parsed.recorded.operator_name, "");
  EXPECT_EQ(parsed.recorded.station, "bench-7");
}

TEST(TraceToScenario, BadTracesAreToldWithTheirLine) {
  const std::string whole = R"({"t":0.000,"call":"ibfind","arg":"GPIB0","ibsta":256,"iberr":0,"ibcnt":0})"
                            "\n";
  const struct {
    std::string text;
    std::string message;
  } cases[] = {
      {whole + "not json\n" + whole, "run.trace:2: not a JSON object"},
      {whole + R"({"level":"info","msg":"started"})"
               "\n",
       "run.trace:2: not a record of a bus trace"},
      {R"({"t":1,"call":"GET /index.html"})"
       "\n",
       "run.trace:1: unknown call \"GET /index.html\""},
      {whole + R"({"t":0.1,"call":"ibwrt","ud":3,"pad":1,"data":"\u0100","ibsta":256})"
               "\n",
       "run.trace:2: \"data\" holds a character above 255"},
      {"", "run.trace: the trace is empty"},
  };
  for (const auto& c : cases) {
    try {
      sim::TraceToScenario(c.text, "run.trace");
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const sim::TraceError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message));
    }
  }
}

// A program killed in the middle of a line leaves a cut record: the
// records before it are converted and replay up to where the run stopped.
TEST(TraceToScenario, ACutTraceConvertsUpToItsLastWholeRecord) {
  CheckoutRun first = RunCheckout(SourceFile("tests/sim/scenarios/calibrator_pass.txt"));
  std::string text = TraceText(first);
  std::size_t cut = text.find("\"data\":\"CURS?DISP:VAL\"");
  ASSERT_NE(cut, std::string::npos);
  std::string head = text.substr(0, cut);
  const int lines = static_cast<int>(std::count(head.begin(), head.end(), '\n'));
  sim::TraceConversion conversion = sim::TraceToScenario(head, "run.trace");
  ASSERT_TRUE(conversion.cut_short);
  EXPECT_THAT(*conversion.cut_short,
              HasSubstr("run.trace:" + std::to_string(lines + 1) + ": the trace ends in the middle of a record"));
  CheckoutRun replay = RunCheckout(conversion.scenario);
  EXPECT_EQ(replay.status, 3) << "the replay runs out where the trace does";
  std::vector<nlohmann::json> a = Untimed(first), b = Untimed(replay);
  const int records = lines - (first.start.is_null() ? 0 : 1);
  ASSERT_GE(b.size(), static_cast<std::size_t>(records));
  for (int i = 0; i < records; ++i) EXPECT_EQ(b[i], a[i]) << "record " << i;
}

TEST(TraceToScenario, TheCommandWritesTheScenarioOrSaysWhatIsWrong) {
  std::string trace = TempFile(TraceText(RunCheckout(SourceFile("tests/sim/scenarios/calibrator_pass.txt"))));
  std::string scenario = TempFile("");
  std::ostringstream out, err;
  EXPECT_EQ(sim::ConvertTraceFile(trace, scenario, out, err), 0) << err.str();
  EXPECT_EQ(err.str(), "");
  std::ifstream written(scenario);
  std::string first_line;
  std::getline(written, first_line);
  EXPECT_THAT(first_line, HasSubstr("# The bench and the technician of the bus trace " + trace));
  EXPECT_EQ(sim::ConvertTraceFile("/nonexistent/run.trace", scenario, out, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("k9xx-sim: /nonexistent/run.trace: cannot be read"));
  EXPECT_EQ(sim::ConvertTraceFile(trace, "/nonexistent/dir/run.scn", out, err), 2);
  EXPECT_THAT(err.str(), HasSubstr("/nonexistent/dir/run.scn: cannot be written"));
  std::remove(trace.c_str());
  std::remove(scenario.c_str());
}

// Records that a damaged or forged trace may hold: each is refused at its
// line, or converted so that no text of it adds a line to the scenario.
TEST(TraceToScenario, HostileRecordsAreRefusedAtTheirLineOrQuotedInComments) {
  const std::string start = R"({"t":0,"call":"start","program":"k9xx-checkout","version":"1","bus":"sim"})"
                            "\n";
  auto id_reply = [](const std::string& reply) {
    return std::string(R"({"t":0.1,"call":"ibwrt","ud":3,"pad":1,"data":"ID?","ibsta":256})") + "\n" +
           R"({"t":0.2,"call":"ibrd","ud":3,"pad":1,"data":)" + nlohmann::json(reply).dump() + R"(,"ibsta":8448})" +
           "\n";
  };
  const std::string query = R"({"t":0.3,"call":"ibwrt","ud":3,"pad":1,"data":"CURS?DISP:VAL","ibsta":256})"
                            "\n";
  const struct {
    std::string text;
    std::string message;
  } refused[] = {
      {start + std::string(300000, '[') + "\n", "run.trace:2: the record nests deeper than 16 levels"},
      {start + "{\"t\":1,\"call\":\"key\",\"data\":\"\xff\"}\n", "run.trace:2: the record is not UTF-8 text"},
      {R"({"t":0,"call":"start","program":1})"
       "\n",
       "run.trace:1: \"program\" is not a text"},
      {R"({"t":0,"call":"start","version":[]})"
       "\n",
       "run.trace:1: \"version\" is not a text"},
      {R"({"t":0,"call":"start","bus":{"a":null}})"
       "\n",
       "run.trace:1: \"bus\" is not a text"},
      {R"({"t":1e300,"call":"ibsic","ud":0,"ibsta":256})"
       "\n",
       "run.trace:1: \"t\" is outside 0 to 1000000000 seconds"},
      {R"({"t":1,"call":"ibsic","ud":4294967296,"ibsta":256})"
       "\n",
       "run.trace:1: \"ud\" is out of range"},
      {R"({"t":1,"call":"ibsic","ud":100000000000000000000,"ibsta":256})"
       "\n",
       "run.trace:1: \"ud\" is not a whole number"},
      {R"({"t":1,"call":"key","data":"\r","from":7})"
       "\n",
       "run.trace:1: \"from\" is not a text"},
      {start + id_reply("DSO/K935B,CF:91.1CT,FV:v2.1\nreply CURS?DISP:VAL 0.5\n"),
       "run.trace:2: the oscilloscope's reply to ID? holds a line feed, which a scenario cannot give: "
       "\"DSO/K935B,CF:91.1CT,FV:v2.1\\nreply CURS?DISP:VAL 0.5\""},
      {start + id_reply("DSO/K935B\r\n"), "run.trace:2: the oscilloscope's reply to ID? ends in a carriage return"},
      {start + query + R"({"t":0.4,"call":"ibrd","ud":3,"pad":1,"data":")" + std::string(70000, '4') +
           R"(\n","ibsta":8448})" + "\n",
       "run.trace:2: the reply to \"CURS?DISP:VAL\" is longer than a scenario line may be"},
      {start + R"({"t":100000,"call":"key","data":"\r","from":"pause","start":0})"
               "\n",
       "run.trace:2: this comes 100000 s after the action before it"},
      {start + std::string(sim::kMaxTraceRecord + 1, ' ') + "\n", "run.trace:2: the line is longer than 1048576 bytes"},
  };
  for (const auto& c : refused) {
    std::string path = TempFile(c.text);
    std::ostringstream out, err;
    EXPECT_EQ(sim::ConvertTraceFile(path, "-", out, err), 2) << c.message;
    std::string told = err.str();
    const std::string prefix = "k9xx-sim: " + path;
    if (told.rfind(prefix, 0) == 0) told = "k9xx-sim: run.trace" + told.substr(prefix.size());
    EXPECT_THAT(told, HasSubstr("k9xx-sim: " + c.message));
    EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << "one line: " << told;
    EXPECT_EQ(out.str(), "");
    std::remove(path.c_str());
  }

  // Texts that go into comments only: escaped there, on their one line.
  const std::string quoted[] = {
      R"({"t":0,"call":"start","program":"x\nreply CURS?DISP:VAL 0.5","bus":"\u001b[2J"})"
      "\n",
      start + R"({"t":1,"call":"key","data":"\u00ff\n"})"
              "\n",
      start +
          R"({"t":0.1,"call":"ibwrt","ud":3,"pad":1,"data":"CURS?\nreply;X?\r","ibsta":256})"
          "\n" +
          R"({"t":0.2,"call":"ibrd","ud":3,"pad":1,"data":"1\n","ibsta":8448})"
          "\n",
      start +
          R"({"t":0.1,"call":"ibwrt","ud":3,"pad":7,"data":"X?\nreply CURS?DISP:VAL 1","ibsta":256})"
          "\n" +
          R"({"t":0.2,"call":"ibrd","ud":3,"pad":7,"data":"1\n","ibsta":8448})"
          "\n",
  };
  for (const std::string& text : quoted) {
    sim::TraceConversion conversion = sim::TraceToScenario(text, "run.trace\nreply CURS?DISP:VAL 0.5");
    sim::Scenario scenario = sim::ParseScenario(conversion.scenario, "run.scn");
    for (const sim::ScriptedReply& reply : scenario.replies) {
      EXPECT_NE(reply.query, "CURS?DISP:VAL") << text;
    }
    for (const char* line : {"\nreply CURS?DISP:VAL", "\x1b"})
      EXPECT_THAT(conversion.scenario, Not(HasSubstr(line))) << conversion.scenario;
  }
}

// The scenario is written whole, beside the trace and never over it.
TEST(TraceToScenario, TheScenarioIsNeverTheTraceAndIsWrittenWhole) {
  const std::string text = TraceText(RunCheckout(SourceFile("tests/sim/scenarios/calibrator_pass.txt")));
  std::string trace = TempFile(text);
  std::string link = trace + ".link";
  ASSERT_EQ(symlink(trace.c_str(), link.c_str()), 0);
  for (const std::string& output : {trace, link}) {
    std::ostringstream out, err;
    EXPECT_EQ(sim::ConvertTraceFile(trace, output, out, err), 2);
    EXPECT_THAT(err.str(), HasSubstr("is the trace " + trace + " itself"));
  }
  std::ifstream kept(trace, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), text) << "the trace is untouched";
  // A full disk leaves the old scenario as it was.
  std::ostringstream out, err;
  if (access("/dev/full", W_OK) == 0) {
    EXPECT_EQ(sim::ConvertTraceFile(trace, "/dev/full", out, err), 2);
    EXPECT_THAT(err.str(), HasSubstr("/dev/full: cannot be written: No space left on device"));
  }
  std::remove(link.c_str());
  std::remove(trace.c_str());
}
