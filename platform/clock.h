#pragma once
// The one clock of the program: every pause, time limit and operation
// duration goes through it. Real in normal runs, virtual in scripted runs and
// tests.

namespace platform {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds since the program started.
  virtual double Now() const = 0;
  // Lets the given time pass: a real clock blocks the thread, a virtual one
  // jumps forward.
  virtual void Pass(double seconds) = 0;
};

class RealClock : public Clock {
 public:
  RealClock();
  double Now() const override;
  void Pass(double seconds) override;

 private:
  double start_;
};

void SetClock(Clock* clock);
Clock& CurrentClock();
inline double Now() { return CurrentClock().Now(); }

}  // namespace platform
