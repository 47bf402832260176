/*
 * Checks how app::OpenBus turns command-line options into a RunBus: its backend, a bench where one
 * is needed, its name and the dress of the terminal. Bus makes the options, a test opens them and
 * looks at the result, and sim::Bench::Built() read before and after shows whether a bench was
 * constructed on the way. Options that name no usable bus must end in a platform::Problem instead.
 */
#include "app/bus_table.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "native_shim.h"
#include "platform/problem.h"
#include "sim/bench.h"

namespace {

// An empty bus stands for a command line without --bus, which leaves the choice to OpenBus.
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
    // Other tests in this process build benches too, so the count is compared with its value
    // before the call, not with zero.
    const int built = sim::Bench::Built();
    app::RunBus bus = app::OpenBus(c.options);
    EXPECT_NE(bus.backend, nullptr);
    EXPECT_EQ(bus.bench, nullptr);
    EXPECT_FALSE(bus.simulated);
    EXPECT_EQ(bus.name, c.name);
    // The terminal of a real bus: the record's pane, no panel of a bench,
    // and the driver library's own lines where there is one.
    EXPECT_EQ(bus.dress.note, nullptr);
    EXPECT_FALSE(bus.dress.front_panel);
    EXPECT_TRUE(bus.dress.record_pane);
    EXPECT_EQ(bus.dress.driver_lines, c.name.starts_with("native"));
    EXPECT_EQ(sim::Bench::Built(), built) << "a bench was built for a real bus";
  }
}

TEST(BusTable, TheSimulatedBenchWhenAskedForOrWhenNoLibraryLoads) {
  // Without --bus, a library that does not load leads to the bench; with an explicit native bus
  // the same failure is a problem, as the last test expects.
  for (const app::Options& options : {Bus("sim"), Bus("", "/nonexistent/libgpib.so")}) {
    app::RunBus bus = app::OpenBus(options);
    ASSERT_NE(bus.bench, nullptr);
    EXPECT_TRUE(bus.simulated);
    ASSERT_NE(bus.dress.note, nullptr);
    EXPECT_EQ(bus.dress.note("k9xx-checkout"), " SIMULATED BENCH - no instrument is connected (k9xx-checkout --help) ");
    EXPECT_TRUE(bus.dress.front_panel);
    EXPECT_FALSE(bus.dress.driver_lines);
    EXPECT_TRUE(bus.bench->RealTime()) << "an interactive run is in real time";
    EXPECT_NE(bus.bench->At(1), nullptr) << "the oscilloscope";
  }
}

TEST(BusTable, AScriptedRunThroughAGatewayHasABenchOnlyForItsKeys) {
  const std::string script = testing::TempDir() + "bus_table_" + std::to_string(getpid()) + ".scn";
  // The temporary stream closes at the end of this statement, so the whole script is on disk
  // before OpenBus reads it.
  std::ofstream(script) << "press 1\nkey y\npress 2\nkey Enter\n";
  app::Options options = Bus("vxi11://127.0.0.1:1/gpib0");
  options.script = script;
  app::RunBus bus = app::OpenBus(options);
  std::remove(script.c_str());
  ASSERT_NE(bus.bench, nullptr);
  EXPECT_FALSE(bus.simulated);
  EXPECT_FALSE(bus.bench->RealTime());
  // Of the script's four lines only the two keys count as actions.
  EXPECT_EQ(bus.bench->ActionCount(), 2u) << "the presses are the gateway's";
  EXPECT_EQ(bus.bench->At(1), nullptr) << "no oscilloscope here";
  EXPECT_EQ(bus.bench->WaitKey(-1), "y");
}

TEST(BusTable, ProblemsAreToldAndBuildNothing) {
  struct Case {
    app::Options options;
    const char* problem;
  };
  const Case cases[] = {
      {Bus("native", "/nonexistent/libgpib.so"), "no GPIB library could be loaded ("},
      {Bus("vxi11://"), "is no VXI-11 address"},
      {Bus("gpib"), "unknown bus gpib"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.bus);
    const int built = sim::Bench::Built();
    try {
      app::OpenBus(c.options);
      ADD_FAILURE() << "no problem told";
    } catch (const platform::Problem& e) {
      EXPECT_NE(std::string(e.what()).find(c.problem), std::string::npos) << e.what();
    }
    EXPECT_EQ(sim::Bench::Built(), built);
  }
}
