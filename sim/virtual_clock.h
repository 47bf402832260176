#pragma once
// Virtual time for scripted runs and tests: passing time jumps forward at once.
#include <algorithm>

#include "platform/clock.h"

namespace sim {

class VirtualClock : public platform::Clock {
 public:
  double Now() const override { return now_; }
  void Pass(double seconds) override {
    if (seconds > 0) now_ += seconds;
  }
  void AdvanceTo(double t) { now_ = std::max(now_, t); }

 private:
  double now_ = 0;
};

}  // namespace sim
