#pragma once
// The simulated bench: the instruments on the simulated bus, the operator's
// ordered actions (bezel presses, events, keys, the oscilloscope leaving and
// rejoining the bus) and the virtual clock. It decides, at every wait of the
// program, which action is delivered and when, and ends the run when the
// program waits for something that will never come.
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/key_source.h"
#include "sim/instrument.h"
#include "sim/virtual_clock.h"

namespace sim {

enum class ActionKind { Press, Event, Key, Off, On };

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
};

// A program that runs this long past the last delivered action without
// waiting for input has run away.
inline constexpr double kRunawaySeconds = 3600;

class Bench : public platform::KeySource {
 public:
  VirtualClock& Clock() { return clock_; }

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

  void Add(Action action);
  bool ActionsLeft() const { return !actions_.empty(); }
  double LastDelivery() const { return last_delivery_; }

  // Called by the simulated bus at the start of every driver call: due
  // off/on actions take effect, and a runaway program is stopped.
  void BusCall();
  // A message for the instrument at `address`; a due timed press or event
  // goes first when the message asks for the event register.
  void Deliver(int address, const std::string& message);
  // Waits for a service request from the instrument at `address`, for at
  // most `limit` seconds (limit < 0: no limit). True when it requests
  // service; false when the time ran out. Ends the run when an untimed wait
  // can never end.
  bool WaitService(int address, double limit);
  // A read that found nothing to say: the time limit passes.
  void ReadTimedOut(double limit);

  std::string PollKey() override;
  std::string WaitKey(double limit) override;

 private:
  const Action* Head() const { return actions_.empty() ? nullptr : &actions_.front(); }
  double DueTime(const Action& action) const;
  void DeliverHead();
  [[noreturn]] void EndRun(const std::string& waiting_for) const;
  void CheckRunaway() const;

  VirtualClock clock_;
  std::map<int, std::unique_ptr<Instrument>> instruments_;
  std::map<int, bool> off_bus_;
  int operated_ = 1;
  std::deque<Action> actions_;
  double last_delivery_ = 0;
};

std::string DescribeAction(const Action& action);

}  // namespace sim
