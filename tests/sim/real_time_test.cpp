// The bench on the real clock: waits block until a person acts or the time
// is up. Delays are kept to tens of milliseconds.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/virtual_console.h"
#include "sim/bench.h"
#include "sim/sim_bus.h"
#include "sim/simple_instrument.h"
#include "sim_fixture.h"

using namespace platform;
using sim::Action;
using sim::ActionKind;

namespace {

struct RealTimeBench {
  sim::Bench bench{sim::Timing::RealTime};
  sim::SimBus bus{bench};
  VirtualConsole console{bench, bench.Time()};
  sim::SimpleInstrument* scope = nullptr;
  int16_t ud = 0;
  std::thread person;

  RealTimeBench() {
    SetClock(&bench.Time());
    SetGpibBackend(&bus);
    SetConsoleBackend(&console);
    auto instrument = std::make_unique<sim::SimpleInstrument>("DSO/K935B,CF:91.1CT,FV:v2.1");
    scope = instrument.get();
    bench.Place(1, std::move(instrument));
    ud = ibfind("ZEBDEV1");
  }
  ~RealTimeBench() {
    if (person.joinable()) person.join();
    SetConsoleBackend(nullptr);
    SetGpibBackend(nullptr);
    SetClock(nullptr);
  }
  // Another thread does `act` after `seconds`.
  template <typename F>
  void Later(double seconds, F act) {
    person = std::thread([seconds, act, this] {
      std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
      act(bench);
    });
  }
};

}  // namespace

TEST(RealTimeBench, PersonsPressEndsAnUntimedWait) {
  RealTimeBench b;
  b.Later(0.02, [](sim::Bench& bench) { bench.PersonAction(Action{ActionKind::Press, 2, "", std::nullopt, 0}); });
  ibwait(b.ud, RQS);
  EXPECT_TRUE(ibsta & RQS);
  EXPECT_EQ(b.scope->LastEvent(), 451);
  EXPECT_GE(b.bench.Time().Now(), 0.02);
}

// With nothing scripted an untimed wait does not end the run; it waits
// until something happens, here the front panel stopping the program.
TEST(RealTimeBench, UntimedWaitWithNothingScriptedKeepsWaiting) {
  RealTimeBench b;
  b.Later(0.05, [](sim::Bench& bench) { bench.StopRun(130, "interrupted"); });
  EXPECT_EQ(EndStatus([&] { ibwait(b.ud, RQS); }), 130);
  EXPECT_GE(b.bench.Time().Now(), 0.05);
}

TEST(RealTimeBench, TimedWaitRunsOutOnTheRealClock) {
  RealTimeBench b;
  ibtmo(b.ud, 9);  // 100 ms
  ibwait(b.ud, TIMO | RQS);
  EXPECT_TRUE(ibsta & TIMO);
  EXPECT_GE(b.bench.Time().Now(), 0.1);
}

TEST(RealTimeBench, ScriptedTimedPressComesOnTheRealClock) {
  RealTimeBench b;
  b.bench.Add(Action{ActionKind::Press, 3, "", 0.03, 0});
  ibwait(b.ud, RQS);
  EXPECT_TRUE(ibsta & RQS);
  EXPECT_EQ(b.scope->LastEvent(), 452);
  EXPECT_GE(b.bench.Time().Now(), 0.03);
}

TEST(RealTimeBench, PersonsKeysAreTypedAhead) {
  RealTimeBench b;
  b.bench.PersonAction(Action{ActionKind::Key, 0, "a", std::nullopt, 0});
  EXPECT_EQ(ReadKey(), "a");
  EXPECT_EQ(ReadKey(), "");
  b.Later(0.02, [](sim::Bench& bench) { bench.PersonAction(Action{ActionKind::Key, 0, "\r", std::nullopt, 0}); });
  EXPECT_EQ(WaitKey(), "\r");
}

// A press while the program is busy elsewhere is registered at once and
// seen at the next poll.
TEST(RealTimeBench, PressDuringAPauseIsSeenAtTheNextPoll) {
  RealTimeBench b;
  b.Later(0.01, [](sim::Bench& bench) { bench.PersonAction(Action{ActionKind::Press, 1, "", std::nullopt, 0}); });
  platform::Sleep(0.05);
  uint8_t stb = 0;
  ibrsp(b.ud, stb);
  EXPECT_EQ(stb, 96);
}
