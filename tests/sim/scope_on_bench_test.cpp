// The simulated oscilloscope on the bench, seen through the driver calls:
// events and the status bytes of service requests, operations that end with
// one, and how operator actions meet them.
#include <gtest/gtest.h>

#include "sim/oscilloscope.h"
#include "sim_fixture.h"

using namespace platform;
using sim::ActionKind;

namespace {

struct ScopeBench : SimFixture {
  sim::Oscilloscope* scope = nullptr;
  int16_t ud = 0;
  ScopeBench() {
    auto instrument = std::make_unique<sim::Oscilloscope>();
    scope = instrument.get();
    bench.Place(1, std::move(instrument));
    ud = ibfind("ZEBDEV1");
  }
  std::string Ask(const std::string& query) {
    ibwrt(ud, query);
    std::string buffer(80, '\0');
    ibrd(ud, buffer);
    if (ibsta & ERR) return "(time-out)";
    return buffer.substr(0, static_cast<std::size_t>(ibcnt) - 1);
  }
  int Poll() {
    uint8_t stb = 0;
    ibrsp(ud, stb);
    return stb;
  }
  // An untimed wait for RQS; the exit status when it ends the run, else -1.
  int Wait() {
    return EndStatus([&] { ibwait(ud, RQS); });
  }
};

}  // namespace

TEST(ScopeOnBench, PressGivesServiceRequestAndEvent) {
  ScopeBench b;
  b.Action(ActionKind::Press, 3);
  b.Action(ActionKind::Event, 700);
  EXPECT_EQ(b.Wait(), -1);
  // The wait leaves the status byte for the poll; one byte per poll.
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Poll(), 0);
  EXPECT_EQ(b.Ask("EVE?"), "452");
  EXPECT_EQ(b.Ask("EVE?"), "0");
  // A newer event replaces an unread one.
  EXPECT_EQ(b.Wait(), -1);
  b.scope->Press(5);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Ask("EVE?"), "454");
}

// A rejected header requests service with 97 at once; the wait takes no press.
TEST(ScopeOnBench, RejectedCommandRequestsServiceWith97) {
  ScopeBench b;
  b.Action(ActionKind::Press, 1);
  ibwrt(b.ud, "MESS 3:\"A\";FROB 1");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_TRUE(b.bench.ActionsLeft());
  EXPECT_EQ(b.Poll(), 97);
  EXPECT_EQ(b.Poll(), 0);
  EXPECT_EQ(b.scope->MessageLines()[3], "A");
}

TEST(ScopeOnBench, OperationsEndWithServiceRequestAndCode402) {
  struct Case {
    std::vector<std::string> commands;
    double seconds;
  };
  const Case cases[] = {
      {{"ATR MOD:SGL;RUN ACQ"}, 1}, {{"ATR MODE:SGL", "RUN ACQ"}, 1}, {{"MESS 2:\"X\";MEN"}, 0.5}, {{"EXE"}, 10}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.commands.back());
    ScopeBench b;
    for (const std::string& command : c.commands) ibwrt(b.ud, command);
    // Nothing completes before the program waits.
    b.bench.Clock().AdvanceTo(20);
    EXPECT_EQ(b.Poll(), 0);
    EXPECT_EQ(b.Wait(), -1);
    EXPECT_EQ(b.Now(), 20);
    EXPECT_EQ(b.Poll(), 96);
    EXPECT_EQ(b.Ask("EVE?"), "402");
    // Started again and waited for at once: its duration passes.
    for (const std::string& command : c.commands) ibwrt(b.ud, command);
    EXPECT_EQ(b.Wait(), -1);
    EXPECT_DOUBLE_EQ(b.Now(), 20 + c.seconds);
  }
}

TEST(ScopeOnBench, RunAcqOutsideSingleSequenceStartsNothing) {
  ScopeBench b;
  ibwrt(b.ud, "ATR MOD:SGL");
  ibwrt(b.ud, "INIT");
  ibwrt(b.ud, "RUN ACQ");
  EXPECT_EQ(b.Wait(), 3);
}

TEST(ScopeOnBench, NewerOperationReplacesTheOlder) {
  ScopeBench b;
  ibwrt(b.ud, "EXE");
  ibwrt(b.ud, "MEN");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_EQ(b.Now(), 0.5);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Poll(), 0);
  // The self calibration was replaced: nothing is left to end a wait.
  EXPECT_EQ(b.Wait(), 3);
}

TEST(ScopeOnBench, PressCancelsThePendingOperation) {
  ScopeBench b;
  b.Action(ActionKind::Press, 2, 3);
  ibwrt(b.ud, "EXE");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_EQ(b.Now(), 3);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Poll(), 0);
  EXPECT_EQ(b.Ask("EVE?"), "451");
  EXPECT_EQ(b.Wait(), 3);
  EXPECT_EQ(b.Now(), 3);
}

// At the very moment the operation would complete, the press goes first and
// cancels it: one service request, the press's event.
TEST(ScopeOnBench, PressDueWhenTheOperationCompletesGoesFirst) {
  ScopeBench b;
  b.Action(ActionKind::Press, 1, 1);
  ibwrt(b.ud, "ATR MOD:SGL;RUN ACQ");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_EQ(b.Now(), 1);
  EXPECT_FALSE(b.bench.ActionsLeft());
  EXPECT_EQ(b.scope->EventRegister(), 450);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Poll(), 0);
  EXPECT_EQ(b.Ask("EVE?"), "450");
}

// An untimed press is not taken while an operation is pending: the wait ends
// with the operation and the press waits for the next wait.
TEST(ScopeOnBench, UntimedPressWaitsForThePendingOperation) {
  ScopeBench b;
  b.Action(ActionKind::Press, 4);
  ibwrt(b.ud, "MEN");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_EQ(b.Poll(), 96);
  EXPECT_EQ(b.Ask("EVE?"), "402");
  EXPECT_EQ(b.Wait(), -1);
  EXPECT_EQ(b.Ask("EVE?"), "453");
}

// A timed press due before the EVE? query is delivered first, also with an
// operation pending (which it cancels).
TEST(ScopeOnBench, TimedPressAtEventQuery) {
  ScopeBench b;
  b.Action(ActionKind::Press, 5, 2);
  ibwrt(b.ud, "EXE");
  b.bench.Clock().AdvanceTo(2);
  EXPECT_EQ(b.Ask("MESS 4:\"Q?\";EVE?"), "454");
  EXPECT_FALSE(b.scope->OperationDue());
}
