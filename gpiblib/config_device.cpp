#include "gpiblib/config_device.h"

#include <algorithm>
#include <utility>

#include "console/help.h"
#include "console/sounds.h"
#include "gpiblib/check_error.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/one_key_prompt.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

constexpr int16_t kT1s = 11;

// Escape ends the program; any other key lets the caller try again.
void QuitOrRetry() {
  std::string key = OneKeyPrompt(Say(" PRESS <ESC> TO QUIT OR ANY OTHER KEY TO TRY AGAIN",
                                     " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FÖRSÖKA IGEN"));
  if (key == std::string(1, kEscape)) platform::EndProgram(1);
}

void ReportNothingToBind(int count) {
  platform::PrintText("");
  console::Alarm();
  platform::PrintText(Say(" CAN NOT CONFIGURE MORE DEVICES THAN FOUND ON THE BUS !",
                          " KAN EJ KONFIGURERA FLERA INSTRUMENT ÄN SOM FINNS PÅ BUSSEN !"));
  platform::PrintText(Say(" NUMBER OF FOUND DEVICES:", " ANTAL HITTADE INSTRUMENT:"), false);
  platform::PrintNumber(static_cast<int16_t>(count));
  QuitOrRetry();
}

void ReportNoMatch(const std::string& IDToDevice, const std::string& IDFromDevice, int count) {
  platform::PrintText("");
  console::Alarm();
  platform::PrintText(
      Say(" EXPECTED ID-RESPONSE FROM DEVICE NOT FOUND ! ", " FÖRVÄNTAT ID-SVAR FRÅN INSTRUMENT EJ FUNNET !"));
  platform::PrintText("");
  platform::PrintText(Say("             ID QUERY: ", "          FRÅGA: ") + Quoted(IDToDevice));
  platform::PrintText(Say("    EXPECTED RESPONSE: ", " FÖRVÄNTAT SVAR: ") + Quoted(IDFromDevice));
  platform::PrintText(Say(" RECEIVED RESPONSE(S): ", "  MOTTAGET SVAR: "), false);
  // The replies stand in one column under the first.
  const std::string indent(Swedish == 1 ? 17 : 23, ' ');
  bool first = true;
  for (int k = 1; k <= count; ++k) {
    if (Address(k) <= 0) continue;
    platform::PrintText((first ? "" : indent) + Quoted(IdReplies[static_cast<std::size_t>(k)]));
    first = false;
  }
  if (first) platform::PrintText("");
  platform::PrintText("");
  QuitOrRetry();
}

void ConfigSingleDevice(int16_t& DEV) {
  // Position 1 already bound: negating it again would mark it unbound while
  // entry 15 keeps the identifier, so the binding stands as it is.
  if (Address(1) < 0) {
    DEV = Address(15);
    return;
  }
  // Before any scan there is no address to bind to; rather than bind to
  // address 0 and give an identifier that reaches no device, report as the
  // named form does when nothing is left to bind.
  while (FoundCount() == 0) ReportNothingToBind(0);

  // A copy, so that the library's setting keeps its name as set.
  std::string name = DefaultDevice;
  FindDevice(name, DEV);
  // A "!" name that is not configured: nothing is bound.
  if (DEV < 0) {
    DEV = 0;
    return;
  }
  platform::ibpad(DEV, Address(1));
  platform::ibtmo(DEV, Timeout);
  CheckError();
  Address(1) = static_cast<int16_t>(-Address(1));
  Address(15) = DEV;
}

// The first position from 1 to the count that is not bound; 0 when none is.
int FirstUnbound(int count) {
  for (int k = 1; k <= count; ++k) {
    if (Address(k) >= 0) return k;
  }
  return 0;
}

}  // namespace

void ConfigDevice(std::string& Device, std::string& IDToDevice, std::string& IDFromDevice, int16_t& DEV) {
  if (HelpMode != 0) {
    console::PrintHelp("configdevice");
    return;
  }
  if (Device.empty()) {
    ConfigSingleDevice(DEV);
    return;
  }

  const bool silent = !IDFromDevice.empty() && IDFromDevice[0] == '!';
  if (silent) IDFromDevice.erase(0, 1);

  for (;;) {
    const int count = FoundCount();
    const int i = FirstUnbound(count);
    if (i == 0) {
      DEV = 0;
      if (silent) return;
      ReportNothingToBind(count);
      continue;
    }

    FindDevice(Device, DEV);
    if (DEV < 0) {
      DEV = 0;
      return;
    }
    platform::ibtmo(DEV, kT1s);
    CheckError();

    for (int j = i; j <= count; ++j) {
      platform::ibpad(DEV, Address(j));
      WriteDevice(DEV, IDToDevice);
      std::string reply;
      ReadDevice(DEV, reply);
      uint8_t status_byte = 0;
      platform::ibrsp(DEV, status_byte);
      CheckError();
      IdReplies[static_cast<std::size_t>(j)] = reply;
      if (reply.find(IDFromDevice) == std::string::npos) continue;

      // The matched address moves to the first unbound position; the
      // original-address entries stay where the scan put them.
      std::swap(Address(i), Address(j));
      Address(i) = static_cast<int16_t>(-Address(i));
      Address(i + kPositions) = DEV;
      platform::ibtmo(DEV, Timeout);
      CheckError();
      return;
    }

    DEV = 0;
    if (silent) return;
    ReportNoMatch(IDToDevice, IDFromDevice, count);
  }
}

}  // namespace gpiblib
