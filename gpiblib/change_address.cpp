#include "gpiblib/change_address.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "console/help.h"
#include "console/line_input.h"
#include "console/sounds.h"
#include "gpiblib/check_error.h"
#include "gpiblib/device_not_defined.h"
#include "gpiblib/settings.h"
#include "gpiblib/texts.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/number_text.h"

namespace gpiblib {

namespace {

// The typed answer as a whole address; a value beyond 16 bits is held at
// the nearest 16-bit value, which the range check then refuses.
int16_t TypedAddress(const std::string& answer) {
  double value = std::nearbyint(platform::TextToNumber(answer));
  return static_cast<int16_t>(std::clamp(value, -32768.0, 32767.0));
}

// A refused address goes back negative. A negative address stays as it is:
// turning its sign would make it a valid address that the caller never
// asked for.
void Refuse(int16_t& NewAddress) {
  if (NewAddress > 0) NewAddress = static_cast<int16_t>(-NewAddress);
  if (NewAddress == 0) NewAddress = -1;
}

bool Confirmed() {
  platform::PrintText(
      Say(" CHANGE ADDRESS ANYWAY (<Y> FOR YES) ? >>> ", " ÄNDRA ADRESS I ALLA FALL (<J> FÖR JA) ? >>> "), false);
  std::string key;
  console::LineInput("|", key);
  const char* yes = Swedish == 1 ? "Jj" : "Yy";
  return key.size() == 1 && (key[0] == yes[0] || key[0] == yes[1]);
}

}  // namespace

void ChangeAddress(int16_t& DEV, int16_t& NewAddress) {
  if (HelpMode != 0) {
    console::PrintHelp("changeaddress");
    return;
  }
  if (DeviceNotDefined(DEV) == 1) return;

  const int p = BoundPosition(DEV);
  // An identifier that no position holds has no current address to show.
  const auto current = static_cast<int16_t>(p == 0 ? 0 : std::abs(Address(p)));

  if (NewAddress == 0) {
    platform::PrintText("");
    platform::PrintText(Say(" CURRENT ADDRESS =", " NUVARANDE ADRESS ="), false);
    platform::PrintNumber(current, false);
    platform::PrintText(Say("- ENTER THE NEW ADDRESS >>> ", "- ANGE NY ADRESS >>> "), false);
    std::string answer;
    console::LineInput("#2", answer);
    if (answer.empty()) {
      NewAddress = -1;
      return;
    }
    NewAddress = TypedAddress(answer);
  }

  if (NewAddress < 1 || NewAddress > 30) {
    console::Alarm();
    platform::PrintText("");
    platform::PrintText(Say(" THE ADDRESS MUST BE GREATER THAN 0 AND LESS THAN 31 !",
                            " ADRESSEN MÅSTE VARA STÖRRE ÄN 0 OCH MINDRE ÄN 31 !"));
    Refuse(NewAddress);
    return;
  }
  if (NewAddress == current) return;

  bool known = false;
  for (int r = 1; r <= FoundCount(); ++r) {
    if (Address(r) == -NewAddress) {
      console::Alarm();
      platform::PrintText("");
      platform::PrintText(Say(" ADDRESS", " ADRESS"), false);
      platform::PrintNumber(NewAddress, false);
      platform::PrintText(Say("HAS ALREADY BEEN ASSIGNED TO ANOTHER DEVICE !", "ÄR UPPTAGEN AV ANNAT INSTRUMENT !"));
      Refuse(NewAddress);
      return;
    }
    if (Address(-r) == NewAddress) {
      known = true;
      break;
    }
  }
  if (!known) {
    console::Alarm();
    platform::PrintText("");
    platform::PrintText(Say(" HAVE NOT LOCATED ANY DEVICE ON THE BUS WITH ADDRESS",
                            " HAR EJ HITTAT NÅGOT INSTRUMENT PÅ BUSSEN MED ADRESS"),
                        false);
    platform::PrintNumber(NewAddress, false);
    platform::PrintText("!");
    if (!Confirmed()) {
      Refuse(NewAddress);
      return;
    }
  }

  platform::ibpad(DEV, NewAddress);
  CheckError();
  // The original-address entries keep where the scan found each device.
  if (p != 0) Address(p) = static_cast<int16_t>(-NewAddress);
}

}  // namespace gpiblib
