#include "platform/native_bus.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "native_shim.h"
#include "platform/stderr_capture.h"
#include "sim/oscilloscope.h"
#include "sim_fixture.h"

using namespace platform;
using ::testing::HasSubstr;

TEST(NativeBus, LoadsTheFirstLibraryThatHasTheDriverCalls) {
  std::string why;
  EXPECT_EQ(NativeBus::Load({"/nonexistent/libgpib.so.0"}, why), nullptr);
  EXPECT_THAT(why, HasSubstr("/nonexistent/libgpib.so.0"));

  // A library that loads but is no GPIB driver.
  EXPECT_EQ(NativeBus::Load({"libm.so.6"}, why), nullptr);
  EXPECT_THAT(why, HasSubstr("libm.so.6: not an NI-488 library (it has no ibfind)"));

  // Candidates are tried in order and the two that fail are passed over. Success leaves why empty,
  // so the earlier failures do not show.
  std::unique_ptr<NativeBus> bus = NativeBus::Load({"/nonexistent/libni4882.so", "libm.so.6", kNiShim}, why);
  ASSERT_NE(bus, nullptr) << why;
  EXPECT_EQ(bus->Library(), kNiShim);
  EXPECT_EQ(bus->Family(), DriverFamily::Ni4882);
  EXPECT_EQ(why, "");
  EXPECT_EQ(NativeBus::Load({kLinuxShim}, why)->Family(), DriverFamily::LinuxGpib);
}

// A board name is GPIB in either case followed by digits and nothing else; at least one digit is
// needed.
TEST(NativeBus, BoardNames) {
  for (const char* name : {"GPIB0", "gpib0", "GPIB12"}) EXPECT_TRUE(IsBoardName(name)) << name;
  for (const char* name : {"ZEBDEV1", "GPIB", "GPIBX", "GPIB0A", "DEV1"}) EXPECT_FALSE(IsBoardName(name)) << name;
}

// Each family's symbol set over the simulated bus gives the library the
// status words that it relies on.
class NativeFamily : public ::testing::TestWithParam<std::string> {};

// The generator supplies readable names, because GoogleTest does not allow the slashes and dots of
// a library path in a test's name.
INSTANTIATE_TEST_SUITE_P(BothFamilies, NativeFamily, ::testing::Values(kLinuxShim, kNiShim),
                         [](const auto& info) { return info.param == kNiShim ? "Ni4882" : "LinuxGpib"; });

TEST_P(NativeFamily, LookupAddressAndTimeLimit) {
  SimFixture f;
  ShimBus shim(GetParam(), f.bus);
  ASSERT_NE(shim.bus, nullptr) << shim.why;
  SetGpibBackend(shim.bus.get());

  EXPECT_LT(ibfind("ZEBDEV2"), 0);
  EXPECT_LT(ibsta, 0);
  int16_t board = ibfind("GPIB0");
  int16_t dev = ibfind("ZEBDEV1");
  EXPECT_EQ(ibsta, CMPL) << "the lookup's status, not that of the calls the backend adds";
  EXPECT_EQ(shim.bus->PrimaryAddress(board), std::nullopt);
  EXPECT_EQ(shim.bus->PrimaryAddress(dev), 1);

  ibtmo(dev, 9);
  EXPECT_EQ(ibsta, CMPL);
  EXPECT_EQ(iberr, 12) << "the previous time-out code";
  ibtmo(dev, 11);
  EXPECT_EQ(iberr, 9);

  ibpad(dev, 7);
  EXPECT_EQ(iberr, 1) << "the previous address";
  EXPECT_EQ(shim.bus->PrimaryAddress(dev), 7);
  ibpad(dev, 31);
  EXPECT_LT(ibsta, 0);
  EXPECT_EQ(iberr, EARG);
  EXPECT_EQ(shim.bus->PrimaryAddress(dev), 7);

  ibsic(board);
  // The Linux driver's board status says it is the controller in charge (CIC).
  EXPECT_EQ(ibsta, GetParam() == kLinuxShim ? CMPL | 0x20 : CMPL);
}

TEST_P(NativeFamily, WritesReadsAndTimeOuts) {
  SimFixture f;
  f.bench.Place(1, std::make_unique<sim::Oscilloscope>());
  ShimBus shim(GetParam(), f.bus);
  ASSERT_NE(shim.bus, nullptr) << shim.why;
  SetGpibBackend(shim.bus.get());
  int16_t dev = ibfind("ZEBDEV1");

  ibpad(dev, 9);
  ibwrt(dev, " ");
  EXPECT_LT(ibsta, 0);
  EXPECT_EQ(iberr, ENOL);

  ibpad(dev, 1);
  ibwrt(dev, "ID?");
  // The Linux driver leaves END set after a write that ends with EOI.
  EXPECT_EQ(ibsta, GetParam() == kLinuxShim ? CMPL | END : CMPL);
  EXPECT_EQ(ibcnt, 3);
  std::string buffer(10, ' ');
  ibrd(dev, buffer);
  EXPECT_EQ(ibsta, CMPL);
  EXPECT_EQ(ibcnt, 10);
  EXPECT_EQ(buffer, "DSO/K935B,");
  buffer.assign(255, ' ');
  ibrd(dev, buffer);
  EXPECT_EQ(ibsta, CMPL | END);
  EXPECT_EQ(buffer.substr(0, ibcnt), "CF:91.1CT,FV:v2.1\n");

  ibtmo(dev, 11);
  double before = f.Now();
  ibrd(dev, buffer);
  // The Linux driver's failed calls have CMPL beside ERR.
  EXPECT_EQ(ibsta, static_cast<int16_t>(GetParam() == kLinuxShim ? ERR | TIMO | CMPL : ERR | TIMO));
  EXPECT_EQ(iberr, EABO);
  EXPECT_EQ(ibcnt, 0);
  EXPECT_EQ(f.Now() - before, 1);
}

// No board: the Linux driver fails with EDVR and the system's error in
// ibcnt, and says why on standard error in three lines (what failed, the
// system's reason, what that made fail); the vendor's with ENEB.
TEST_P(NativeFamily, WithoutABoard) {
  SimFixture f;
  ShimBus shim(GetParam(), f.bus);
  ASSERT_NE(shim.bus, nullptr) << shim.why;
  shim.attach(nullptr);
  SetGpibBackend(shim.bus.get());
  std::vector<std::string> said;
  {
    platform::StderrCapture capture;
    EXPECT_LT(ibfind("GPIB0"), 0);
    said = capture.Lines();
  }
  EXPECT_LT(ibsta, 0);
  if (GetParam() == kLinuxShim) {
    EXPECT_EQ(iberr, EDVR);
    EXPECT_EQ(ibcnt, ENOENT);
    EXPECT_THAT(
        said, ::testing::ElementsAre("libgpib: ibBoardOpen failed to open device file /dev/gpib0",
                                     "libgpib: No such file or directory", "libgpib: ibfind failed to get descriptor"));
  } else {
    EXPECT_EQ(iberr, ENEB);
    EXPECT_THAT(said, ::testing::IsEmpty());
  }
}

TEST_P(NativeFamily, ServiceRequestEndsTheWaitAndThePollTakesItsByte) {
  SimFixture f;
  f.bench.Place(1, std::make_unique<sim::Oscilloscope>());
  f.Action(sim::ActionKind::Press, 3);
  ShimBus shim(GetParam(), f.bus);
  ASSERT_NE(shim.bus, nullptr) << shim.why;
  SetGpibBackend(shim.bus.get());
  ibfind("GPIB0");
  int16_t dev = ibfind("ZEBDEV1");
  EXPECT_EQ(shim.autopoll(), 1) << "automatic polling on, so that RQS is seen";

  // 99 is a marker: the poll must overwrite it, here with 0, as no service is requested yet.
  uint8_t stb = 99;
  ibrsp(dev, stb);
  EXPECT_EQ(stb, 0);
  ibwait(dev, RQS);
  EXPECT_EQ(ibsta, CMPL | RQS);
  ibrsp(dev, stb);
  EXPECT_EQ(ibsta, CMPL);
  // 96 is 64 + 32, where 64 is the request-service bit of IEEE 488. The poll also clears RQS from
  // the status.
  EXPECT_EQ(stb, 96);

  ibtmo(dev, 9);
  // No new request comes, so the time limit ends the wait. TIMO was asked for in the mask and is
  // reported without ERR, unlike a read that times out.
  ibwait(dev, TIMO | RQS);
  EXPECT_EQ(ibsta, CMPL | TIMO);
}
