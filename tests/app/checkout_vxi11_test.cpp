#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

#include "checkout_run.h"
#include "misbehaving_gateway.h"
#include "results/html_report.h"
#include "results/store.h"
#include "results/text_tables.h"
#include "sim_server_process.h"
#include "source_file.h"

namespace {

// The records without their times: the same on every bus.
std::vector<nlohmann::json> Untimed(std::vector<nlohmann::json> trace) {
  for (auto& line : trace) line.erase("t");
  return trace;
}

// The whole checkout but for the attenuator check: that check polls for a
// press while the PC pauses, and the PC's pauses pass only on the PC's own
// virtual clock, so a timed press never falls due on the gateway's.
std::string WithoutTheAttenuatorCheck(std::string scenario) {
  const std::size_t from = scenario.find("press 1            # ATTEN COMP");
  const std::size_t to = scenario.find("press 2            # POS EFFECT");
  if (from != std::string::npos && to != std::string::npos) scenario.erase(from, to - from);
  return scenario;
}

TEST(CheckoutThroughAGateway, GivesTheSameTraceAsTheSimulatedBus) {
  const std::string scenarios[] = {SourceFile("tests/sim/scenarios/calibrator_pass.txt"),
                                   SourceFile("tests/sim/scenarios/gateway_replies.txt"),
                                   WithoutTheAttenuatorCheck(SourceFile("bench/full_checkout.scn"))};
  for (const std::string& scenario : scenarios) {
    CheckoutRun direct = RunCheckout(scenario);
    ASSERT_EQ(direct.status, 0) << direct.errors;

    std::string script = TempFile(scenario);
    SimServerProcess gateway({"--script", script, "--no-portmapper"});
    ASSERT_GT(gateway.port, 0) << gateway.line;
    CheckoutRun through = RunCheckout(scenario, {"--bus", gateway.Bus()});
    std::remove(script.c_str());
    EXPECT_EQ(through.status, 0) << through.errors;
    EXPECT_EQ(through.transcript, direct.transcript);
    ASSERT_EQ(Untimed(through.trace).size(), Untimed(direct.trace).size());
    EXPECT_EQ(Untimed(through.trace), Untimed(direct.trace));
  }
}

// A run through k9xx-sim's gateway is recorded as simulated, as one on the
// built-in bench is: the list marks it, the report has its banner.
TEST(CheckoutThroughAGateway, IsRecordedAsSimulated) {
  const std::string scenario = SourceFile("tests/sim/scenarios/calibrator_pass.txt");
  std::string script = TempFile(scenario);
  SimServerProcess gateway({"--script", script, "--no-portmapper"});
  ASSERT_GT(gateway.port, 0) << gateway.line;
  const std::string db = TempFile("") + ".db";
  CheckoutRun through = RunCheckout(scenario, {"--bus", gateway.Bus(), "--results", db});
  std::remove(script.c_str());
  EXPECT_EQ(through.status, 0) << through.errors;
  auto store = results::OpenStore(db, true);
  std::vector<std::string> ids = store->FindRuns("", 2);
  ASSERT_EQ(ids.size(), 1u);
  const results::Run run = *store->LoadRun(ids.front());
  EXPECT_TRUE(run.simulated);
  EXPECT_EQ(run.bus, gateway.Bus());
  std::ostringstream report;
  results::WriteReport(run, report);
  EXPECT_THAT(report.str(), ::testing::HasSubstr("SIMULATED RUN"));
  EXPECT_THAT(results::ListLine(run), ::testing::HasSubstr("(simulated)"));
  std::remove(db.c_str());
}

TEST(CheckoutThroughAGateway, AScenarioThatRunsOutEndsTheGatewaysRun) {
  // The gateway has no press for the menu: it ends its run with status 3,
  // and the checkout, left with a bus error, has no key for the prompt.
  std::string script = TempFile("key Enter\n");
  SimServerProcess gateway({"--script", script, "--no-portmapper"});
  ASSERT_GT(gateway.port, 0) << gateway.line;
  CheckoutRun run = RunCheckout("", {"--bus", gateway.Bus()});
  std::remove(script.c_str());
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.transcript, ::testing::HasSubstr("GPIB ERROR # 14 -"));
  EXPECT_EQ(gateway.Stop(), 3);
}

TEST(CheckoutThroughAGateway, AGatewayThatCannotBeReachedIsToldWhyBesideTheLibrarysReport) {
  // Port 1 on the loopback: nobody listens there.
  CheckoutRun run = RunCheckout("key Esc\n", {"--bus", "vxi11://127.0.0.1:1/gpib0"});
  EXPECT_THAT(run.transcript, ::testing::HasSubstr("GPIB0"));
  EXPECT_THAT(run.errors,
              ::testing::HasSubstr("k9xx-checkout: cannot reach the gateway 127.0.0.1:1: connection refused\n"));
}

TEST(CheckoutThroughAGateway, AGatewaysErrorIsToldAfterTheRunBesideTheLibrarysReport) {
  // A gateway that makes links and answers every other call with error 4.
  MisbehavingGateway gateway([](const platform::RpcCall& call) {
    if (call.procedure == platform::vxi11::kCreateLink) return MisbehavingGateway::Linked(call);
    return MisbehavingGateway::Reply(call, MisbehavingGateway::Words({4, 0, 0}));
  });
  CheckoutRun run = RunCheckout("key Esc\nkey Esc\nkey Esc\n", {"--bus", gateway.Url()});
  EXPECT_THAT(run.transcript, ::testing::HasSubstr("GPIB ERROR # 0 - DOS error."));
  EXPECT_THAT(run.errors, ::testing::HasSubstr("k9xx-checkout: the gateway 127.0.0.1 answered "));
  EXPECT_THAT(run.errors, ::testing::HasSubstr(" with VXI-11 error 4 (invalid link identifier)\n"));
}

TEST(CheckoutThroughAGateway, OptionsForTheGatewayBus) {
  struct Case {
    std::vector<std::string> args;
    std::string error;
  };
  const Case cases[] = {
      {{"--bus", "vxi11://127.0.0.1:1/gpib0", "--sim-fault", "cmrr"}, "need the simulated bus"},
      {{"--bus", "sim", "--gpib-conf", "/tmp/x.conf"},
       "--gpib-conf is for a vxi11 bus, a prologix bus or the native bus"},
      {{"--bus", "vxi11://127.0.0.1:70000/gpib0"}, "must be a number from 1 to 65535"},
      {{"--bus", "vxi11://127.0.0.1:1/gpib0", "--gpib-conf", "/nonexistent.conf"},
       "/nonexistent.conf: cannot be read: No such file or directory"},
  };
  for (const Case& c : cases) {
    CheckoutRun run = RunCheckout("", c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_THAT(run.errors, ::testing::HasSubstr(c.error));
  }
}

}  // namespace
