#pragma once
// The GPIB library's shared settings and tables. They belong to the program
// as a whole: the main program sets them at start-up, the library reads them.
#include <array>
#include <cstdint>
#include <string>

#include "console/settings.h"

namespace gpiblib {

// 1 selects the Swedish texts of every library message.
extern int16_t Swedish;
// 0 normal; 1 echo every written message; 2 check the syntax after every write.
extern int16_t Debug;
// The default time-out code of the driver (12: 3 s).
extern int16_t Timeout;
// The configured device name that probes the bus and binds an unnamed device.
extern std::string DefaultDevice;
// The help mode and the screens' colours, which the console utilities read too.
using console::BackColor;
using console::ForeColor;
using console::HelpMode;
using console::ShadeChar;

// The address table, indices -14 to 28: 0 the count of found positions;
// 1..14 the current address of each position (negative once bound);
// -1..-14 the address where the scan found it; 15..28 the bound identifier.
class AddressTable {
 public:
  int16_t& operator()(int index) { return entries_.at(static_cast<std::size_t>(index + 14)); }
  int16_t operator()(int index) const { return entries_.at(static_cast<std::size_t>(index + 14)); }
  void Clear() { entries_.fill(0); }

 private:
  std::array<int16_t, 43> entries_{};
};
extern AddressTable Address;
// The number of positions of the address table.
inline constexpr int kPositions = 14;
// The count of found positions, held within the table: a count left
// negative by a failed scan means nothing was found.
int FoundCount();
// The found position whose bound identifier is DEV; 0 when there is none.
int BoundPosition(int16_t DEV);

// Library-internal state.
// 1 after CheckSyntax found a rejected command, 0 after it found none.
extern int16_t SyntaxErrorFlag;
// The reply of each table position 1 to 14 to the last identity query.
extern std::array<std::string, 15> IdReplies;
// The device-count expectation of the bus scan, kept between calls.
extern int16_t ExpectCount;
extern int16_t ExpectMode;
// The last message sent from the interactive terminal, "??" included; it
// lives from one terminal session to the next.
extern std::string LastMessage;

// Back to the state at program start, for a new run or test.
void ResetLibrary();

}  // namespace gpiblib
