/*
 * Pins down when the simulated bench hands scripted presses, keys and power changes to the
 * program, and when it ends the run instead. Each test queues actions on a fresh bench, makes a
 * bus or keyboard call, and checks the result, the virtual clock and what is left in the queue. An
 * untimed action is held for an untimed wait of its kind, while a timed one falls due a number of
 * seconds after the previous delivery. A small instrument with one cancellable operation stands at
 * address 1, so that an operation can compete with the actions. The later tests cover the end of a
 * run: its status 3 and its one-line reason.
 */
#include "sim/bench.h"

#include <gtest/gtest.h>

#include <functional>

#include "sim_fixture.h"

using namespace platform;
using sim::ActionKind;

namespace {

// An instrument with an operation that ends with a service request, as the
// oscilloscope has: "GO n" starts one of n seconds (a newer one replaces
// it), an operator event cancels it, "EVE?" answers the last event and
// clears it.
class OperationInstrument : public sim::SimpleInstrument {
 public:
  OperationInstrument() : SimpleInstrument("TEST/OP") {}
  void Receive(const std::string& message, double now) override {
    if (message.rfind("GO ", 0) == 0) {
      // The due time is absolute: "GO 5" received at 2 falls due at 7. Overwriting due_ is what
      // lets a newer operation replace the pending one.
      due_ = now + std::stod(message.substr(3));
    } else if (message == "EVE?") {
      // The answer is fixed and the event cleared when the query arrives, not when the reply is
      // read, so a press between the two is kept for the next query.
      answer_ = std::to_string(event_) + "\n";
      event_ = 0;
    } else {
      SimpleInstrument::Receive(message, now);
    }
  }
  std::optional<std::string> Reply() override {
    if (answer_.empty()) return SimpleInstrument::Reply();
    // exchange empties answer_ so that one query gives one reply; later reads fall through to the
    // base class.
    return std::exchange(answer_, "");
  }
  bool AsksForEvent(const std::string& message) const override { return message == "EVE?"; }
  void OperatorEvent(int code) override {
    // Dropping the due time is the whole cancellation: CompleteOperation is then not due, and the
    // completed count stays as it was. The base class gets the code as well, to do its own part of
    // the event.
    due_.reset();
    event_ = code;
    SimpleInstrument::OperatorEvent(code);
  }
  std::optional<double> OperationDue() const override { return due_; }
  void CompleteOperation() override {
    due_.reset();
    ++completed_;
    event_ = 402;
    // The same status byte that a serial poll reads after a press, so a program must ask EVE? to
    // tell the two apart: 402 here, 450 for button 1.
    QueueStatus(96);
  }
  int Completed() const { return completed_; }
  int Event() const { return event_; }

 private:
  std::optional<double> due_;
  std::string answer_;
  int event_ = 0;
  int completed_ = 0;
};

// A bench with the instrument in place and a device descriptor open on it. Its helpers turn the
// outcome of a bus call into a short word that a table can hold.
struct Bench : SimFixture {
  OperationInstrument* scope = nullptr;
  int16_t ud = 0;
  Bench() {
    auto instrument = std::make_unique<OperationInstrument>();
    // The pointer is taken before the move, because the bench owns the instrument afterwards. It
    // stays good only while the instrument remains placed there.
    scope = instrument.get();
    bench.Place(1, std::move(instrument));
    ud = ibfind("ZEBDEV1");
  }
  // An ibwait for RQS alone, or with TIMO and the time-out code `tmo`.
  std::string WaitRqs(std::optional<int> tmo = std::nullopt) {
    if (tmo) ibtmo(ud, static_cast<int16_t>(*tmo));
    // Without TIMO in the mask the wait has no limit, whatever time-out an earlier call left on
    // the descriptor.
    int status = EndStatus([&] { ibwait(ud, tmo ? TIMO | RQS : RQS); });
    if (status >= 0) return "exit " + std::to_string(status);
    // RQS is looked at first, so a wait that reports both counts as a service request.
    if (ibsta & RQS) return "RQS";
    if (ibsta & TIMO) return "TIMO";
    return "other";
  }
  std::string AskEvent() {
    ibwrt(ud, "EVE?");
    std::string buffer(20, '\0');
    ibrd(ud, buffer);
    // ibcnt includes the closing newline, which is cut off: the reply "450\n" counts 4 and gives
    // "event 450".
    return "event " + buffer.substr(0, static_cast<std::size_t>(ibcnt) - 1);
  }
};

enum class Probe { RqsUntimed, RqsTimed1s, RqsTimed3s, KeyUntimed, Pause2s, KeyLook, EveQuery };

// One row of the table below. The last four fields are the state expected after the probe, so a
// wrong delivery shows even where the probe's own result is right.
struct DeliveryCase {
  const char* name;
  std::function<void(Bench&)> setup;
  Probe probe;
  std::string outcome;  // what the probe saw
  double time;          // virtual time after it
  std::size_t left;     // actions not delivered
  int completed;        // operations completed
};

// Runs one probe and puts its result in words. A wait that ends the run gives "exit" and the
// status, and a keyboard call that gets nothing gives "key " with nothing after it.
std::string Look(Bench& b, Probe probe) {
  switch (probe) {
    case Probe::RqsUntimed:
      return b.WaitRqs();
    case Probe::RqsTimed1s:
      // Time-out code 11 is 1 s; 12, below, is 3 s.
      return b.WaitRqs(11);
    case Probe::RqsTimed3s:
      return b.WaitRqs(12);
    case Probe::KeyUntimed: {
      std::string key;
      int status = EndStatus([&] { key = WaitKey(); });
      return status >= 0 ? "exit " + std::to_string(status) : "key " + key;
    }
    case Probe::Pause2s:
      return "key " + b.bench.WaitKey(2);
    case Probe::KeyLook:
      return "key " + ReadKey();
    case Probe::EveQuery:
      return b.AskEvent();
  }
  return "";
}

// Button 1 of the instrument. With no time given the press is untimed, which is not the same as a
// press after 0 seconds.
void Press(Bench& b, std::optional<double> after = std::nullopt) { b.Action(ActionKind::Press, 1, after); }
void Operation(Bench& b, double seconds) { ibwrt(b.ud, "GO " + std::to_string(seconds)); }

}  // namespace

// Which wait takes which action, and when.
TEST(BenchDelivery, WaitsTakeTheActionsOfTheirKind) {
  const DeliveryCase cases[] = {
      {"untimed press at an untimed RQS wait", [](Bench& b) { Press(b); }, Probe::RqsUntimed, "RQS", 0, 0, 0},
      {"untimed press waits while an operation is pending",
       [](Bench& b) {
         // The press is queued first, yet the pending operation ends the wait at 1 s. The press
         // stays in the queue for a later wait.
         Press(b);
         Operation(b, 1);
       },
       Probe::RqsUntimed, "RQS", 1, 1, 1},
      {"an operation ends the wait with no action left", [](Bench& b) { Operation(b, 0.5); }, Probe::RqsUntimed, "RQS",
       0.5, 0, 1},
      {"untimed press is not taken by a timed wait", [](Bench& b) { Press(b); }, Probe::RqsTimed1s, "TIMO", 1, 1, 0},
      {"untimed press is not taken by a key wait", [](Bench& b) { Press(b); }, Probe::KeyUntimed, "exit 3", 0, 1, 0},
      {"untimed press is not taken by EVE?", [](Bench& b) { Press(b); }, Probe::EveQuery, "event 0", 0, 1, 0},
      {"timed press jumps an untimed wait to its due time", [](Bench& b) { Press(b, 2); }, Probe::RqsUntimed, "RQS", 2,
       0, 0},
      {"timed press within a timed wait's limit", [](Bench& b) { Press(b, 2); }, Probe::RqsTimed3s, "RQS", 2, 0, 0},
      {"timed press beyond a timed wait's limit", [](Bench& b) { Press(b, 5); }, Probe::RqsTimed3s, "TIMO", 3, 1, 0},
      {"timed press after the operation completes",
       [](Bench& b) {
         // The operation completes at 1, before the press is due at 2, and the wait ends there
         // with the press still queued.
         Press(b, 2);
         Operation(b, 1);
       },
       Probe::RqsUntimed, "RQS", 1, 1, 1},
      {"timed press due with the operation goes first",
       [](Bench& b) {
         // Both fall due at 1. The press is delivered first and cancels the operation, so nothing
         // is left and nothing was completed.
         Press(b, 1);
         Operation(b, 1);
       },
       Probe::RqsUntimed, "RQS", 1, 0, 0},
      {"timed press before the operation cancels it",
       [](Bench& b) {
         // The press at 0.5 resets the due time, so the operation that would have completed at 1
         // does not count.
         Press(b, 0.5);
         Operation(b, 1);
       },
       Probe::RqsTimed3s, "RQS", 0.5, 0, 0},
      {"operation beyond a timed wait's limit stays pending", [](Bench& b) { Operation(b, 2); }, Probe::RqsTimed1s,
       "TIMO", 1, 0, 0},
      {"timed press not yet due at EVE?", [](Bench& b) { Press(b, 2); }, Probe::EveQuery, "event 0", 0, 1, 0},
      {"timed press due at EVE?",
       [](Bench& b) {
         Press(b, 2);
         // At 2 the press is just due, and the query delivers it before the instrument answers. In
         // the case above the clock is still at 0 and the answer is event 0.
         b.bench.Clock().AdvanceTo(2);
       },
       Probe::EveQuery, "event 450", 2, 0, 0},
      {"untimed key at an untimed key wait", [](Bench& b) { b.Key("a"); }, Probe::KeyUntimed, "key a", 0, 0, 0},
      {"untimed key is not taken by a pause", [](Bench& b) { b.Key("a"); }, Probe::Pause2s, "key ", 2, 1, 0},
      {"untimed key is not taken by a look at the keyboard", [](Bench& b) { b.Key("a"); }, Probe::KeyLook, "key ", 0, 1,
       0},
      {"timed key within a pause ends it", [](Bench& b) { b.Key("a", 1); }, Probe::Pause2s, "key a", 1, 0, 0},
      {"timed key beyond a pause", [](Bench& b) { b.Key("a", 3); }, Probe::Pause2s, "key ", 2, 1, 0},
      {"timed key jumps an untimed key wait", [](Bench& b) { b.Key("a", 3); }, Probe::KeyUntimed, "key a", 3, 0, 0},
      {"timed key at an RQS wait ends the run", [](Bench& b) { b.Key("a", 1); }, Probe::RqsUntimed, "exit 3", 0, 1, 0},
      {"key at a timed RQS wait: time-out", [](Bench& b) { b.Key("a"); }, Probe::RqsTimed1s, "TIMO", 1, 1, 0},
      {"untimed wait with nothing left ends the run", [](Bench&) {}, Probe::RqsUntimed, "exit 3", 0, 0, 0},
      {"timed wait with nothing left never ends the run", [](Bench&) {}, Probe::RqsTimed3s, "TIMO", 3, 0, 0},
      {"key wait with nothing left ends the run", [](Bench&) {}, Probe::KeyUntimed, "exit 3", 0, 0, 0},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // A new bench for each case starts the clock at 0 with an empty queue, so the rows can stand
    // in any order.
    Bench b;
    c.setup(b);
    // The probe must come first, since the three checks after it read the state that it leaves.
    EXPECT_EQ(Look(b, c.probe), c.outcome);
    EXPECT_DOUBLE_EQ(b.Now(), c.time);
    EXPECT_EQ(b.bench.ActionCount(), c.left);
    EXPECT_EQ(b.scope->Completed(), c.completed);
  }
}

// Times count from the previous delivery, and a wait ends with the first
// action it takes.
TEST(BenchDelivery, TimedActionsCountFromThePreviousDelivery) {
  // The queue comes due at 4, then 4 + 1 = 5, then 5 + 2 = 7, as long as each action is delivered
  // on time.
  Bench b;
  b.Key("x", 4);
  Press(b, 1);
  Press(b, 2);
  EXPECT_EQ(Look(b, Probe::KeyUntimed), "key x");
  EXPECT_EQ(b.Now(), 4);
  EXPECT_EQ(b.WaitRqs(), "RQS");
  EXPECT_EQ(b.Now(), 5);
  uint8_t stb = 0;
  // The serial poll takes the status byte, so the waits that follow need a new request.
  ibrsp(b.ud, stb);
  EXPECT_EQ(stb, 96);
  // A timed wait that ends early leaves the next press for later waits.
  EXPECT_EQ(b.WaitRqs(11), "TIMO");
  EXPECT_EQ(b.Now(), 6);
  // The limit and the second press both fall at 7, and the press wins over the time-out.
  EXPECT_EQ(b.WaitRqs(11), "RQS");
  EXPECT_EQ(b.Now(), 7);
}

// An operation started while a press is due but not yet taken: the press
// cancels it when it is delivered at EVE?.
TEST(BenchDelivery, PressAtEventQueryCancelsTheOperation) {
  Bench b;
  Press(b, 1);
  Operation(b, 5);
  // Moving the clock by hand makes no bus call, so the press that was due at 1 is still in the
  // queue when EVE? is sent.
  b.bench.Clock().AdvanceTo(2);
  EXPECT_EQ(b.AskEvent(), "event 450");
  EXPECT_FALSE(b.scope->OperationDue());
  EXPECT_EQ(b.scope->Completed(), 0);
}

// Off is due at 2, but is delivered at 10 by the first bus call after the wait. The actions behind
// it move back with it, since they count from that delivery.
TEST(BenchDelivery, OffAndOnTakeEffectAtTheNextBusCall) {
  Bench b;
  b.Action(ActionKind::Off, 0, 2);
  b.Action(ActionKind::On, 0, 1);
  Press(b, 1);
  ibwrt(b.ud, "A");
  EXPECT_FALSE(ibsta & ERR);
  // A timed wait spans the due time of off, but off waits for the next call.
  EXPECT_EQ(b.WaitRqs(13), "TIMO");
  EXPECT_EQ(b.Now(), 10);
  // Off has been due since 2, but the instrument still listens because nothing has delivered it
  // yet.
  EXPECT_TRUE(b.bench.Listener(1));
  // Off is delivered before the message goes out, so this same call already fails, and without
  // using any time.
  ibwrt(b.ud, "A");
  EXPECT_TRUE(ibsta & ERR);
  EXPECT_EQ(iberr, ENOL);
  EXPECT_EQ(b.Now(), 10);
  // on is due 1 s after off was delivered, at 11; the press 1 s later, at 12.
  b.bench.Clock().AdvanceTo(10.5);
  ibwrt(b.ud, "A");
  EXPECT_EQ(iberr, ENOL);
  b.bench.Clock().AdvanceTo(11);
  ibwrt(b.ud, "A");
  EXPECT_FALSE(ibsta & ERR);
  EXPECT_EQ(b.WaitRqs(), "RQS");
  EXPECT_EQ(b.Now(), 12);
}

// The wait itself delivers the untimed off. The next action is then on, which an untimed wait does
// not take, so no request can come and the run ends.
TEST(BenchDelivery, UntimedWaitOnAnInstrumentOffTheBusEndsTheRun) {
  Bench b;
  b.Action(ActionKind::Off);
  b.Action(ActionKind::On, 0, 1);
  // If nothing is thrown the reason stays empty and the comparison below fails, so a wait that
  // returns is caught too.
  std::string reason;
  try {
    ibwait(b.ud, RQS);
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.status, 3);
    reason = end.reason;
  }
  EXPECT_EQ(reason,
            "end of scenario: the program waits for a service request from the oscilloscope at address 1, "
            "which is off the bus, but the next action is the oscilloscope coming back on the bus");
}

// The one-line reason names what the program waited for and what came next.
TEST(BenchDelivery, ExhaustionSaysWhatTheProgramWaitedFor) {
  struct Case {
    std::function<void(Bench&)> setup;
    Probe probe;
    std::string reason;
  };
  const Case cases[] = {
      {[](Bench&) {}, Probe::RqsUntimed,
       "end of scenario: the program waits for a service request from the oscilloscope at address 1, and no "
       "action is left"},
      {[](Bench& b) {
         // The last field is the action's line in the scenario, which the reason quotes. Keys and
         // presses made by the helpers above carry none.
         b.bench.Add(sim::Action{ActionKind::Key, 0, "\r", std::nullopt, 17});
       },
       Probe::RqsUntimed,
       "end of scenario: the program waits for a service request from the oscilloscope at address 1, but the "
       "next action is the key Enter (line 17)"},
      {[](Bench& b) {
         b.bench.Add(sim::Action{ActionKind::Press, 3, "", 2.0, 9});
       },
       Probe::KeyUntimed,
       "end of scenario: the program waits for a key, but the next action is a press of bezel button 3 (line 9)"},
      {[](Bench& b) {
         // The braces make a string of two characters, NUL and 59. Parentheses would ask for zero
         // copies of character 59 and give an empty string.
         b.Key(std::string{'\0', 59});
       },
       Probe::RqsUntimed,
       "end of scenario: the program waits for a service request from the oscilloscope at address 1, but the "
       "next action is an extended key (scan code 59)"},
  };
  for (const Case& c : cases) {
    Bench b;
    c.setup(b);
    std::string reason;
    try {
      // The calls are made directly and not through Look, which would keep only the exit status
      // and lose the reason.
      if (c.probe == Probe::KeyUntimed) {
        WaitKey();
      } else {
        ibwait(b.ud, RQS);
      }
    } catch (const ProgramEnded& end) {
      EXPECT_EQ(end.status, 3);
      reason = end.reason;
    }
    EXPECT_EQ(reason, c.reason);
    EXPECT_EQ(reason.find('\n'), std::string::npos);
  }
}

// Presses concern the oscilloscope alone: a wait on another instrument is
// not ended by them.
TEST(BenchDelivery, WaitOnAnotherInstrumentTakesNoPress) {
  Bench b;
  b.Device(5, "OTHER");
  Press(b);
  // The same descriptor now addresses the other instrument, so the press for the oscilloscope
  // stays in the queue.
  ibpad(b.ud, 5);
  EXPECT_EQ(b.WaitRqs(), "exit 3");
  EXPECT_TRUE(b.bench.ActionsLeft());
}

// The guard counts from the last delivered action; timed waits and reads
// pass time but never end the run themselves.
TEST(BenchDelivery, RunawayGuardStopsAProgramThatNeverWaitsForInput) {
  Bench b;
  // The press is delivered at 100, which moves the guard's limit to 100 + 3600 = 3700.
  Press(b, 100);
  EXPECT_EQ(b.WaitRqs(), "RQS");
  uint8_t stb = 0;
  ibrsp(b.ud, stb);
  ibtmo(b.ud, 17);  // 1000 s
  for (int i = 0; i < 3; ++i) EXPECT_EQ(b.WaitRqs(17), "TIMO");
  EXPECT_EQ(b.Now(), 3100);
  EXPECT_EQ(b.WaitRqs(17), "TIMO");  // reaches 4100 and returns
  EXPECT_EQ(b.Now(), 4100);
  std::string reason;
  try {
    // At 4100 the limit of 3700 is long past, but the wait that crossed it returned normally. It
    // is the next bus call that ends the run.
    ibwrt(b.ud, "A");
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.status, 3);
    reason = end.reason;
  }
  EXPECT_EQ(reason,
            "end of scenario: the program ran for more than 3600 virtual seconds past the last delivered action "
            "without waiting for input");
}

TEST(BenchDelivery, RunawayGuardAlsoWatchesPauses) {
  Bench b;
  // With no action delivered the count starts at 0, and 3600 is not yet more than the limit. The
  // next pause crosses it and returns at 3601; only the one after that ends the run.
  for (int i = 0; i < 3600; ++i) Sleep(1);
  EXPECT_EQ(b.Now(), 3600);
  Sleep(1);
  EXPECT_EQ(EndStatus([] { Sleep(1); }), 3);
}

TEST(BenchDelivery, ReadWithoutTimeLimitFromASilentInstrumentEndsTheRun) {
  Bench b;
  // Code 0 turns the time limit off. The instrument was asked nothing, so the read could otherwise
  // wait for ever.
  ibtmo(b.ud, 0);
  std::string reason;
  try {
    std::string buffer(10, '\0');
    ibrd(b.ud, buffer);
  } catch (const ProgramEnded& end) {
    EXPECT_EQ(end.status, 3);
    reason = end.reason;
  }
  EXPECT_EQ(reason,
            "end of scenario: the program waits with no time limit for bytes from address 1, which has nothing to "
            "send");
}
