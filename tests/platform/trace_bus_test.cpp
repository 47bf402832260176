/*
 * Checks the JSON lines that a tracing bus writes while it passes calls on to the simulated bus.
 * The ib calls go to the backend given to SetGpibBackend, so a test installs the trace before the
 * calls it wants recorded. Times come from the bench's simulated clock, so they can be compared
 * exactly.
 */
#include "platform/trace_bus.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdio>
#include <sstream>

#include "sim_fixture.h"

using namespace platform;

namespace {

// Traces into a temporary file and gives back its lines.
struct Traced {
  SimFixture f;
  std::FILE* file = std::tmpfile();
  // Stands after f and file because members are built in this order and the trace takes both.
  TraceBus trace{f.bus, file};
  Traced() { SetGpibBackend(&trace); }
  ~Traced() { std::fclose(file); }
  std::vector<std::string> Lines() {
    std::fflush(file);
    std::rewind(file);
    std::vector<std::string> lines;
    char buffer[4096];
    while (std::fgets(buffer, sizeof buffer, file)) {
      std::string line = buffer;
      if (!line.empty() && line.back() == '\n') line.pop_back();
      lines.push_back(line);
    }
    return lines;
  }
};

}  // namespace

// The line of a message write as the bench's documentation shows it; ibcnt is
// the count of bytes sent.
TEST(TraceBus, WritesOneLinePerCallAsItReturns) {
  Traced t;
  t.f.Device(1, "DSO/K935B,CF:91.1CT,FV:v2.1");
  ibfind("GPIB0");
  for (int i = 0; i < 2; ++i) ibfind("ZEBDEV1");
  int16_t ud = ibfind("ZEBDEV1");
  t.f.bench.Clock().AdvanceTo(12);
  // ibcnt is 37 because the backslashes before the quotes belong to the JSON text and are not
  // sent.
  ibwrt(ud, "MESS CLR,9:\"    *** TIMING CHECK ***\"");
  auto lines = t.Lines();
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], R"({"t":0.000,"call":"ibfind","arg":"GPIB0","ibsta":256,"iberr":0,"ibcnt":0})");
  EXPECT_EQ(
      lines[4],
      R"({"t":12.000,"call":"ibwrt","ud":3,"pad":1,"data":"MESS CLR,9:\"    *** TIMING CHECK ***\"","ibsta":256,"iberr":0,"ibcnt":37})");
}

TEST(TraceBus, RecordsEveryCallWithItsOwnFields) {
  Traced t;
  auto& scope = t.f.Device(5, "\xE5 id");
  scope.QueueStatus(64);
  int16_t board = ibfind("GPIB0");
  int16_t ud = ibfind("ZEBDEV1");
  ibsic(board);
  ibpad(ud, 5);
  ibtmo(ud, 11);
  ibwrt(ud, "ID?");
  std::string buffer(255, ' ');
  ibrd(ud, buffer);
  uint8_t stb = 0;
  ibrsp(ud, stb);
  // The serial poll has already taken status 64, so no request is pending and the wait runs for
  // the 1 s of time-out code 11. The record's t is therefore the time of return.
  ibwait(ud, TIMO | RQS);
  std::vector<nlohmann::json> calls;
  for (const std::string& line : t.Lines()) calls.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(calls.size(), 9u);
  EXPECT_FALSE(calls[2].contains("pad"));  // a board has no primary address
  EXPECT_EQ(calls[3]["pad"], 1);           // the address before the call
  EXPECT_EQ(calls[3]["arg"], 5);
  EXPECT_EQ(calls[4]["arg"], 11);
  EXPECT_EQ(calls[4]["iberr"], 12);            // the previous time-out code
  EXPECT_EQ(calls[6]["data"], "\u00e5 id\n");  // byte 0xE5 as code point 0xE5
  // Byte 0xE5 counts once here, though it takes two bytes as UTF-8 in the file.
  EXPECT_EQ(calls[6]["ibcnt"], 5);
  EXPECT_EQ(calls[7]["stb"], 64);
  EXPECT_EQ(calls[8]["arg"], TIMO | RQS);
  EXPECT_EQ(calls[8]["ibsta"], CMPL | TIMO);
  EXPECT_DOUBLE_EQ(calls[8]["t"].get<double>(), 1.0);
}

TEST(TraceBus, FailedWriteShowsTheErrorBits) {
  Traced t;
  int16_t ud = ibfind("ZEBDEV1");
  ibwrt(ud, " ");
  auto call = nlohmann::json::parse(t.Lines().back());
  EXPECT_EQ(call["ibsta"], ERR);
  EXPECT_EQ(call["iberr"], ENOL);
}

TEST(TraceBus, AFileThatTakesNoMoreIsToldAndWrittenNoFurther) {
  SimFixture f;
  // Linux refuses data for this device when the stdio buffer is flushed, so the failure has to
  // show before fclose.
  std::FILE* full = std::fopen("/dev/full", "w");
  ASSERT_TRUE(full);
  TraceBus trace(f.bus, full);
  SetGpibBackend(&trace);
  EXPECT_FALSE(trace.Failure());
  ibfind("GPIB0");
  ibfind("ZEBDEV1");
  EXPECT_EQ(trace.Failure(), "No space left on device");
  std::fclose(full);
}

TEST(TraceBus, TimesOfEveryMagnitudeAreWholeNumbers) {
  for (double t : {0.0, 12.5, 86400.0 * 1e6, 1e40, 1e308}) {
    std::string text = TraceTime(t);
    // With three decimals the fourth character from the end is the point; an exponent, as in
    // 1e+308, would put a plus sign there.
    EXPECT_EQ(text.substr(text.size() - 4, 1), ".") << text;
    EXPECT_DOUBLE_EQ(nlohmann::json::parse(text).get<double>(), t) << text;
  }
}
