/*
 * Reads the system's monotonic clock, which a change of the date does not move, and hands out the
 * installed clock or, with none, a built-in real one.
 */
#include "platform/clock.h"

#include <cerrno>
#include <cmath>
#include <ctime>

namespace platform {

namespace {

double Monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

RealClock& DefaultClock() {
  static RealClock clock;
  return clock;
}

Clock* current = nullptr;

}  // namespace

RealClock::RealClock() : start_(Monotonic()) {}

double RealClock::Now() const { return Monotonic() - start_; }

void RealClock::Pass(double seconds) {
  // Written as a negated test so that NaN returns too.
  if (!(seconds > 0)) return;
  timespec left{};
  left.tv_sec = static_cast<time_t>(std::floor(seconds));
  left.tv_nsec = static_cast<long>((seconds - std::floor(seconds)) * 1e9);
  // A signal can cut the sleep short; nanosleep then leaves the remainder in left.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

void SetClock(Clock* clock) { current = clock; }

Clock& CurrentClock() { return current ? *current : DefaultClock(); }

}  // namespace platform
