/*
 * Holds the library's shared settings and the lookups over the address table; ResetLibrary repeats
 * the initial values, so a changed default must be changed in both places.
 */
#include "gpiblib/settings.h"

#include <algorithm>

namespace gpiblib {

int16_t Swedish = 0;
int16_t Debug = 0;
int16_t Timeout = 12;
std::string DefaultDevice = "ZEBDEV1";
AddressTable Address;

int FoundCount() { return std::clamp<int>(Address(0), 0, kPositions); }

int BoundPosition(int16_t DEV) {
  // Identifiers sit 14 entries above their position: position 3 has its identifier in entry 17.
  for (int k = 1; k <= FoundCount(); ++k) {
    if (Address(k + kPositions) == DEV) return k;
  }
  return 0;
}
int16_t SyntaxErrorFlag = 0;
std::array<std::string, 15> IdReplies;
int16_t ExpectCount = 0;
int16_t ExpectMode = 0;
std::string LastMessage;

void ResetLibrary() {
  Swedish = 0;
  Debug = 0;
  Timeout = 12;
  DefaultDevice = "ZEBDEV1";
  console::ResetConsoleSettings();
  Address.Clear();
  SyntaxErrorFlag = 0;
  IdReplies.fill("");
  ExpectCount = 0;
  ExpectMode = 0;
  LastMessage.clear();
}

}  // namespace gpiblib
