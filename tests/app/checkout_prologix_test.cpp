// The scripted checkout through k9xx-sim as a Prologix-style adapter, in
// both dialects, over TCP and a pseudo-terminal: the same PC screens, the
// same driver calls at the same (shared virtual) times and the same record
// as on the simulated bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout_run.h"
#include "results/record_json.h"
#include "results/store.h"
#include "results_fixture.h"
#include "sim_server_process.h"
#include "source_file.h"

namespace {

// The record apart from what says where and when it was made.
nlohmann::json Comparable(const std::string& db) {
  auto store = results::OpenStore(db, true);
  std::vector<std::string> ids = store->FindRuns("", 1);
  if (ids.empty()) return {};
  nlohmann::json run = results::ToJson(*store->LoadRun(ids.front()), true);
  // A run through the simulated adapter is as simulated as one on the simulated bus.
  for (const char* key : {"id", "started", "ended", "bus", "build"}) run.erase(key);
  for (auto& attempt : run["attempts"]) {
    attempt.erase("started");
    attempt.erase("ended");
  }
  return run;
}

struct Adapter {
  std::string dialect;
  std::string line;
  // Left in device mode by another program: the checkout takes it over.
  bool device_mode = false;
};

const Adapter kAdapters[] = {
    {"prologix", "tcp:0"}, {"prologix", "pty"}, {"ar488", "tcp:0"}, {"ar488", "pty"}, {"prologix", "pty", true},
};

TEST(CheckoutThroughAnAdapter, GivesTheSameRunAsTheSimulatedBus) {
  const std::string scenarios[] = {SourceFile("bench/full_checkout.scn"),
                                   SourceFile("tests/sim/scenarios/gateway_replies.txt")};
  TempDir dir;
  int n = 0;
  for (const std::string& scenario : scenarios) {
    const std::string direct_db = dir / ("direct" + std::to_string(n) + ".db");
    CheckoutRun direct = RunCheckout(scenario, {"--results", direct_db});
    ASSERT_EQ(direct.status, 0) << direct.errors;
    ASSERT_TRUE(Comparable(direct_db).contains("identity"));
    for (const Adapter& a : kAdapters) {
      const std::string where = a.dialect + " on " + a.line + (a.device_mode ? " in device mode" : "");
      std::string script = TempFile(scenario);
      std::vector<std::string> args = {"--script", script, "--prologix", a.line, "--prologix-dialect", a.dialect};
      if (a.device_mode) args.push_back("--prologix-device-mode");
      SimServerProcess adapter(args);
      ASSERT_FALSE(adapter.AdapterBus().empty()) << adapter.line;
      const std::string db = dir / ("through" + std::to_string(n++) + ".db");
      CheckoutRun through = RunCheckout(scenario, {"--bus", adapter.AdapterBus(), "--results", db});
      std::remove(script.c_str());
      EXPECT_EQ(through.status, 0) << where << through.errors;
      EXPECT_EQ(through.transcript, direct.transcript) << where;
      ASSERT_EQ(through.trace.size(), direct.trace.size()) << where;
      EXPECT_EQ(through.trace, direct.trace) << where;
      EXPECT_EQ(Comparable(db), Comparable(direct_db)) << where;
      EXPECT_EQ(adapter.Stop(), 0) << where;
    }
  }
}

TEST(CheckoutThroughAnAdapter, AnAdapterThatGoesAwayIsALibraryReportAndAReasonAfterTheEnd) {
  // The adapter's bench has no press for the menu: k9xx-sim ends its run
  // (status 3) and its line with it; the checkout reports the bus error and,
  // with no key for the report's prompt, ends too.
  for (const char* line : {"tcp:0", "pty"}) {
    std::string script = TempFile("key Enter\n");
    SimServerProcess adapter({"--script", script, "--prologix", line});
    ASSERT_FALSE(adapter.AdapterBus().empty()) << adapter.line;
    CheckoutRun run = RunCheckout("", {"--bus", adapter.AdapterBus()});
    std::remove(script.c_str());
    EXPECT_EQ(run.status, 3) << line;
    EXPECT_THAT(run.transcript, ::testing::HasSubstr("GPIB ERROR # 14 -")) << line;
    EXPECT_THAT(run.errors, ::testing::HasSubstr(std::string(line) == "pty" ? "the adapter is gone (unplugged?)"
                                                                            : "the adapter closed the connection"))
        << line;
    EXPECT_EQ(adapter.Stop(), 3) << line;
  }
}

TEST(CheckoutThroughAnAdapter, AnAdapterThatCannotBeReachedIsToldWhyBesideTheLibrarysReport) {
  CheckoutRun run = RunCheckout("key Esc\n", {"--bus", "prologix://127.0.0.1:1"});
  EXPECT_THAT(run.transcript, ::testing::HasSubstr("GPIB0"));
  EXPECT_THAT(run.errors, ::testing::HasSubstr("cannot reach the adapter 127.0.0.1:1: connection refused"));
  CheckoutRun serial = RunCheckout("key Esc\n", {"--bus", "prologix:///nonexistent/ttyUSB9"});
  EXPECT_THAT(serial.errors, ::testing::HasSubstr("cannot open /nonexistent/ttyUSB9: No such file or directory"));
}

TEST(CheckoutThroughAnAdapter, OptionsForTheAdapterBus) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bus", "prologix://127.0.0.1:70000"}, "must be a number from 1 to 65535"},
      {{"--bus", "prologix:///dev/ttyUSB0?baud=12"}, "must be baud=N"},
      {{"--bus", "prologix://"}, "is no adapter's address"},
      {{"--bus", "prologix://127.0.0.1:1", "--sim-fault", "cmrr"}, "need the simulated bus"},
      {{"--bus", "prologix://127.0.0.1:1", "--gpib-conf", "/nonexistent.conf"},
       "/nonexistent.conf: cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    CheckoutRun run = RunCheckout("", c.args);
    EXPECT_EQ(run.status, 2) << c.args[1];
    EXPECT_THAT(run.errors, ::testing::HasSubstr(c.error)) << c.args[1];
  }
}

}  // namespace
