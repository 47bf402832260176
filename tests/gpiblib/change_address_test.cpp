/*
 * Runs ChangeAddress on a simulated bench and checks the address it hands back, the address table,
 * the address the backend holds and the screen. Each test starts from a table filled by hand,
 * without a scan. Entry 0 counts the positions, entry -n keeps the address the scan found for
 * position n, entry n its current address, negative while bound, and entry 14+n its identifier.
 * For a defined identifier, an accepted address comes back positive and a refused one negative.
 */
#include "gpiblib/change_address.h"

#include <gtest/gtest.h>

#include "library_fixture.h"
#include "platform/gpib_backend.h"

using namespace gpiblib;
using namespace gpiblib_test;

namespace {

const std::string kRange = " THE ADDRESS MUST BE GREATER THAN 0 AND LESS THAN 31 !";

// Devices found at 5 and 7, both bound; the first since moved to 9.
struct TwoBound {
  // Members are initialised in the order they are declared, so the bench must stand before the two
  // identifiers below are opened on it.
  SimFixture f;
  int16_t first = OpenDevice();
  int16_t second = platform::ibfind("ZEBDEV1");
  TwoBound() {
    f.Device(5, "A");
    f.Device(7, "B");
    Address(0) = 2;
    Address(-1) = 5;
    Address(-2) = 7;
    Address(1) = -9;
    Address(2) = -7;
    Address(15) = first;
    Address(16) = second;
    // The backend's addresses are set to match entries 1 and 2, so that a later difference comes
    // from ChangeAddress.
    platform::ibpad(first, 9);
    platform::ibpad(second, 7);
  }
  // Asks the backend, not the table, so that a change written to the table but not made to the
  // device shows up.
  int Pad(int16_t ud) const { return *platform::CurrentGpibBackend()->PrimaryAddress(ud); }
};

}  // namespace

TEST(ChangeAddress, ChecksTheNewAddressAgainstTheTable) {
  struct Case {
    int16_t requested;
    std::string keys;  // the answer to "CHANGE ADDRESS ANYWAY"
    int16_t returned;
    int entry2;  // the second position's current-address entry afterwards
    std::vector<std::string> screen;
    int tones;
  };
  const std::string kNotLocated = " HAVE NOT LOCATED ANY DEVICE ON THE BUS WITH ADDRESS 12 !";
  const std::string kAnyway = " CHANGE ADDRESS ANYWAY (<Y> FOR YES) ? >>> ";
  // With the second device at 7, its own address passes silently and 9 is refused because entry 1
  // is -9. Address 12 is in no scan entry, so the operator's answer decides.
  const Case cases[] = {
      {31, "", -31, -7, {"", kRange}, 12},
      // A negative address is refused as it stands, never turned into a valid one.
      {-5, "", -5, -7, {"", kRange}, 12},
      {7, "", 7, -7, {}, 0},
      {9, "", -9, -7, {"", " ADDRESS 9 HAS ALREADY BEEN ASSIGNED TO ANOTHER DEVICE !"}, 12},
      // 5 is where the scan found the first device, which has moved on.
      {5, "", 5, -5, {}, 0},
      {12, "n", -12, -7, {"", kNotLocated, kAnyway + "n"}, 12},
      {12, "Y", 12, -12, {"", kNotLocated, kAnyway + "Y"}, 12},
  };
  for (const Case& c : cases) {
    TwoBound t;
    t.f.Type(c.keys);
    int16_t dev = t.second;
    int16_t address = c.requested;
    ChangeAddress(dev, address);
    EXPECT_EQ(address, c.returned) << c.requested;
    EXPECT_EQ(Address(2), c.entry2) << c.requested;
    EXPECT_EQ(Address(1), -9) << c.requested;
    EXPECT_EQ(Address(-1), 5) << c.requested;
    EXPECT_EQ(Address(-2), 7) << c.requested;
    EXPECT_EQ(t.Pad(t.second), std::abs(c.entry2)) << c.requested;
    EXPECT_EQ(ScreenLines(), c.screen) << c.requested;
    EXPECT_EQ(static_cast<int>(t.f.console.Tones().size()), c.tones) << c.requested;
    // A typed key left unread would mean that an expected question was not asked.
    EXPECT_FALSE(t.f.bench.ActionsLeft()) << c.requested;
  }
}

TEST(ChangeAddress, ZeroAsksForTheAddress) {
  struct Case {
    std::string typed;
    int16_t returned;
    int entry2;
  };
  // Enter alone and a typed 0 both come back as -1, while -5 keeps its value and is refused.
  const Case cases[] = {
      {"\r", -1, -7}, {"12", 12, -12},  // two digits end the input; the operator then confirms
      {"5\r", 5, -5}, {"-5\r", -5, -7}, {"0\r", -1, -7},
  };
  for (const Case& c : cases) {
    TwoBound t;
    t.f.Type(c.typed);
    if (c.returned == 12) t.f.Type("y");
    int16_t dev = t.second;
    int16_t address = 0;
    ChangeAddress(dev, address);
    EXPECT_EQ(address, c.returned) << c.typed;
    EXPECT_EQ(Address(2), c.entry2) << c.typed;
    // Entry 2 is -7, but the prompt shows 7: the sign marks the binding and is not part of the
    // address.
    EXPECT_EQ(t.f.Row(2).rfind(" CURRENT ADDRESS = 7 - ENTER THE NEW ADDRESS >>>", 0), 0u) << t.f.Row(2);
  }
}

TEST(ChangeAddress, SpeaksSwedish) {
  TwoBound t;
  Swedish = 1;
  // The second digit ends the number, so j goes to the confirmation with no Enter between them.
  t.f.Type("12j");
  int16_t dev = t.second;
  int16_t address = 0;
  ChangeAddress(dev, address);
  EXPECT_EQ(address, 12);
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               "",
                               " NUVARANDE ADRESS = 7 - ANGE NY ADRESS >>> 12",
                               "",
                               " HAR EJ HITTAT NÅGOT INSTRUMENT PÅ BUSSEN MED ADRESS 12 !",
                               " ÄNDRA ADRESS I ALLA FALL (<J> FÖR JA) ? >>> j",
                           }));

  TwoBound u;
  Swedish = 1;
  dev = u.second;
  address = 31;
  ChangeAddress(dev, address);
  // The refusal left a negative value in the variable, so the next request has to be set again.
  address = 9;
  ChangeAddress(dev, address);
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"", " ADRESSEN MÅSTE VARA STÖRRE ÄN 0 OCH MINDRE ÄN 31 !", "",
                                                     " ADRESS 9 ÄR UPPTAGEN AV ANNAT INSTRUMENT !"}));
}

TEST(ChangeAddress, AnIdentifierNoPositionHoldsShowsAddressZero) {
  TwoBound t;
  // Opening the name once more gives an identifier that is in neither entry 15 nor entry 16.
  int16_t stray = platform::ibfind("ZEBDEV1");
  t.f.Type("9\r");
  int16_t address = 0;
  ChangeAddress(stray, address);
  // 9 belongs to the first device: refused, and the table is as it was.
  EXPECT_EQ(address, -9);
  EXPECT_EQ(t.f.Row(2).rfind(" CURRENT ADDRESS = 0 - ENTER", 0), 0u) << t.f.Row(2);
  EXPECT_EQ(Address(1), -9);
  EXPECT_EQ(Address(2), -7);
}

TEST(ChangeAddress, AnUndefinedIdentifierAsksAndDoesNothing) {
  TwoBound t;
  t.f.Type("y");
  int16_t dev = 0;
  int16_t address = 12;
  ChangeAddress(dev, address);
  // The request stays 12, not -12: the call ends before any check of the address.
  EXPECT_EQ(address, 12);
  EXPECT_EQ(Address(2), -7);
  EXPECT_EQ(t.f.Row(2), " PROGRAM ERROR - DEVICE IDENTIFIER VARABLE NOT DEFINED !");
}
