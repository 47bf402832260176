/*
 * Passes messages to the bench and hands replies out in pieces. Unread fetches a reply once and
 * keeps it, Take removes bytes from it, and a new message discards the rest.
 */
#include "sim/bench_port.h"

#include <optional>

#include "platform/end_program.h"

namespace sim {

void BenchPort::Deliver(int address, const std::string& message) {
  unread_.erase(address);
  bench_.Deliver(address, message);
}

const std::string& BenchPort::Unread(int address) {
  std::string& pending = unread_[address];
  // Asks the instrument only when nothing is left over, so repeated calls don't replace a
  // half-read reply.
  if (pending.empty()) {
    if (Instrument* instrument = bench_.Listener(address)) {
      if (std::optional<std::string> reply = instrument->Reply()) pending = *reply;
    }
  }
  return pending;
}

BenchPort::Piece BenchPort::Take(int address, std::size_t count) {
  std::string& pending = unread_[address];
  Piece piece{pending.substr(0, count), false};
  // Uses the piece's real size, as `count` may exceed what is left.
  pending.erase(0, piece.bytes.size());
  piece.end = pending.empty();
  return piece;
}

void BenchPort::EndWaitWithoutLimit(int address) const {
  platform::EndProgram(3, std::string(bench_.RealTime() ? "" : "end of scenario: ") +
                              "the program waits with no time limit for bytes from address " + std::to_string(address) +
                              ", which has nothing to send");
}

}  // namespace sim
