#include "sim/simple_instrument.h"

namespace sim {

void SimpleInstrument::Receive(const std::string& message, double /*now*/) {
  received_.push_back(message);
  // Kept for tests to look at, not for ever.
  if (received_.size() > kKeptMessages) received_.pop_front();
  // A new message discards a reply that was not read, as IEEE 488.2 devices do.
  output_.clear();
  std::string unit = message;
  while (!unit.empty() && (unit.back() == '\n' || unit.back() == '\r')) unit.pop_back();
  if (auto it = answers_.find(unit); it != answers_.end()) {
    output_.push_back(it->second);
  } else if (unit == "ID?") {
    output_.push_back(identity_ + "\n");
  }
}

std::optional<std::string> SimpleInstrument::Reply() {
  if (output_.empty()) return std::nullopt;
  std::string reply = output_.front();
  output_.pop_front();
  return reply;
}

uint8_t SimpleInstrument::SerialPoll() {
  ++polls_;
  if (sticky_ != 0) return sticky_;
  if (status_.empty()) return 0;
  uint8_t status_byte = status_.front();
  status_.pop_front();
  return status_byte;
}

void SimpleInstrument::DeviceClear() {
  Instrument::DeviceClear();
  output_.clear();
}

void SimpleInstrument::OperatorEvent(int code) {
  last_event_ = code;
  status_.push_back(96);
}

}  // namespace sim
