#pragma once
// The simulated bench: the instruments on the simulated bus, the operator's
// ordered actions (bezel presses, events, keys, the oscilloscope leaving and
// rejoining the bus) and the clock. It decides, at every wait of the
// program, which action is delivered and when, and ends a scripted run when
// the program waits for something that will never come.
//
// Two timings: virtual (scripted runs and tests: waits jump the virtual
// clock forward) and real time (the interactive simulator: waits block on the
// real clock until the time is up or a person does something at the bench).
#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clock.h"
#include "platform/key_source.h"
#include "sim/bench_sources.h"
#include "sim/instrument.h"
#include "sim/virtual_clock.h"

namespace sim {

// Bench: a change at the signal sources or cables (set, connect, disconnect).
enum class ActionKind { Press, Event, Key, Off, On, Bench };

struct Action {
  ActionKind kind = ActionKind::Key;
  // Press: the button 1 to 5; Event: the raw event code.
  int code = 0;
  // Key: one character, or character 0 and the scan code.
  std::string key;
  // Seconds after the previous delivery; nothing: delivered at the next
  // untimed wait for this kind of input.
  std::optional<double> after;
  // The scenario line, for messages; 0 when not from a file.
  int line = 0;
  // Bench: what the trainee does at the sources and cables. Held apart, as
  // few actions are changes and a scenario may hold millions of typed keys.
  std::shared_ptr<const BenchChange> change{};
};

// A program that runs this long past the last delivered action without
// waiting for input has run away.
inline constexpr double kRunawaySeconds = 3600;

enum class Timing { Virtual, RealTime };

// A person's view of a real-time bench, such as a front panel on the
// terminal: told when an instrument may show something new, and the one who
// waits while the bench waits, so that it can take the person's input
// meanwhile (without another thread).
class Watcher {
 public:
  virtual ~Watcher() = default;
  // An instrument took a message or an action, or completed an operation.
  virtual void Changed() = 0;
  // Blocks until `seconds` pass (infinite: no limit), Wake is called or the
  // person did something (handed to PersonAction); may return early.
  virtual void Idle(double seconds) = 0;
  // Thread-safe: a running or the next Idle returns soon.
  virtual void Wake() = 0;
};

class Bench : public platform::KeySource {
 public:
  explicit Bench(Timing timing = Timing::Virtual) : real_time_(timing == Timing::RealTime) { ++built_; }

  // How many benches this process has built (a run on a real bus builds none).
  static int Built() { return built_; }

  // The virtual clock, which only a virtual bench runs on.
  VirtualClock& Clock() { return clock_; }
  // The clock the bench runs on; the program's clock must be this one.
  platform::Clock& Time() { return real_time_ ? static_cast<platform::Clock&>(real_) : clock_; }
  bool RealTime() const { return real_time_; }
  // The watcher of a real-time bench (nothing: none). Set before any thread
  // of a person uses the bench.
  void SetWatcher(Watcher* watcher) { watcher_ = watcher; }

  // Puts an instrument at a bus address 1 to 30, replacing one there.
  void Place(int address, std::unique_ptr<Instrument> instrument);
  // The instrument that presses, events, off and on concern (the
  // oscilloscope); address 1 unless set.
  void SetOperatedAddress(int address) { operated_ = address; }
  int OperatedAddress() const { return operated_; }
  // The instrument at an address, whether on the bus or not.
  Instrument* At(int address);
  // The instrument that listens at an address: nothing when none is placed
  // there or it is off the bus.
  Instrument* Listener(int address);

  // A scripted action, at the end of the ordered list.
  void Add(Action action);
  // Actions in order, at the end of the list; each leaves `actions` as it
  // joins the list, so that a long scenario's actions are never held twice.
  void AddAll(std::deque<Action> actions);
  bool ActionsLeft() const { return !actions_.empty(); }
  std::size_t ActionCount() const { return actions_.size(); }

  // Thread-safe: a person at the bench does something now (a press on the
  // front panel, a key, pulling the cable). It takes effect at the program's
  // next bus call, wait or look at the keyboard, and ends any wait for that
  // kind of input; `after` is ignored. Not part of the scripted list.
  void PersonAction(const Action& action);
  // Thread-safe: ends the program (EndProgram with `status` and `reason`) at
  // its next bus call or wait, waking it from a wait; for a front panel's
  // quit or Ctrl+C.
  void StopRun(int status, const std::string& reason);

  // Called by the simulated bus at the start of every driver call: a
  // person's actions and due off/on actions take effect, and a runaway
  // program is stopped.
  void BusCall();
  // A message for the instrument at `address`; a due timed press or event
  // goes first when the message asks for the event register.
  void Deliver(int address, const std::string& message);
  // Waits for a service request from the instrument at `address`, for at
  // most `limit` seconds (limit < 0: no limit). True when it requests
  // service; false when the time ran out. Ends a scripted run when an
  // untimed wait can never end.
  bool WaitService(int address, double limit);
  // A read that found nothing to say: the time limit passes.
  void ReadTimedOut(double limit);

  // The signal sources and cables beside the oscilloscope.
  BenchSources& Sources() { return sources_; }
  const BenchSources& Sources() const { return sources_; }

  std::string PollKey() override;
  std::string WaitKey(double limit) override;

 private:
  double Now() const { return real_time_ ? real_.Now() : clock_.Now(); }
  const Action* Head() const { return actions_.empty() ? nullptr : &actions_.front(); }
  double DueTime(const Action& action) const;
  void DeliverHead();
  void Apply(const Action& action);
  // Applies what persons did since the last call; ends the run on StopRun.
  void TakePersonActions();
  // Lets time run to `t` (may be infinite in real time). False when a
  // person's action came first.
  bool ReachTime(double t);
  [[noreturn]] void EndRun(const std::string& waiting_for) const;
  void CheckRunaway() const;

  inline static std::atomic<int> built_{0};
  const bool real_time_;
  VirtualClock clock_;
  BenchSources sources_;
  platform::RealClock real_;
  std::map<int, std::unique_ptr<Instrument>> instruments_;
  std::map<int, bool> off_bus_;
  int operated_ = 1;
  Watcher* watcher_ = nullptr;
  std::deque<Action> actions_;
  double last_delivery_ = 0;
  // Keys a person typed, not yet read.
  std::deque<std::string> typed_;

  // Shared with the threads of persons at the bench.
  std::mutex inbox_mutex_;
  std::condition_variable inbox_changed_;
  std::deque<Action> inbox_;
  std::optional<std::pair<int, std::string>> stop_;
};

std::string DescribeAction(const Action& action);

}  // namespace sim
