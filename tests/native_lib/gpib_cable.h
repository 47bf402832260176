#pragma once
// What the emulated GPIB board (gpib_board.cpp) finds on its cable: the
// instruments by address, as a test places them (normally the simulated
// bench, tests/bench_cable.h). The board is the kernel's side of the Linux
// GPIB driver: it answers the user library's ioctls on /dev/gpibN and
// carries out addressing, data transfer, serial polls and waits on this.
// Time limits are in seconds; a negative limit is none.
#include <cstddef>
#include <cstdint>
#include <string>

class GpibCable {
 public:
  virtual ~GpibCable() = default;
  // Is an instrument listening at `pad`? (A board sees no handshake from
  // an empty address: the write fails with no listener.)
  virtual bool Listens(int pad) = 0;
  // A whole message, ended with EOI, for the instrument at `pad`.
  virtual void Deliver(int pad, const std::string& message) = 0;
  // Up to `count` bytes that the instrument at `pad` sends as talker; false
  // when it has nothing to send, after `limit` has passed.
  virtual bool Talk(int pad, std::size_t count, double limit, std::string& bytes, bool& end) = 0;
  // The status byte of the instrument at `pad`; false when none answers
  // within `limit`.
  virtual bool Poll(int pad, double limit, uint8_t& status_byte) = 0;
  // Waits up to `limit` for the instrument at `pad` to request service.
  virtual bool WaitService(int pad, double limit) = 0;
  // A wait that nothing on the cable can end passes its whole limit.
  virtual void Pass(double limit) = 0;
  // Selected device clear at `pad`, or the universal clear of all.
  virtual void Clear(int pad) = 0;
  virtual void ClearAll() = 0;
};

// The emulated board's entry points for a test that loads it into its own
// process (it is also used through LD_PRELOAD): the cable of /dev/gpib0
// (nullptr: no board at all), and how many ioctls it has answered.
extern "C" void k9board_Attach(GpibCable* cable);
extern "C" long k9board_Ioctls();
