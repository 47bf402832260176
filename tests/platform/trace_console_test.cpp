#include "platform/trace_console.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "checkout_run.h"
#include "sim_fixture.h"

namespace {

std::vector<std::string> KeyRecords(const CheckoutRun& run) {
  std::vector<std::string> keys;
  for (const auto& record : run.trace)
    if (record["call"] == "key") keys.push_back(record.dump());
  return keys;
}

}  // namespace

// A key that ends the banner's pause early and the Escape that answers the
// library's report both stand in the trace, in their places among the bus
// calls, with the time the program began to wait for them.
TEST(TraceConsole, RecordsEveryKeyTheCheckoutTakes) {
  CheckoutRun run = RunCheckout("identity FOO\nkey a after 1\nkey Esc\n");
  EXPECT_EQ(run.status, 1);
  std::vector<std::string> keys = KeyRecords(run);
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[0], R"({"call":"key","data":"a","from":"pause","start":0.0,"t":1.0})");
  EXPECT_EQ(keys[1], R"({"call":"key","data":"\u001b","from":"wait","start":1.107,"t":1.107})");
  EXPECT_EQ(run.trace.front(), nlohmann::json::parse(keys[0])) << "the key came before the first bus call";
  EXPECT_EQ(run.trace.back(), nlohmann::json::parse(keys[1])) << "the Escape ended the run";
}

// A look at the keyboard that finds a key is recorded as such; one that
// finds none, and a pause that runs out, leave no record.
TEST(TraceConsole, RecordsLooksAndNothingForNoKey) {
  SimFixture f;
  std::FILE* file = std::tmpfile();
  platform::TraceBus trace(f.bus, file);
  platform::TraceConsole keys(f.console, trace);
  f.bench.Clock().AdvanceTo(2.5);
  EXPECT_EQ(keys.PollKey(), "");
  EXPECT_EQ(keys.WaitKey(1), "");
  f.bench.PersonAction(sim::Action{sim::ActionKind::Key, 0, std::string{'\0', 59}, std::nullopt, 0});
  EXPECT_EQ(keys.PollKey(), std::string({'\0', 59}));
  std::rewind(file);
  char line[256] = {};
  ASSERT_TRUE(std::fgets(line, sizeof line, file));
  EXPECT_STREQ(line, "{\"t\":3.500,\"call\":\"key\",\"data\":\"\\u0000;\",\"from\":\"look\",\"start\":3.500}\n");
  EXPECT_FALSE(std::fgets(line, sizeof line, file));
  std::fclose(file);
}
