// The unit and the people of a recorded run go with its trace: the trace's
// first record names them, its scenario carries them, and the replay's
// record takes them where its own options name none.
#include "app/recording.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>

#include "checkout_run.h"
#include "results/store.h"
#include "results_fixture.h"
#include "sim/trace_to_scenario.h"

namespace {

std::string TraceText(const CheckoutRun& run) {
  std::string text = run.start.dump() + "\n";
  for (const auto& record : run.trace) text += record.dump() + "\n";
  return text;
}

results::Run OnlyRun(const std::string& db) {
  std::vector<results::Run> runs;
  results::OpenStore(db)->ListRuns(results::RunFilter{}, [&](const results::Run& r) { runs.push_back(r); });
  EXPECT_EQ(runs.size(), 1u);
  return runs.empty() ? results::Run{} : runs[0];
}

std::string HostName() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

std::string LoginName() {
  const passwd* user = getpwuid(geteuid());
  return user ? user->pw_name : std::to_string(geteuid());
}

}  // namespace

TEST(RecordedRun, TheReplayRecordsTheUnitAndPeopleOfTheTrace) {
  const std::string login = LoginName();
  struct Case {
    const char* what;
    std::vector<std::string> recorded_with;
    std::vector<std::string> replayed_with;
    std::vector<std::string> start_keys;  // the recorded trace's start record, beyond the usual
    std::string serial, operator_name, station;
  };
  const std::vector<Case> cases = {
      {"all given",
       {"--serial", "U-9", "--operator", "anna berg", "--station-name", "bench-7"},
       {},
       {"serial", "operator", "station"},
       "U-9",
       "anna berg",
       "bench-7"},
      {"the replay's own options first",
       {"--serial", "U-9", "--operator", "anna"},
       {"--operator", "bo"},
       {"serial", "operator", "station"},
       "U-9",
       "bo",
       HostName()},
      {"no serial given", {"--operator", "anna"}, {}, {"operator", "station"}, "not given", "anna", HostName()},
      // A run without a record, as every trace before these fields: the
      // replay names the replaying station's own.
      {"no record", {"--no-results"}, {}, {}, "not given", login, HostName()},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::vector<std::string> first_args = c.recorded_with;
    if (first_args.front() != "--no-results") first_args.insert(first_args.end(), {"--results", dir / "first.db"});
    CheckoutRun first = RunCheckout("press 5\n", first_args);
    ASSERT_EQ(first.status, 0) << c.what << first.errors;
    for (const char* key : {"serial", "operator", "station"}) {
      const bool expected = std::find(c.start_keys.begin(), c.start_keys.end(), key) != c.start_keys.end();
      EXPECT_EQ(first.start.contains(key), expected) << c.what << ": " << key << " in " << first.start.dump();
    }
    const std::string scenario = sim::TraceToScenario(TraceText(first), "run.jsonl").scenario;
    std::vector<std::string> replay_args = c.replayed_with;
    replay_args.insert(replay_args.end(), {"--results", dir / "replay.db"});
    CheckoutRun replay = RunCheckout(scenario, replay_args);
    ASSERT_EQ(replay.status, 0) << c.what << replay.errors << "\n" << scenario;
    const results::Run run = OnlyRun(dir / "replay.db");
    EXPECT_EQ(run.serial, c.serial) << c.what << "\n" << scenario;
    EXPECT_EQ(run.operator_name, c.operator_name) << c.what;
    EXPECT_EQ(run.station, c.station) << c.what;
    // The replay's trace names them again, for a replay of the replay.
    EXPECT_EQ(replay.start.value("operator", ""), c.operator_name) << c.what;
    EXPECT_EQ(first.Writes(), replay.Writes()) << c.what;
  }
}
