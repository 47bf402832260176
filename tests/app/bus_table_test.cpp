/*
 * Checks how app::OpenBus turns the bus options into a RunBus: a native library, a gateway, the
 * simulated bench, or a refusal with a problem text. Each test makes its options with Bus, opens a
 * fresh RunBus and looks at which of backend and bench were filled in. A bench alone does not mean
 * a simulated bus, since a scripted gateway run has one for its keys.
 */
#include "app/bus_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "native_shim.h"
#include "sim/bench.h"

namespace {

app::Options Bus(const std::string& bus, const std::string& gpib_lib = "") {
  app::Options o;
  o.bus = bus;
  o.gpib_lib = gpib_lib;
  return o;
}

}  // namespace

TEST(BusTable, ARunOnARealBusBuildsNothingOfTheSimulator) {
  struct Case {
    app::Options options;
    const char* what;
    std::string name;
  };
  const Case cases[] = {
      {Bus("native", kLinuxShim), "native", "native " + kLinuxShim},
      // Without --bus, a library that loads is the bus.
      {Bus("", kNiShim), "default, a library loads", "native " + kNiShim},
      {Bus("vxi11://127.0.0.1:1/gpib0"), "gateway", "vxi11://127.0.0.1:1/gpib0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The count covers the whole process and other tests build benches too, so the difference is
    // tested and not zero.
    const int built = sim::Bench::Built();
    app::RunBus bus;
    std::string problem;
    // No server is started for the gateway row, so opening must succeed without an answer from
    // port 1.
    ASSERT_TRUE(app::OpenBus(c.options, bus, problem)) << problem;
    EXPECT_NE(bus.backend, nullptr);
    EXPECT_EQ(bus.bench, nullptr);
    EXPECT_FALSE(bus.simulated);
    EXPECT_EQ(bus.name, c.name);
    EXPECT_EQ(sim::Bench::Built(), built) << "a bench was built for a real bus";
  }
}

TEST(BusTable, TheSimulatedBenchWhenAskedForOrWhenNoLibraryLoads) {
  // The missing library leads to the simulator only because no bus is named; with "native" the
  // same path is an error, as the last test shows.
  for (const app::Options& options : {Bus("sim"), Bus("", "/nonexistent/libgpib.so")}) {
    app::RunBus bus;
    std::string problem;
    ASSERT_TRUE(app::OpenBus(options, bus, problem)) << problem;
    ASSERT_NE(bus.bench, nullptr);
    EXPECT_TRUE(bus.simulated);
    EXPECT_TRUE(bus.bench->RealTime()) << "an interactive run is in real time";
    EXPECT_NE(bus.bench->At(1), nullptr) << "the oscilloscope";
  }
}

TEST(BusTable, AScriptedRunThroughAGatewayHasABenchOnlyForItsKeys) {
  const std::string script = testing::TempDir() + "bus_table_" + std::to_string(getpid()) + ".scn";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // OpenBus reads it.
  std::ofstream(script) << "press 1\nkey y\npress 2\nkey Enter\n";
  app::Options options = Bus("vxi11://127.0.0.1:1/gpib0");
  options.script = script;
  app::RunBus bus;
  std::string problem;
  ASSERT_TRUE(app::OpenBus(options, bus, problem)) << problem;
  std::remove(script.c_str());
  ASSERT_NE(bus.bench, nullptr);
  EXPECT_FALSE(bus.simulated);
  EXPECT_FALSE(bus.bench->RealTime());
  // Of the four script lines only the two keys count.
  EXPECT_EQ(bus.bench->ActionCount(), 2u) << "the presses are the gateway's";
  EXPECT_EQ(bus.bench->At(1), nullptr) << "no oscilloscope here";
  EXPECT_EQ(bus.bench->WaitKey(-1), "y");
}

TEST(BusTable, ProblemsAreToldAndBuildNothing) {
  struct Case {
    app::Options options;
    // Only a fixed part of the message, because the rest can hold the loader's own words.
    const char* problem;
  };
  const Case cases[] = {
      {Bus("native", "/nonexistent/libgpib.so"), "no GPIB library could be loaded ("},
      {Bus("vxi11://"), "is no VXI-11 address"},
      {Bus("gpib"), "unknown bus gpib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.bus);
    app::RunBus bus;
    std::string problem;
    EXPECT_FALSE(app::OpenBus(c.options, bus, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
    EXPECT_EQ(bus.backend, nullptr);
  }
}
