// The checkout through the native bus, over our stand-in driver libraries of
// both families, leaves the same bus trace as on the simulated bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/checkout.h"
#include "checkout_run.h"
#include "native_shim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/trace_bus.h"
#include "platform/virtual_console.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace {

using ::testing::HasSubstr;

// As a scripted run of k9xx-checkout, with the driver calls going through
// the native bus and the loaded library to the bench.
CheckoutRun RunNativeCheckout(const std::string& library, const std::string& scenario_text) {
  gpiblib::ResetLibrary();
  platform::ResetScreen();
  sim::Scenario scenario = sim::ParseScenario(scenario_text, "scenario");
  sim::Bench bench(sim::Timing::Virtual);
  sim::Furnish(bench, scenario);
  platform::SetClock(&bench.Time());
  sim::SimBus sim_bus(bench);
  ShimBus shim(library, sim_bus);
  CheckoutRun run;
  if (!shim.bus) {
    run.errors = shim.why;
    return run;
  }
  std::string trace_path = TempFile("");
  std::FILE* trace_file = std::fopen(trace_path.c_str(), "w");
  platform::TraceBus trace(*shim.bus, trace_file);
  platform::SetGpibBackend(&trace);
  platform::SetCommandLine("");
  std::ostringstream out;
  {
    platform::VirtualConsole console(bench, bench.Clock(), &out);
    platform::SetConsoleBackend(&console);
    try {
      app::Checkout();
      run.status = 0;
    } catch (const platform::ProgramEnded& end) {
      run.status = end.status;
      run.errors = end.reason;
    }
    platform::SetConsoleBackend(nullptr);
  }
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  std::fclose(trace_file);
  run.transcript = out.str();
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) run.trace.push_back(nlohmann::json::parse(line));
  std::remove(trace_path.c_str());
  return run;
}

// Start-up with a second instrument and an identity query that goes
// unanswered (a read time-out, and the library's restoring of the limit),
// then the menu's service-request wait and QUIT.
const std::string kStartUp =
    "device 5 OTHER INSTRUMENT,MODEL 5\n"
    "silent ID?\n"
    "press 5\n";

TEST(NativeCheckout, StartUpGivesTheSameTraceAsTheSimulatedBus) {
  CheckoutRun sim = RunCheckout(kStartUp);
  ASSERT_EQ(sim.status, 0) << sim.errors;
  // The scenario reaches what the comparison is meant to cover.
  auto has = [&](const char* call, int ibsta) {
    for (const auto& line : sim.trace)
      if (line["call"] == call && line["ibsta"] == ibsta) return true;
    return false;
  };
  EXPECT_TRUE(has("ibrd", platform::ERR | platform::TIMO));
  EXPECT_TRUE(has("ibwrt", platform::ERR));
  EXPECT_TRUE(has("ibwait", platform::CMPL | platform::RQS));
  EXPECT_TRUE(has("ibrsp", platform::CMPL));
  EXPECT_TRUE(has("ibsic", platform::CMPL));

  for (const std::string& library : {kLinuxShim, kNiShim}) {
    SCOPED_TRACE(library);
    CheckoutRun native = RunNativeCheckout(library, kStartUp);
    EXPECT_EQ(native.status, 0) << native.errors;
    ASSERT_EQ(native.trace.size(), sim.trace.size());
    for (std::size_t i = 0; i < sim.trace.size(); ++i) {
      nlohmann::json record = native.trace[i];
      // The Linux driver leaves END set after a write, which ends with EOI.
      if (library == kLinuxShim && record["call"] == "ibwrt" && !(record["ibsta"].get<int>() & platform::ERR)) {
        EXPECT_TRUE(record["ibsta"].get<int>() & platform::END) << "record " << i;
        record["ibsta"] = record["ibsta"].get<int>() & ~platform::END;
      }
      EXPECT_EQ(record, sim.trace[i]) << "record " << i;
    }
    EXPECT_EQ(native.transcript, sim.transcript);
  }
}

TEST(NativeCheckout, NoLibraryIsAUsageError) {
  std::string missing = "/nonexistent/libgpib.so.0";
  std::vector<std::string> words = {"k9xx-checkout", "--gpib-lib", missing};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  app::ParsedOptions parsed = app::ParseOptions(static_cast<int>(argv.size()), argv.data());
  ASSERT_FALSE(parsed.error);
  EXPECT_EQ(parsed.options.bus, "native");
  std::ostringstream out, err;
  bool ran = false;
  int status = app::Run(
      parsed.options, "k9xx-checkout", [&] { ran = true; }, out, err);
  EXPECT_EQ(status, 2);
  EXPECT_FALSE(ran);
  EXPECT_THAT(err.str(), HasSubstr("k9xx-checkout: no GPIB library could be loaded (" + missing));
  EXPECT_THAT(err.str(), HasSubstr("--gpib-lib PATH"));
}

// --gpib-conf on the native bus: the file is checked, then handed to the
// Linux GPIB driver's library through IB_CONFIG; the vendor's has its own.
TEST(NativeCheckout, GpibConfNamesTheLinuxDriversConfiguration) {
  const std::string good = TempFile("interface { minor = 0 name = \"GPIB0\" master yes autopoll }\n");
  const std::string bad = TempFile("device {\n  name = ZEBDEV1\n}\n");
  struct Case {
    std::string library, conf, error;
  };
  const Case cases[] = {
      // Accepted: the run goes on to its console, which a test has not.
      {kLinuxShim, good, "needs a terminal"},
      {kLinuxShim, bad, bad + ":2: name needs its text in double quotes"},
      {kNiShim, good, "--gpib-conf is for the Linux GPIB driver's library"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf + " " + c.library);
    unsetenv("IB_CONFIG");
    std::vector<std::string> words = {"k9xx-checkout", "--gpib-lib", c.library, "--gpib-conf", c.conf};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    app::ParsedOptions parsed = app::ParseOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_FALSE(parsed.error);
    std::ostringstream out, err;
    EXPECT_EQ(app::Run(
                  parsed.options, "k9xx-checkout", [] {}, out, err),
              2);
    EXPECT_THAT(err.str(), HasSubstr(c.error));
    const char* set = std::getenv("IB_CONFIG");
    EXPECT_EQ(set ? set : "", c.error == "needs a terminal" ? good : "");
  }
  unsetenv("IB_CONFIG");
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

TEST(NativeCheckout, GpibLibOnlyWithTheNativeBus) {
  for (std::vector<std::string> words : {std::vector<std::string>{"x", "--bus", "sim", "--gpib-lib", "l.so"},
                                         std::vector<std::string>{"x", "--script", "s.txt", "--gpib-lib", "l.so"}}) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    app::ParsedOptions parsed = app::ParseOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(parsed.error, "--gpib-lib needs the native bus");
  }
}

}  // namespace
