/*
 * Opens configured names through ibfind and probes the bus addresses one after another to fill the
 * address table. FindAddress decodes the expected count, opens one probe identifier, then repeats
 * ScanPass, Accepted and ReportCount until the count fits or the operator presses Escape.
 * Address(0) carries the outcome of each pass, either a count or a negative failure code.
 * Positions that are already bound stay at the front of the table, and a pass only adds new
 * devices behind them.
 */
#include "gpiblib/discovery.h"

#include <algorithm>

#include "console/help.h"
#include "console/sounds.h"
#include "gpiblib/check_error.h"
#include "gpiblib/one_key_prompt.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"

namespace gpiblib {

namespace {

constexpr int16_t kFirstAddress = 1;
constexpr int16_t kLastAddress = 30;
// Table counts that stand for a failed scan.
constexpr int16_t kTooManyDevices = -1;
constexpr int16_t kBoundDeviceGone = -2;

// Unpacks a count and a comparison from one number. 0 takes one device or more, 3 takes exactly
// three, 17 becomes mode 1 with count 3 (at least three), and -3 becomes mode -1 with count 3 (at
// most three). -1 can be stored as exactly one, because Accepted refuses an empty bus anyway.
void DecodeExpectation(int16_t Expect) {
  if (Expect >= 0 && Expect <= kPositions) {
    ExpectMode = 0;
    ExpectCount = Expect;
  } else if (Expect > kPositions) {
    ExpectMode = 1;
    ExpectCount = static_cast<int16_t>(Expect - kPositions);
  } else if (Expect == -1) {
    ExpectMode = 0;
    ExpectCount = 1;
  } else {
    ExpectMode = -1;
    // -32768 has no positive 16-bit counterpart; held at the largest value,
    // it is refused as impossible like every other count above 14.
    ExpectCount = static_cast<int16_t>(std::min(-static_cast<int>(Expect), 32767));
  }
}

// The number of leading bound (negative) positions.
int BoundRun() {
  // ConfigDevice binds into the first unbound position, so the bound entries stand together at the
  // front and the first entry of 0 or more ends the run.
  for (int k = 1; k <= kPositions; ++k) {
    if (Address(k) >= 0) return k - 1;
  }
  return kPositions;
}

bool IsBoundAddress(int16_t address, int bound) {
  for (int k = 1; k <= bound; ++k) {
    if (Address(k) == -address) return true;
  }
  return false;
}

// One pass over the bus addresses; leaves the count (or -1, -2) in Address(0).
void ScanPass(int16_t probe) {
  const int bound = BoundRun();
  // Counting starts at the bound positions: with two bound, the first new device goes to position
  // 3. Entries of an earlier pass beyond the new count are not cleared, so readers must stop at
  // the count.
  Address(0) = static_cast<int16_t>(bound);
  int refound = 0;
  for (int16_t a = kFirstAddress; a <= kLastAddress; ++a) {
    // A board that cannot see a missing listener waits out each empty
    // address: the person sees the scan go on beside the PC's screen.
    platform::ShowProgress(Say(" GPIB BUS SCAN: ADDRESS ", " GPIB-BUSSEN SÖKS: ADRESS ") + std::to_string(a) +
                           Say(" OF ", " AV ") + std::to_string(kLastAddress) + " ");
    // One identifier serves the whole scan; it is pointed at each address in turn.
    platform::ibpad(probe, a);
    // An address without a device fails the write; that is expected and not shown.
    platform::ibwrt(probe, " ");
    // A negative status is a driver error, so only a positive one with CMPL set counts as a device
    // that took the byte.
    if (!(platform::ibsta > 0 && (platform::ibsta & platform::CMPL))) continue;
    uint8_t status_byte = 0;
    platform::ibrsp(probe, status_byte);
    CheckError();
    if (IsBoundAddress(a, bound)) {
      // A bound device is already in the starting count, so it is only ticked off here and not
      // entered a second time.
      ++refound;
    } else if (Address(0) < kPositions) {
      // Both entries start equal. Binding and ChangeAddress later alter the positive index, while
      // the negative one keeps the scanned address.
      int16_t count = ++Address(0);
      Address(count) = a;
      Address(-count) = a;
    } else {
      // A fifteenth device would need index 15, where the bound identifiers begin.
      Address(0) = kTooManyDevices;
      break;
    }
  }
  platform::ShowProgress("");
  // Each bound address must have answered again: two bound and one answering gives -2, however
  // many new devices were found. The test for a positive count keeps the -1 set above.
  if (Address(0) > 0 && refound != bound) Address(0) = kBoundDeviceGone;
}

// Zero and the failure codes are refused before any comparison, so even an expectation of 0 needs
// at least one device.
bool Accepted(int16_t count) {
  if (count <= 0) return false;
  return count == ExpectCount || ExpectCount == 0 || (ExpectMode == -1 && count < ExpectCount) ||
         (ExpectMode == 1 && count > ExpectCount);
}

void ReportCount(int16_t count) {
  platform::PrintText("");
  // The failure codes are sorted out first, since the comparison with ExpectCount would take them
  // for too few devices.
  if (count == kBoundDeviceGone) {
    platform::PrintText(Say(" AT LEAST ONE OF PREVIOUSLY CONFIGURED DEVICES HAS BEEN REMOVED FROM THE BUS !",
                            " MINST ETT AV TIDIGARE KONFIGURERADE INSTRUMENT FINNS EJ KVAR PÅ BUSSEN !"));
  } else if (count == kTooManyDevices) {
    platform::PrintText(
        Say(" TOO MANY (MORE THAN 14) DEVICES ON THE BUS !", " FÖR MÅNGA (MER ÄN 14) INSTRUMENT PÅ BUSSEN !"));
  } else if (count == 0) {
    platform::PrintText(Say(" UNABLE TO LOCATE ANY DEVICE ON THE BUS !", " KAN EJ HITTA NÅGOT INSTRUMENT PÅ BUSSEN !"));
    platform::PrintText(Say(" CHECK THE SETUP(S) (ADDRESS > 0 AND MODE = T/L) !",
                            " KOLLA INSTÄLLNINGARNA (ADRESS > 0 OCH MODE = T/L) !"));
  } else if (count > ExpectCount) {
    platform::PrintText(Say(" HAVE LOCATED MORE DEVICES THAN IS ", " HAR HITTAT FLER INSTRUMENT ÄN FÖRVÄNTAT "), false);
    platform::PrintText(Say("EXPECTED FOR THIS APPLICATION !", "FÖR DENNA APPLIKATION !"));
  } else {
    platform::PrintText(
        Say(" UNABLE TO LOCATE THE EXPECTED NUMBER OF DEVICES ", " HAR EJ HITTAT TILLRÄCKLIGT MÅNGA INSTRUMENT "),
        false);
    platform::PrintText(Say("FOR THIS APPLICATION !", "FÖR DENNA APPLIKATION !"));
  }

  // A failure code is not a number of devices, so no figures are shown for it.
  if (count >= 0 && ExpectCount != 0) {
    platform::PrintText(Say(" NUMBER OF FOUND DEVICES:", " ANTAL HITTADE INSTRUMENT:"), false);
    platform::PrintNumber(count, false);
    platform::PrintText(Say("- EXPECTED NUMBER OF DEVICES:", "- FÖRVÄNTAT ANTAL INSTRUMENT:"), false);
    // The inclusive limits are printed as strict ones: at most 3 appears as < 4, and at least 3 as
    // > 2.
    if (ExpectMode == -1) {
      platform::PrintText(" <", false);
      platform::PrintNumber(static_cast<int16_t>(ExpectCount + 1));
    } else if (ExpectMode == 1) {
      platform::PrintText(" >", false);
      platform::PrintNumber(static_cast<int16_t>(ExpectCount - 1));
    } else {
      platform::PrintNumber(ExpectCount);
    }
  }
}

}  // namespace

void FindBoard(const std::string& BdName, int16_t& Board) {
  if (HelpMode != 0) {
    console::PrintHelp("findboard");
    return;
  }
  Board = platform::ibfind(BdName);
  // An identifier of 0 or more is not enough: ENEB in iberr says that no interface board stands
  // behind the name.
  if (Board >= 0 && platform::iberr != platform::ENEB) return;

  platform::PrintText("");
  console::Alarm();
  platform::PrintText(Say(" CAN NOT FIND ", " HITTAR EJ ") + Quoted(BdName));
  platform::PrintText(Say(" CHECK THE HARDWARE AND/OR gpib.com (RUN ibconf.exe AND REBOOT) !",
                          " KONTROLLERA HÅRDVARAN OCH/ELLER gpib.com (KÖR ibconf.exe OCH BOOTA OM) !"));
  platform::PrintText("");
  OneKeyPrompt(Say(" PRESS ANY KEY", " TRYCK PÅ NÅGON TANGENT"));
  platform::EndProgram(1);
}

void FindDevice(std::string& Device, int16_t& DEV) {
  if (HelpMode != 0) {
    console::PrintHelp("finddevice");
    return;
  }
  const bool silent = !Device.empty() && Device[0] == '!';
  // The mark is removed from the caller's own string, so a second call with that string is no
  // longer silent. A caller that must keep the mark passes a copy.
  if (silent) Device.erase(0, 1);
  DEV = platform::ibfind(Device);
  if (DEV >= 0 || silent) return;

  platform::PrintText("");
  console::Alarm();
  platform::PrintText(" " + Quoted(Device), false);
  platform::PrintText(Say(" IS NOT INSTALLED IN gpib.com - RUN ibconf.exe AND REBOOT !",
                          " ÄR EJ INSTALLERAD I gpib.com - KÖR ibconf.exe OCH BOOTA OM !"));
  platform::PrintText("");
  OneKeyPrompt(Say(" PRESS ANY KEY", " TRYCK PÅ NÅGON TANGENT"));
  platform::EndProgram(1);
}

void FindAddress(int16_t Expect) {
  if (HelpMode != 0) {
    console::PrintHelp("findaddress");
    return;
  }
  // An accepted scan leaves Address(0) above 0, so later calls ignore Expect and judge by the kept
  // expectation until ResetLibrary clears the table.
  if (Address(0) == 0) DecodeExpectation(Expect);
  // Expect 29, for example, decodes to 15 and ends here before the bus is touched.
  if (ExpectCount > kPositions) {
    platform::PrintText("");
    console::Alarm();
    platform::PrintText(Say(" PROGRAM ERROR - TOO MANY (>14) EXPECTED DEVICES !",
                            " PROGRAM FEL - FÖR MÅNGA (>14) FÖRVÄNTADE INSTRUMENT !"));
    platform::PrintText(Say(" PROGRAM HALTED", " PROGRAMMET STOPPAT"));
    platform::EndProgram(1);
  }

  // A copy: the library's setting keeps its name as the main program set it,
  // even when that name carries a "!". A "!" name that is not configured
  // leaves a negative probe; every probe write then fails and the scan
  // reports that no device was found.
  std::string probe_name = DefaultDevice;
  int16_t probe = 0;
  FindDevice(probe_name, probe);

  for (;;) {
    // Each retry scans from address 1 again and resets the count, so devices switched on in the
    // meantime are found.
    ScanPass(probe);
    const int16_t count = Address(0);
    if (Accepted(count)) return;
    ReportCount(count);
    platform::PrintText("");
    console::Alarm();
    std::string key = OneKeyPrompt(Say(" PRESS <ESC> TO QUIT OR ANY OTHER KEY TO TRY AGAIN",
                                       " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FÖRSÖKA IGEN"));
    if (key == std::string(1, kEscape)) platform::EndProgram(1);
  }
}

}  // namespace gpiblib
