#include "sim/prologix_adapter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace {

// The adapter as a conversation: the host's bytes, and what came back.
struct Conversation {
  sim::Bench bench;
  sim::PrologixAdapter adapter;
  explicit Conversation(const std::string& dialect, const std::string& scenario = "", bool device_mode = false)
      : adapter(bench, sim::PrologixAdapter::Config{*sim::DialectNamed(dialect), device_mode}) {
    sim::Furnish(bench, sim::ParseScenario(scenario, "test"));
  }
  std::string Say(const std::string& bytes) {
    std::string out;
    adapter.Take(bytes, out);
    return out;
  }
};

TEST(PrologixAdapter, EachDialectHasItsVersionTimeOutsAndCommands) {
  Conversation prologix("prologix"), ar488("ar488");
  EXPECT_EQ(prologix.Say("++ver\n"), "Prologix GPIB-USB Controller version 6.107 (k9xx-sim, scripted)\r\n");
  EXPECT_EQ(ar488.Say("++ver\r"), "AR488 GPIB controller, ver. 0.51.29, 18/03/2024 (k9xx-sim, scripted)\r\n");
  // The read time-out's range: beyond it the value is ignored.
  EXPECT_EQ(prologix.Say("++read_tmo_ms 5000\n++read_tmo_ms\n"), "500\r\n");
  EXPECT_EQ(ar488.Say("++read_tmo_ms 5000\n++read_tmo_ms\n"), "5000\r\n");
  // AR488's own commands are nothing to a Prologix.
  EXPECT_EQ(prologix.Say("++findlstn\n"), "");
  EXPECT_EQ(ar488.Say("++findlstn\n"), "1\r\n");
  EXPECT_EQ(ar488.Say("++bogus\n"), "");
  sim::Bench real(sim::Timing::RealTime);
  sim::PrologixAdapter live(real, {});
  std::string out;
  live.Take("++ver\n", out);
  EXPECT_EQ(out, "Prologix GPIB-USB Controller version 6.107 (k9xx-sim)\r\n");
}

TEST(PrologixAdapter, DataLinesAndReads) {
  Conversation c("prologix", "device 7 ACME,DMM 100\n");
  // Out of the box: address 10 (nobody), read after write, CR LF added, no end mark.
  EXPECT_EQ(c.Say("++addr\n++auto\n++eos\n"), "10\r\n1\r\n0\r\n");
  EXPECT_EQ(c.Say("ID?\n"), "");  // nobody at 10: lost, and the read finds nothing
  EXPECT_EQ(c.Say("++addr 7\nID?\n"), "ACME,DMM 100\n");
  EXPECT_EQ(c.Say("++auto 0\n++eos 3\n++eot_enable 1\n++eot_char 4\n++addr 1\nID?\n"), "");
  EXPECT_EQ(c.Say("++read eoi\n"), "DSO/K935B,CF:91.1CT,FV:v2.1\n\x04");
  // Escaped, the "++" and the line ends are data: the oscilloscope rejects
  // the text (status byte 97) instead of the adapter answering it.
  EXPECT_EQ(c.Say("\x1b+\x1b+ver\x1b\r\x1b\n\n"), "");
  EXPECT_EQ(c.Say("++srq\n++spoll\n++spoll 7\n++spoll 9\n"), "1\r\n97\r\n0\r\n");
  // A read with nothing to read, and one of the reply's first line only.
  const double before = c.bench.Clock().Now();
  EXPECT_EQ(c.Say("++read eoi\n"), "");
  EXPECT_DOUBLE_EQ(c.bench.Clock().Now() - before, 0.5);
  EXPECT_EQ(c.Say("ID?\n++read 44\n"), "DSO/K935B,");
  EXPECT_EQ(c.Say("++read eoi\n"), "CF:91.1CT,FV:v2.1\n\x04");
}

TEST(PrologixAdapter, DeviceModeIgnoresTheControllersCommandsUntilModeOne) {
  Conversation c("prologix", "", true);
  EXPECT_EQ(c.Say("++mode\n++addr 1\n++auto 0\nID?\n++read eoi\n++srq\n"), "0\r\n");
  EXPECT_EQ(c.Say("++mode 1\n++mode\n++addr\n"), "1\r\n10\r\n");
}

TEST(PrologixAdapter, OurScriptedControllersClockAndWait) {
  Conversation c("ar488", "press 3 after 2\n");
  EXPECT_EQ(c.Say("++k9sync 1.5\n"), "K9SYNC 1.500000\r\n");
  EXPECT_EQ(c.Say("++k9sync 0.5\n"), "K9SYNC 1.500000\r\n");  // the clock never goes back
  EXPECT_EQ(c.Say("++k9wait 1 100\n"), "0\r\n");              // nothing within the limit
  EXPECT_EQ(c.Say("++k9wait 1 -1\n++k9sync 0\n"), "1\r\nK9SYNC 2.000000\r\n");
}

}  // namespace
