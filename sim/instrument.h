#pragma once
// An instrument on the simulated bus, as the bus sees it: it takes messages,
// has replies to give, answers serial polls from a queue of status bytes and
// requests service while that queue is not empty.
#include <cstdint>
#include <optional>
#include <string>

namespace sim {

class Instrument {
 public:
  virtual ~Instrument() = default;

  // A message written to the instrument, at virtual time `now`.
  virtual void Receive(const std::string& message, double now) = 0;
  // What the instrument sends when read, line end included; nothing when it
  // has nothing to say.
  virtual std::optional<std::string> Reply() = 0;
  // Takes one status byte from the queue; 0 when the queue is empty.
  virtual uint8_t SerialPoll() = 0;
  virtual bool RequestingService() const = 0;

  // Would this message ask for the event register? (A due timed operator
  // action is delivered before such a query is answered.)
  virtual bool AsksForEvent(const std::string& /*message*/) const { return false; }
  // An operator action at the front panel: an event code (a bezel press is
  // 449 + button).
  virtual void OperatorEvent(int code) = 0;

  // The operation that ends with a service request, if one is pending: the
  // virtual time at which it completes.
  virtual std::optional<double> OperationDue() const { return std::nullopt; }
  virtual void CompleteOperation() {}
  // An operation has started that waits for its trigger (no due time).
  virtual bool WaitsForTrigger() const { return false; }
  // Something changed at the bench's sources or cables, at time `now`.
  virtual void SignalsChanged(double /*now*/) {}

  // The bus's messages to a device beside its data (a gateway's
  // device_clear, device_trigger, device_remote and device_local). A
  // selected device clear empties what the instrument has to send.
  virtual void DeviceClear() { ++clears_; }
  void GroupExecuteTrigger() { ++triggers_; }
  void GoToRemote() { remote_ = true; }
  void GoToLocal() { remote_ = false; }
  int Clears() const { return clears_; }
  int Triggers() const { return triggers_; }
  bool Remote() const { return remote_; }

 private:
  int clears_ = 0;
  int triggers_ = 0;
  bool remote_ = false;
};

}  // namespace sim
