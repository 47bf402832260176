#pragma once
// A plain instrument: answers "ID?" with its identity and takes every other
// message silently. An operator event queues status byte 96 and requests
// service. Tests can queue status bytes of their own or make one stick.
#include <deque>
#include <map>
#include <string>

#include "sim/instrument.h"

namespace sim {

class SimpleInstrument : public Instrument {
 public:
  explicit SimpleInstrument(std::string identity) : identity_(std::move(identity)) {}

  void Receive(const std::string& message, double now) override;
  std::optional<std::string> Reply() override;
  uint8_t SerialPoll() override;
  bool RequestingService() const override { return sticky_ != 0 || !status_.empty(); }
  void OperatorEvent(int code) override;
  void DeviceClear() override;

  void QueueStatus(uint8_t status_byte) { status_.push_back(status_byte); }
  // Every poll answers this byte (0: back to the queue).
  void StickStatus(uint8_t status_byte) { sticky_ = status_byte; }
  // The reply to one exact query, line end included; "ID?" answers the identity.
  void Answer(const std::string& query, const std::string& reply) { answers_[query] = reply; }
  // The latest messages (at most kKeptMessages), oldest first.
  const std::deque<std::string>& Received() const { return received_; }
  static constexpr std::size_t kKeptMessages = 1000;
  int Polls() const { return polls_; }
  int LastEvent() const { return last_event_; }

 private:
  std::string identity_;
  std::map<std::string, std::string> answers_;
  std::deque<std::string> output_;
  std::deque<std::string> received_;
  std::deque<uint8_t> status_;
  uint8_t sticky_ = 0;
  int polls_ = 0;
  int last_event_ = 0;
};

}  // namespace sim
