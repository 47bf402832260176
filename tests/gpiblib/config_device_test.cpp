/*
 * Scans a simulated bus with FindAddress, then has ConfigDevice bind names to the addresses found,
 * and checks the table, the queries each device received and the screen. ConfigDevice asks the
 * unbound positions in turn until a reply contains the fragment, then moves that address up to the
 * first unbound position and negates it. Bound positions therefore stand at the front of the
 * table, and a later call starts behind them. A leading "!" on a name or fragment makes failure
 * silent; otherwise the operator may retry or quit.
 */
#include "gpiblib/config_device.h"

#include <gtest/gtest.h>

#include "gpiblib/discovery.h"
#include "library_fixture.h"

using namespace gpiblib;
using namespace gpiblib_test;

namespace {

const std::string kScope = "DSO/K935B,CF:91.1CT,FV:v2.1";
const std::string kTryAgain = " PRESS <ESC> TO QUIT OR ANY OTHER KEY TO TRY AGAIN ...";

// Counts the identity queries a device received, which shows whether ConfigDevice asked it or
// passed it over.
int Queries(const sim::SimpleInstrument& device) {
  int n = 0;
  for (const std::string& m : device.Received()) n += m == "ID?";
  return n;
}

// Calls ConfigDevice with copies of the texts in variables, as a program does.
struct Call {
  // These must be variables: ConfigDevice strips a leading "!" from the caller's own text, which
  // the tests read back.
  std::string device;
  std::string query;
  std::string fragment;
  // Starts at a value that is neither 0 nor a valid identifier, so a result of 0 must have been
  // written by the call.
  int16_t dev = -7;
  void Run() { ConfigDevice(device, query, fragment, dev); }
};

}  // namespace

TEST(ConfigDevice, BindsTheFirstUnboundAddressWhoseReplyMatches) {
  SimFixture f;
  auto& d3 = f.Device(3, "R5502,OTHER");
  auto& d5 = f.Device(5, "R4401");
  auto& scope = f.Device(9, kScope);
  platform::ibfind("GPIB0");
  FindAddress(0);

  Call silent{"ZEBDEV1", "ID?", "!K96"};
  silent.Run();
  EXPECT_EQ(silent.dev, 0);
  EXPECT_EQ(silent.fragment, "K96");
  EXPECT_TRUE(ScreenLines().empty());
  // No reply contains K96, so each of the three devices was asked once before the call gave up.
  EXPECT_EQ(Queries(d3) + Queries(d5) + Queries(scope), 3);
  EXPECT_EQ(IdReplies[1], "R5502,OTHER");
  EXPECT_EQ(IdReplies[3], kScope);

  // K93 stands inside "DSO/K935B", not at its start, so the fragment may match anywhere in the
  // reply.
  Call bind{"ZEBDEV1", "ID?", "K93"};
  bind.Run();
  EXPECT_GT(bind.dev, 0);
  EXPECT_EQ(Address(0), 3);
  EXPECT_EQ(Address(1), -9);
  EXPECT_EQ(Address(2), 5);
  // The match was at position 3, so 9 and 3 changed places: 3, 5, 9 became -9, 5, 3. The scan
  // entries -1 to -3 keep their order.
  EXPECT_EQ(Address(3), 3);
  EXPECT_EQ(Address(15), bind.dev);
  EXPECT_EQ(Address(-1), 3);
  EXPECT_EQ(Address(-2), 5);
  EXPECT_EQ(Address(-3), 9);
  EXPECT_EQ(*f.bus.PrimaryAddress(bind.dev), 9);
  EXPECT_EQ(TimeoutCode(bind.dev), 12) << "back at Timeout after the 1 s queries";
  EXPECT_TRUE(ScreenLines().empty());

  // The next call starts at position 2: the oscilloscope is not asked again.
  Call next{"ZEBDEV1", "ID?", "R55"};
  next.Run();
  EXPECT_EQ(Queries(scope), 2);
  EXPECT_EQ(Queries(d5), 3);
  EXPECT_EQ(Queries(d3), 3);
  // The same exchange one position on: 5 did not match and 3 did, so positions 2 and 3 go from 5,
  // 3 to -3, 5.
  EXPECT_EQ(Address(2), -3);
  EXPECT_EQ(Address(3), 5);
  EXPECT_EQ(Address(16), next.dev);
  EXPECT_NE(next.dev, bind.dev);
}

TEST(ConfigDevice, NoMatchListsEveryUnboundReply) {
  for (int16_t swedish : {0, 1}) {
    SimFixture f;
    Swedish = swedish;
    f.Device(2, "R4401");
    f.Device(6, "MUTE").Answer("ID?", "");  // never answers the query
    f.Device(11, "R5502");
    platform::ibfind("GPIB0");
    FindAddress(0);
    Call first{"ZEBDEV1", "ID?", "R55"};
    first.Run();  // binds 11 at position 1
    // Clears what the first call printed, so that the comparison below holds only the second
    // call's lines.
    platform::ResetScreen();
    f.Key(kEsc);
    Call call{"ZEBDEV1", "ID?", "K96"};
    EXPECT_EQ(EndStatus([&] { call.Run(); }), 1);
    EXPECT_EQ(call.dev, 0);
    // The replies follow the table's order, 6 before 2. The bound device at 11 is neither asked
    // nor listed.
    const std::vector<std::string> english = {" GPIB ERROR # 6 - timeout.",
                                              " READ CYCLE FAILED - OPERATION ABORTED",
                                              "",
                                              " EXPECTED ID-RESPONSE FROM DEVICE NOT FOUND !",
                                              "",
                                              "             ID QUERY: \"ID?\"",
                                              "    EXPECTED RESPONSE: \"K96\"",
                                              " RECEIVED RESPONSE(S): \"\"",
                                              "                       \"R4401\"",
                                              "",
                                              kTryAgain};
    const std::vector<std::string> swedish_lines = {
        " GPIB ERROR # 6 - tidsgräns överskriden.",
        " LÄS RUTIN MISSLYCKADES - RUTINEN AVBRUTEN",
        "",
        " FÖRVÄNTAT ID-SVAR FRÅN INSTRUMENT EJ FUNNET !",
        "",
        "          FRÅGA: \"ID?\"",
        " FÖRVÄNTAT SVAR: \"K96\"",
        "  MOTTAGET SVAR: \"\"",
        "                 \"R4401\"",
        "",
        " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FÖRSÖKA IGEN ..."};
    EXPECT_EQ(ScreenLines(), swedish ? swedish_lines : english);
    EXPECT_EQ(Address(1), -11);
    EXPECT_EQ(Address(2), 6) << "position 2 came to hold 6 when 11 moved up";
  }
}

TEST(ConfigDevice, RetryAfterNoMatchQueriesAgain) {
  SimFixture f;
  auto& device = f.Device(4, "R4401");
  platform::ibfind("GPIB0");
  FindAddress(0);
  // The space asks for another pass and Esc ends the program after it, so one device is queried
  // twice.
  f.Key(" ");
  f.Key(kEsc);
  Call call{"ZEBDEV1", "ID?", "K93"};
  EXPECT_EQ(EndStatus([&] { call.Run(); }), 1);
  EXPECT_EQ(Queries(device), 2);
  // Each pass opens the name anew.
  EXPECT_EQ(platform::ibfind("ZEBDEV1"), 4);
}

TEST(ConfigDevice, NothingLeftToBind) {
  struct Case {
    bool scan;  // one device found and bound first; else no scan at all
    int16_t swedish;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {false,
       0,
       {"", " CAN NOT CONFIGURE MORE DEVICES THAN FOUND ON THE BUS !", " NUMBER OF FOUND DEVICES: 0", kTryAgain}},
      {true,
       0,
       {"", " CAN NOT CONFIGURE MORE DEVICES THAN FOUND ON THE BUS !", " NUMBER OF FOUND DEVICES: 1", kTryAgain}},
      {true,
       1,
       {"", " KAN EJ KONFIGURERA FLERA INSTRUMENT ÄN SOM FINNS PÅ BUSSEN !", " ANTAL HITTADE INSTRUMENT: 1",
        " TRYCK PÅ <ESC> FÖR ATT AVBRYTA, ELLER ANNAN TANGENT FÖR ATT FÖRSÖKA IGEN ..."}},
  };
  for (const Case& c : cases) {
    SimFixture f;
    Swedish = c.swedish;
    auto& device = f.Device(1, kScope);
    platform::ibfind("GPIB0");
    if (c.scan) {
      FindAddress(0);
      Call bind{"ZEBDEV1", "ID?", "K9"};
      bind.Run();
      // Address 1 bound, hence -1; without this the cases below would find a position still free.
      ASSERT_EQ(Address(1), -1);
    }
    // Taken after the first binding, so that the later comparison counts only queries sent by the
    // calls under test.
    int queries = Queries(device);
    // A retry finds the same table and gives the same report.
    f.Key("x");
    f.Key(kEsc);
    Call call{"ZEBDEV1", "ID?", "K9"};
    EXPECT_EQ(EndStatus([&] { call.Run(); }), 1);
    // The key x starts a retry and Esc ends it, so the whole report appears twice.
    std::vector<std::string> twice = c.lines;
    twice.insert(twice.end(), c.lines.begin(), c.lines.end());
    EXPECT_EQ(ScreenLines(), twice);
    EXPECT_EQ(call.dev, 0);
    EXPECT_EQ(Queries(device), queries);

    // The same with a "!" fragment: silent.
    platform::ResetScreen();
    Call silent{"ZEBDEV1", "ID?", "!K9"};
    silent.Run();
    EXPECT_EQ(silent.dev, 0);
    EXPECT_TRUE(ScreenLines().empty());
  }
}

TEST(ConfigDevice, MissingNameWithBangBindsNothing) {
  SimFixture f;
  auto& device = f.Device(1, kScope);
  platform::ibfind("GPIB0");
  FindAddress(0);
  Call call{"!SCOPE2", "ID?", "K93"};
  call.Run();
  EXPECT_EQ(call.dev, 0);
  // The "!" is gone from the caller's variable although nothing was bound.
  EXPECT_EQ(call.device, "SCOPE2");
  EXPECT_EQ(Address(1), 1);
  // The name is opened before any query goes out, so a missing name costs no bus traffic.
  EXPECT_EQ(Queries(device), 0);
  EXPECT_TRUE(ScreenLines().empty());
}

TEST(ConfigDevice, SingleDeviceFormBindsTheLowestAddressWithoutAQuery) {
  SimFixture f;
  auto& low = f.Device(4, kScope);
  f.Device(8, "R4401");
  platform::ibfind("GPIB0");
  FindAddress(0);
  Call call{"", "", ""};
  call.Run();
  EXPECT_GT(call.dev, 0);
  // Position 1 holds the lowest address found, 4 of 4 and 8. It is taken as it stands, with no
  // reply to compare.
  EXPECT_EQ(Address(1), -4);
  EXPECT_EQ(Address(2), 8);
  EXPECT_EQ(Address(15), call.dev);
  EXPECT_EQ(*f.bus.PrimaryAddress(call.dev), 4);
  EXPECT_EQ(TimeoutCode(call.dev), 12);
  EXPECT_EQ(Queries(low), 0);

  // Position 1 already bound: the same identifier, the table as it was.
  Call again{"", "", ""};
  // Calling this form twice is harmless to the table: the identifier in entry 15 is handed back
  // and position 2 stays free.
  again.Run();
  EXPECT_EQ(again.dev, call.dev);
  EXPECT_EQ(Address(1), -4);
  EXPECT_EQ(Address(15), call.dev);
  EXPECT_TRUE(ScreenLines().empty());
}

TEST(ConfigDevice, SingleDeviceFormWithUnconfiguredBangDefault) {
  SimFixture f;
  f.Device(4, kScope);
  platform::ibfind("GPIB0");
  FindAddress(0);
  // The single-device form takes its name from here, so the "!" makes a missing name silent as it
  // does in an argument.
  DefaultDevice = "!SCOPE2";
  Call call{"", "", ""};
  call.Run();
  EXPECT_EQ(call.dev, 0);
  EXPECT_EQ(Address(1), 4);
  EXPECT_EQ(Address(15), 0);
  // The default keeps its "!", unlike a caller's variable, so later calls stay silent too.
  EXPECT_EQ(DefaultDevice, "!SCOPE2");
  EXPECT_TRUE(ScreenLines().empty());
}

// With no scan the count is 0, so there is no position 1 to bind, although a device is on the bus.
TEST(ConfigDevice, SingleDeviceFormBeforeAnyScanIsReported) {
  SimFixture f;
  f.Device(1, kScope);
  f.Key(kEsc);
  Call call{"", "", ""};
  EXPECT_EQ(EndStatus([&] { call.Run(); }), 1);
  EXPECT_EQ(ScreenLines(), (std::vector<std::string>{"", " CAN NOT CONFIGURE MORE DEVICES THAN FOUND ON THE BUS !",
                                                     " NUMBER OF FOUND DEVICES: 0", kTryAgain}));
  EXPECT_EQ(Address(15), 0);
}
