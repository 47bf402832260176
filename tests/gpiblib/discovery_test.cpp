/*
 * Runs the bus scan and the name lookups against simulated instruments, then checks the address
 * table, the screen and the exit status. FindAddress fills the table read through Address():
 * position 0 holds the count, positions from 1 the addresses found, and a position turns negative
 * once ConfigDevice has bound its device. A scan that misses its expectation prints a report and
 * waits for a key, so each such test queues its keys before the call. EndStatus hands back the
 * exit status where the routine ends the program. FindBoard and FindDevice are checked for the
 * descriptor they store and for their messages.
 */
#include "gpiblib/discovery.h"

#include <gtest/gtest.h>

#include "gpiblib/config_device.h"
#include "library_fixture.h"
#include "platform/virtual_console.h"

using namespace gpiblib;
using namespace gpiblib_test;

namespace {

const std::string kTryAgain = " PRESS <ESC> TO QUIT OR ANY OTHER KEY TO TRY AGAIN ...";

void PlaceDevices(SimFixture& f, const std::vector<int>& addresses) {
  for (int a : addresses) f.Device(a, "DEV" + std::to_string(a));
}

}  // namespace

// One argument codes several kinds of expectation. 0 sets no particular count, 1 to 14 ask for
// exactly that many, and from 15 up the count must exceed expect - 15, so 17 means more than 2 and
// passes with 3 or 5. A negative value is an upper limit: -3 passes with 1 or 3 devices but not
// with 4.
TEST(FindAddress, AcceptsCountsThatMeetTheExpectation) {
  struct Case {
    int16_t expect;
    std::vector<int> addresses;
  };
  const Case cases[] = {
      {0, {1, 7}},     {0, {30}},
      {2, {4, 9}},     {14, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
      {17, {1, 2, 3}}, {17, {1, 2, 3, 4, 5}},
      {-1, {12}},      {-3, {1, 2, 3}},
      {-3, {5}},       {15, {3}},
  };
  for (const Case& c : cases) {
    SimFixture f;
    PlaceDevices(f, c.addresses);
    FindAddress(c.expect);
    EXPECT_TRUE(ScreenLines().empty()) << "Expect " << c.expect;
    ASSERT_EQ(Address(0), static_cast<int16_t>(c.addresses.size())) << "Expect " << c.expect;
    for (std::size_t k = 1; k <= c.addresses.size(); ++k) {
      EXPECT_EQ(Address(static_cast<int>(k)), c.addresses[k - 1]);
      // Right after a first scan both signs of a position give the same address. Binding makes
      // them differ, as BoundPositionsAreNotCountedTwice shows.
      EXPECT_EQ(Address(-static_cast<int>(k)), c.addresses[k - 1]);
      // Position k + 14 is the slot for the descriptor of the device at position k, and it stays 0
      // until ConfigDevice binds that device.
      EXPECT_EQ(Address(static_cast<int>(k) + 14), 0);
    }
  }
}

// The scan says beside the PC's screen which address it waits at (a board
// that cannot see a missing listener waits out each empty one), in the
// library's language, and clears the line when done; the screen stays blank.
TEST(FindAddress, ShowsItsProgressBesideThePcsScreen) {
  // Keeps the progress texts in call order instead of showing them, so that the test can count
  // them and read single ones.
  struct Watched : platform::VirtualConsole {
    using VirtualConsole::VirtualConsole;
    void Progress(const std::string& cp437) override { lines.push_back(cp437); }
    std::vector<std::string> lines;
  };
  for (int16_t swedish : {0, 1}) {
    SimFixture f;
    Watched console(f.bench, f.bench.Clock());
    platform::SetConsoleBackend(&console);
    gpiblib::Swedish = swedish;
    PlaceDevices(f, {7});
    FindAddress(0);
    // Thirty addresses give thirty texts, and the empty text that clears the line is the
    // thirty-first. The scan goes on to address 30 although its only device sits at 7.
    ASSERT_EQ(console.lines.size(), 31u);
    // Progress texts arrive in code page 437, where byte 0x99 is Ö. The hex escape ends by itself
    // there because K is not a hex digit.
    EXPECT_EQ(console.lines[0], swedish ? " GPIB-BUSSEN S\x99KS: ADRESS 1 AV 30 " : " GPIB BUS SCAN: ADDRESS 1 OF 30 ");
    EXPECT_EQ(console.lines[29],
              swedish ? " GPIB-BUSSEN S\x99KS: ADRESS 30 AV 30 " : " GPIB BUS SCAN: ADDRESS 30 OF 30 ");
    EXPECT_EQ(console.lines[30], "");
    EXPECT_TRUE(ScreenLines().empty());
    // The fixture's console has to be the backend again before Watched goes out of scope. It is
    // declared after the fixture and so destroyed first, which would leave the library with a
    // pointer to a dead object.
    platform::SetConsoleBackend(&f.console);
  }
}

TEST(FindAddress, ReportsCountsThatMissTheExpectation) {
  struct Case {
    int16_t expect;
    int devices;  // at addresses 1, 2, ...
    std::vector<std::string> report;
  };
  // The last report line turns the code back into a count: 17 prints "> 2" (17 - 15), -3 prints "<
  // 4" (3 + 1), while -1 prints a plain 1 because no other count fits. With 0 there is no count to
  // name and the line is left out. Above 14 devices only the too-many line appears, for 0 and 16
  // alike.
  const Case cases[] = {
      {17,
       2,
       {" UNABLE TO LOCATE THE EXPECTED NUMBER OF DEVICES FOR THIS APPLICATION !",
        " NUMBER OF FOUND DEVICES: 2 - EXPECTED NUMBER OF DEVICES: > 2"}},
      {-3,
       4,
       {" HAVE LOCATED MORE DEVICES THAN IS EXPECTED FOR THIS APPLICATION !",
        " NUMBER OF FOUND DEVICES: 4 - EXPECTED NUMBER OF DEVICES: < 4"}},
      {3,
       2,
       {" UNABLE TO LOCATE THE EXPECTED NUMBER OF DEVICES FOR THIS APPLICATION !",
        " NUMBER OF FOUND DEVICES: 2 - EXPECTED NUMBER OF DEVICES: 3"}},
      {-1,
       2,
       {" HAVE LOCATED MORE DEVICES THAN IS EXPECTED FOR THIS APPLICATION !",
        " NUMBER OF FOUND DEVICES: 2 - EXPECTED NUMBER OF DEVICES: 1"}},
      {2,
       0,
       {" UNABLE TO LOCATE ANY DEVICE ON THE BUS !", " CHECK THE SETUP(S) (ADDRESS > 0 AND MODE = T/L) !",
        " NUMBER OF FOUND DEVICES: 0 - EXPECTED NUMBER OF DEVICES: 2"}},
      {0, 0, {" UNABLE TO LOCATE ANY DEVICE ON THE BUS !", " CHECK THE SETUP(S) (ADDRESS > 0 AND MODE = T/L) !"}},
      {0, 15, {" TOO MANY (MORE THAN 14) DEVICES ON THE BUS !"}},
      {16, 30, {" TOO MANY (MORE THAN 14) DEVICES ON THE BUS !"}},
  };
  for (const Case& c : cases) {
    SimFixture f;
    std::vector<int> addresses;
    for (int a = 1; a <= c.devices; ++a) addresses.push_back(a);
    PlaceDevices(f, addresses);
    // Queued before the scan, since the prompt reads it from inside FindAddress. ESC declines the
    // new try and ends the program with status 1.
    f.Key(kEsc);
    EXPECT_EQ(EndStatus([&] { FindAddress(c.expect); }), 1) << "Expect " << c.expect;
    // The picture starts with a blank line, and another one parts the report from the prompt.
    std::vector<std::string> expected = {""};
    expected.insert(expected.end(), c.report.begin(), c.report.end());
    expected.push_back("");
    expected.push_back(kTryAgain);
    EXPECT_EQ(ScreenLines(), expected) << "Expect " << c.expect;
    EXPECT_EQ(f.console.Tones().size(), 12u);
  }
}

// The table has room for fourteen devices, so a fifteenth makes the count -1 instead of 15. The
// fourteen addresses before it are still stored: position 14 holds 14 * 2 = 28.
TEST(FindAddress, FifteenthDeviceEndsThePass) {
  SimFixture f;
  std::vector<int> addresses;
  for (int a = 2; a <= 30; a += 2) addresses.push_back(a);  // fifteen devices, the last at 30
  PlaceDevices(f, addresses);
  f.Key(kEsc);
  EndStatus([&] { FindAddress(0); });
  EXPECT_EQ(Address(0), -1);
  EXPECT_EQ(Address(14), 28);
  // The cast to a reference throws if another kind of instrument sits at 30, so the poll count
  // cannot be read from a wrong object.
  auto& last = dynamic_cast<sim::SimpleInstrument&>(*f.bench.At(30));
  EXPECT_EQ(last.Polls(), 1) << "the fifteenth is polled, then the pass ends";
}

// One device against an exact expectation of 2 gives the too-few report, here with the prompt in
// Swedish as well.
TEST(FindAddress, SwedishReports) {
  SimFixture f;
  Swedish = 1;
  PlaceDevices(f, {3});
  f.Key(kEsc);
  EndStatus([&] { FindAddress(2); });
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{
                               "", " HAR EJ HITTAT TILLRÄCKLIGT MÅNGA INSTRUMENT FÖR DENNA APPLIKATION !",
                               " ANTAL HITTADE INSTRUMENT: 1 - FÖRVÄNTAT ANTAL INSTRUMENT: 2", "",
                               " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FÖRSÖKA IGEN ..."}));
}

TEST(FindAddress, ImpossibleExpectationEndsBeforeAnyBusTraffic) {
  // 29 is the first value above the range: it would ask for more than 29 - 15 = 14 devices, while
  // 28 asks for more than 13 and can still be met by 14. On the other side -15 is the first one
  // past a limit of 14. -32768 is the edge case whose positive counterpart does not fit in
  // int16_t.
  for (int16_t expect : {29, 100, -15, -32768}) {
    for (int16_t swedish : {0, 1}) {
      SimFixture f;
      Swedish = swedish;
      auto& device = f.Device(1, "DEV1");
      // No key is queued, because this error halts the program without a prompt.
      EXPECT_EQ(EndStatus([&] { FindAddress(expect); }), 1) << "Expect " << expect;
      EXPECT_EQ(ScreenLines(),
                swedish ? (std::vector<std::string>{"", " PROGRAM FEL - FÖR MÅNGA (>14) FÖRVÄNTADE INSTRUMENT !",
                                                    " PROGRAMMET STOPPAT"})
                        : (std::vector<std::string>{"", " PROGRAM ERROR - TOO MANY (>14) EXPECTED DEVICES !",
                                                    " PROGRAM HALTED"}));
      // A device is present but has received nothing, so the expectation was refused before
      // anything was written to it.
      EXPECT_TRUE(device.Received().empty());
    }
  }
}

TEST(FindAddress, RetryScansAgainWithTheSameProbeAndExpectation) {
  SimFixture f;
  PlaceDevices(f, {1, 5});
  // The device at 1 is off the bus for the first pass only.
  f.Action(sim::ActionKind::Off);
  f.Key("x");
  // Comes after the key in the queue, so the device is missing when the first pass counts and back
  // for the second. The counts are 1 and then 2, and only the second meets the expectation.
  f.Action(sim::ActionKind::On);
  platform::ibfind("GPIB0");
  FindAddress(2);
  EXPECT_EQ(ScreenLines(),
            (std::vector<std::string>{"", " UNABLE TO LOCATE THE EXPECTED NUMBER OF DEVICES FOR THIS APPLICATION !",
                                      " NUMBER OF FOUND DEVICES: 1 - EXPECTED NUMBER OF DEVICES: 2", "", kTryAgain}));
  EXPECT_EQ(Address(0), 2);
  // The second pass builds the list anew in address order. Had it added to the first result, 5
  // would stand before 1.
  EXPECT_EQ(Address(1), 1);
  EXPECT_EQ(Address(2), 5);
  EXPECT_EQ(Address(-1), 1);
  // One probe descriptor (1) for both passes.
  EXPECT_EQ(platform::ibfind("ZEBDEV1"), 2);
}

// Once a device is bound, a new scan must find it again at its address. The scope at 1 is taken
// off the bus for the first pass of the second call, which brings the report about a removed
// device in place of a count report.
TEST(FindAddress, LaterCallKeepsBoundPositionsAndNoticesARemovedDevice) {
  SimFixture f;
  auto& scope = f.Device(1, "DSO/K935B,CF:91.1CT,FV:v2.1");
  PlaceDevices(f, {4, 9});
  platform::ibfind("GPIB0");
  FindAddress(0);
  std::string device = "ZEBDEV1", query = "ID?", fragment = "K93";
  int16_t dev = 0;
  ConfigDevice(device, query, fragment, dev);
  // Binding stores the address negated, which marks position 1 as taken. The checks after the
  // second scan rest on this.
  ASSERT_EQ(Address(1), -1);

  f.Action(sim::ActionKind::Off);
  f.Key("x");
  f.Action(sim::ActionKind::On);
  FindAddress(3);  // ignored: the table is not empty
  EXPECT_EQ(ScreenLines(),
            (std::vector<std::string>{
                "", " AT LEAST ONE OF PREVIOUSLY CONFIGURED DEVICES HAS BEEN REMOVED FROM THE BUS !", "", kTryAgain}));
  EXPECT_EQ(Address(0), 3);
  EXPECT_EQ(Address(1), -1);
  // The descriptor of position 1 lives at 1 + 14 = 15 and has to outlast the new scan, as the
  // caller goes on using it.
  EXPECT_EQ(Address(15), dev);
  EXPECT_EQ(Address(2), 4);
  EXPECT_EQ(Address(3), 9);
  // Still the 0 of the first call: the 3 passed later is not stored.
  EXPECT_EQ(ExpectCount, 0);
  EXPECT_EQ(scope.Polls(), 3) << "the first scan, the binding, and only the accepted retry";
}

TEST(FindAddress, BoundPositionsAreNotCountedTwice) {
  // A second call after binding rebuilds only the positions after the bound run.
  SimFixture f;
  f.Device(1, "DSO/K935B");
  PlaceDevices(f, {6});
  platform::ibfind("GPIB0");
  FindAddress(2);
  std::string device = "ZEBDEV1", query = "ID?", fragment = "DEV6";
  int16_t dev = 0;
  ConfigDevice(device, query, fragment, dev);
  // The scan listed 1 and 6. Binding the device at 6 moves it to the front as -6, and the unbound
  // address 1 goes to position 2.
  ASSERT_EQ(Address(1), -6);
  ASSERT_EQ(Address(2), 1);
  FindAddress(0);
  EXPECT_TRUE(ScreenLines().empty());
  // Two devices and not three: the one at 6 is already covered by its bound position and is not
  // listed again.
  EXPECT_EQ(Address(0), 2);
  EXPECT_EQ(Address(1), -6);
  EXPECT_EQ(Address(2), 1);
  // The negative side is no mirror here, for position 1 holds -6 while Address(-1) reads 1.
  EXPECT_EQ(Address(-1), 1);
  EXPECT_EQ(Address(-2), 1);
}

TEST(FindBoard, OpensTheBoardOrEndsTheProgram) {
  {
    SimFixture f;
    // A start value that no successful open gives, so the 0 below must come from FindBoard.
    int16_t board = -5;
    FindBoard("GPIB0", board);
    EXPECT_EQ(board, 0);
    EXPECT_TRUE(ScreenLines().empty());
  }
  for (int16_t swedish : {0, 1}) {
    SimFixture f;
    Swedish = swedish;
    f.Key("y");
    int16_t board = 0;
    EXPECT_EQ(EndStatus([&] { FindBoard("GPIB1", board); }), 1);
    // The failed descriptor reaches the caller's variable before the program ends.
    EXPECT_LT(board, 0);
    EXPECT_EQ(
        ScreenLines(),
        swedish ? (std::vector<std::string>{"", " HITTAR EJ \"GPIB1\"",
                                            " KONTROLLERA HÅRDVARAN OCH/ELLER gpib.com (KÖR ibconf.exe OCH BOOTA OM) !",
                                            "", " TRYCK PÅ NÅGON TANGENT ..."})
                : (std::vector<std::string>{"", " CAN NOT FIND \"GPIB1\"",
                                            " CHECK THE HARDWARE AND/OR gpib.com (RUN ibconf.exe AND REBOOT) !", "",
                                            " PRESS ANY KEY ..."}));
  }
}

TEST(FindDevice, OpensConfiguredNames) {
  SimFixture f;
  platform::ibfind("GPIB0");
  std::string name = "ZEBDEV1";
  int16_t dev = 0;
  FindDevice(name, dev);
  EXPECT_EQ(dev, 1);
  // Each open gives a new descriptor, even for the same name, hence 2 after 1. The leading ! is a
  // switch and not part of the name, and FindDevice strips it from the caller's string.
  name = "!ZEBDEV1";
  FindDevice(name, dev);
  EXPECT_EQ(dev, 2);
  EXPECT_EQ(name, "ZEBDEV1");
  EXPECT_TRUE(ScreenLines().empty());
}

// With the ! the caller handles a missing name itself: the negative descriptor is the only sign,
// with no text, tone or prompt. No key is queued for that reason.
TEST(FindDevice, BangMakesAMissingNameSilent) {
  SimFixture f;
  std::string name = "!SCOPE2";
  int16_t dev = 0;
  FindDevice(name, dev);
  EXPECT_LT(dev, 0);
  EXPECT_EQ(name, "SCOPE2");
  EXPECT_TRUE(ScreenLines().empty());
  EXPECT_TRUE(f.console.Tones().empty());
}

TEST(FindDevice, MissingNameIsReportedAndEndsTheProgram) {
  for (int16_t swedish : {0, 1}) {
    SimFixture f;
    Swedish = swedish;
    // This prompt takes any key and offers no way to go on, so the status is 1 whichever key is
    // pressed.
    f.Key(kEsc);
    std::string name = "SCOPE2";
    int16_t dev = 0;
    EXPECT_EQ(EndStatus([&] { FindDevice(name, dev); }), 1);
    EXPECT_EQ(
        ScreenLines(),
        swedish
            ? (std::vector<std::string>{"", " \"SCOPE2\" ÄR EJ INSTALLERAD I gpib.com - KÖR ibconf.exe OCH BOOTA OM !",
                                        "", " TRYCK PÅ NÅGON TANGENT ..."})
            : (std::vector<std::string>{"", " \"SCOPE2\" IS NOT INSTALLED IN gpib.com - RUN ibconf.exe AND REBOOT !",
                                        "", " PRESS ANY KEY ..."}));
  }
}

TEST(FindAddress, ProbeNameWithBangKeepsTheSetting) {
  SimFixture f;
  PlaceDevices(f, {2});
  DefaultDevice = "!ZEBDEV1";
  FindAddress(0);
  // FindDevice strips the ! from the string it is given. The scan must not let that reach
  // DefaultDevice, or the setting would change after the first use.
  EXPECT_EQ(DefaultDevice, "!ZEBDEV1");
  EXPECT_EQ(Address(1), 2);
}
