/*
 * Sends messages with ibwrt and fetches replies with ibrd, judging each call by the driver's
 * shared ibsta, iberr and ibcnt. Every further driver call may overwrite these, so they are read
 * before the next one. ReadDevice leaves the trimmed length in ibcnt, and AskDevice tests it to
 * show which query brought nothing back.
 */
#include "gpiblib/message_exchange.h"

#include <algorithm>

#include "console/help.h"
#include "console/sounds.h"
#include "gpiblib/check_error.h"
#include "gpiblib/check_syntax.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/one_key_prompt.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

constexpr std::size_t kReadBuffer = 255;
constexpr int kReadAttempts = 5;
// Time-out codes above this (1 s or more) are long enough that one failed
// read is final.
constexpr int16_t kLongestRetriedCode = 10;

}  // namespace

void WriteDevice(int16_t& DEV, const std::string& WRT) {
  if (HelpMode != 0) {
    console::PrintHelp("writedevice");
    return;
  }
  if (DeviceNotDefined(DEV) == 1) return;
  platform::ibwrt(DEV, WRT);
  CheckError();
  if (Debug == 1) platform::PrintText(WRT);

  if (platform::ibsta > 0 && (platform::ibsta & platform::CMPL)) {
    if (Debug == 2) CheckSyntax(DEV, WRT);
    return;
  }
  // Only a driver error asks the operator; a positive status without CMPL returns without a
  // question.
  if (platform::ibsta < 0) {
    console::Alarm();
    platform::PrintText("");
    std::string key = OneKeyPrompt(Say(" PRESS <ESC> TO QUIT OR ANY OTHER KEY TO CONTINUE",
                                       " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FORTSÄTTA"));
    if (key == std::string(1, kEscape)) platform::EndProgram(1);
  }
}

void ReadDevice(int16_t& DEV, std::string& RD) {
  if (HelpMode != 0) {
    console::PrintHelp("readdevice");
    return;
  }
  if (DeviceNotDefined(DEV) == 1) return;

  RD.assign(kReadBuffer, ' ');
  bool received = false;
  for (int attempt = 1; attempt <= kReadAttempts; ++attempt) {
    platform::ibrd(DEV, RD);
    CheckError();
    if (platform::ibcnt != 0) {
      received = true;
      break;
    }
    // The time limit is looked up after the first failure alone. With code 10 or below up to five
    // attempts follow; with code 12 the first is the last.
    if (attempt > 1) continue;
    // The device keeps its own time limit; ibtmo tells what it was.
    platform::ibtmo(DEV, Timeout);
    CheckError();
    if (platform::ibsta < 0) {
      // iberr then holds an error code, not the previous limit: setting it
      // back could leave the device without any limit, so give up instead.
      platform::ibsta = -1;
      break;
    }
    const int16_t previous = platform::iberr;
    // The lookup has just set the limit to Timeout, so a different earlier limit must be put back.
    if (previous != Timeout) {
      platform::ibtmo(DEV, previous);
      CheckError();
    }
    if (previous > kLongestRetriedCode) {
      // The ibtmo calls have replaced the status of the read, so the failure is marked again for
      // later readers of ibsta.
      platform::ibsta = -1;
      break;
    }
  }

  if (!received) {
    console::Alarm();
    platform::PrintText(Say(" READ CYCLE FAILED - OPERATION ABORTED", " LÄS RUTIN MISSLYCKADES - RUTINEN AVBRUTEN"));
    RD.clear();
    return;
  }
  const auto count = std::clamp<int>(platform::ibcnt, 0, static_cast<int>(RD.size()));
  RD.resize(static_cast<std::size_t>(count));
  platform::ibcnt = static_cast<int16_t>(count);
  // The line end is removed from the back, LF before CR, and ibcnt follows: "12.5" with CR and LF
  // goes from 6 to 4.
  if (!RD.empty() && RD.back() == '\n') {
    RD.pop_back();
    --platform::ibcnt;
  }
  if (!RD.empty() && RD.back() == '\r') {
    RD.pop_back();
    --platform::ibcnt;
  }
}

std::string AskDevice(int16_t& DEV, const std::string& WRT) {
  if (HelpMode != 0) {
    console::PrintHelp("askdevice");
    return "";
  }
  WriteDevice(DEV, WRT);
  std::string reply;
  ReadDevice(DEV, reply);
  // A reply that was only a line end also has length 0 by now and shows the query.
  if (platform::ibcnt == 0) platform::PrintText(Say(" QUERY: ", " FRÅGA: ") + Quoted(WRT));
  return reply;
}

}  // namespace gpiblib
