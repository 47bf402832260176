#include "gpiblib/srq_wait.h"

#include "console/help.h"
#include "gpiblib/check_error.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/settings.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

constexpr int kClearingPolls = 20;

// Makes DEV positive; true when the queue is to be cleared (DEV was not negative).
bool TakeSign(int16_t& DEV) {
  if (DEV >= 0) return true;
  // -32768 has no positive counterpart and stays negative, so the identifier
  // check that follows reports it.
  DEV = static_cast<int16_t>(-static_cast<int>(DEV));
  return false;
}

// Polls away the status bytes of old requests, so that only a new request
// ends the wait.
void ClearServiceQueue(int16_t DEV) {
  for (int poll = 0; poll < kClearingPolls; ++poll) {
    // A failed poll leaves the byte 0: the device has nothing more to give,
    // and nineteen more failures would only repeat the error line.
    uint8_t status_byte = 0;
    platform::ibrsp(DEV, status_byte);
    CheckError();
    if (status_byte == 0) break;
  }
}

// Steps shared by both waits: the sign of DEV, the identifier check and
// the clearing of old requests. False when the identifier is not defined.
bool ReadyToWait(int16_t& DEV) {
  const bool clear = TakeSign(DEV);
  if (DeviceNotDefined(DEV) == 1) return false;
  if (clear) ClearServiceQueue(DEV);
  return true;
}

}  // namespace

void WaitForSRQ(int16_t& DEV) {
  if (HelpMode != 0) {
    console::PrintHelp("waitforsrq");
    return;
  }
  if (!ReadyToWait(DEV)) return;
  platform::ibwait(DEV, platform::RQS);
  CheckError();
}

void WaitTimeSRQ(int16_t& DEV, int16_t TMO) {
  if (HelpMode != 0) {
    console::PrintHelp("waittimesrq");
    return;
  }
  if (!ReadyToWait(DEV)) return;
  if (TMO != 0) {
    platform::ibtmo(DEV, TMO);
    CheckError();
  }
  // How the wait ended is the caller's to read from the status words.
  platform::ibwait(DEV, platform::TIMO | platform::RQS);
  if (TMO != 0) {
    // The library's default, not the limit the device had before.
    platform::ibtmo(DEV, Timeout);
    CheckError();
  }
}

}  // namespace gpiblib
