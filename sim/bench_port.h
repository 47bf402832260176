#pragma once
// The bench as any bus over it sees it (the simulated bus, the gateway):
// messages go to the instrument listening at an address, and a reply longer
// than the read that took its start keeps its rest per address, for the
// next read there, until the next message or clear.
#include <cstddef>
#include <map>
#include <string>

#include "sim/bench.h"

namespace sim {

class BenchPort {
 public:
  explicit BenchPort(Bench& bench) : bench_(bench) {}

  // Is an instrument placed at `address` and on the bus?
  bool Listens(int address) const { return bench_.Listener(address) != nullptr; }
  // A whole message for the instrument at `address`; the rest of its last
  // reply is dropped unread.
  void Deliver(int address, const std::string& message);
  // What there is to read from `address`: the rest of the last reply, or
  // else the listening instrument's next reply; empty when it has nothing
  // to say (or none listens and nothing is left).
  const std::string& Unread(int address);
  struct Piece {
    std::string bytes;
    // Nothing of the reply is left: the read ends the message.
    bool end = false;
  };
  // Takes up to `count` bytes of what Unread gave.
  Piece Take(int address, std::size_t count);
  // A device clear at `address`, or the bus reset for all of them.
  void Clear(int address) { unread_.erase(address); }
  void ClearAll() { unread_.clear(); }
  // Ends the run of a program that reads from `address` with no time limit
  // while that instrument has nothing to send: nothing could end the read.
  [[noreturn]] void EndWaitWithoutLimit(int address) const;

 private:
  Bench& bench_;
  std::map<int, std::string> unread_;
};

}  // namespace sim
