// The checkout through the native bus, over our stand-in driver libraries of
// both families, leaves the same bus trace as on the simulated bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "app/checkout.h"
#include "app/recording.h"
#include "app/station.h"
#include "checkout_run.h"
#include "native_shim.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/trace_bus.h"
#include "platform/virtual_console.h"
#include "real_gpib.h"
#include "results/record_json.h"
#include "results/recorder.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"
#include "source_file.h"

namespace {

using ::testing::HasSubstr;

// As a scripted run of k9xx-checkout, with the driver calls going to the
// bus that `bus_for` puts over the bench (through the native bus and the
// loaded library), and the record kept in memory (`record`, when asked for).
template <typename BusFor>
CheckoutRun RunInProcess(const std::string& scenario_text, BusFor bus_for, nlohmann::json* record = nullptr) {
  gpiblib::ResetLibrary();
  platform::ResetScreen();
  sim::Scenario scenario = sim::ParseScenario(scenario_text, "scenario");
  sim::Bench bench(sim::Timing::Virtual);
  sim::Furnish(bench, scenario);
  platform::SetClock(&bench.Time());
  CheckoutRun run;
  std::string why;
  platform::GpibBackend* bus = bus_for(bench, why);
  if (!bus) {
    run.errors = why;
    platform::SetClock(nullptr);
    return run;
  }
  std::string trace_path = TempFile("");
  std::FILE* trace_file = std::fopen(trace_path.c_str(), "w");
  platform::TraceBus trace(*bus, trace_file);
  platform::SetGpibBackend(&trace);
  platform::SetCommandLine("");
  app::Options options;
  options.script = "scenario";
  options.fail_status = true;  // a record in memory only
  app::LoadStation(options, false);
  std::unique_ptr<results::Recorder> recorder = record ? app::StartRecording(options, "bus", false) : nullptr;
  results::SetRecorder(recorder.get());
  std::ostringstream out, err;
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
  if (recorder) {
    app::FinishRecording(recorder.get(), options, run.status, run.errors, err);
    *record = results::ToJson(recorder->Record(), true);
  }
  results::SetRecorder(nullptr);
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  std::fclose(trace_file);
  run.transcript = out.str();
  std::ifstream in(trace_path);
  for (std::string line; std::getline(in, line);) run.trace.push_back(nlohmann::json::parse(line));
  std::remove(trace_path.c_str());
  return run;
}

// Over one of our stand-in driver libraries.
CheckoutRun RunNativeCheckout(const std::string& library, const std::string& scenario_text) {
  std::unique_ptr<sim::SimBus> sim_bus;
  std::unique_ptr<ShimBus> shim;
  return RunInProcess(scenario_text, [&](sim::Bench& bench, std::string& why) -> platform::GpibBackend* {
    sim_bus = std::make_unique<sim::SimBus>(bench);
    shim = std::make_unique<ShimBus>(library, *sim_bus);
    why = shim->why;
    return shim->bus.get();
  });
}

std::vector<nlohmann::json> Untimed(std::vector<nlohmann::json> trace) {
  for (nlohmann::json& line : trace) line.erase("t");
  return trace;
}

// A trace through the real library as the simulated bus would have left it.
// What the real library does differently, each undone here:
// - after a write, which ends with EOI, END stays set in ibsta on that
//   descriptor until its next read or write (0x2100 where the simulated bus
//   gives 0x100); only a read's END tells of the data;
// - a board's status has CIC (0x20): it is the controller in charge;
// - a failed call has CMPL with ERR (0x8100 where the simulated bus gives
//   0x8000), as the driver's status says no transfer is going on;
// - ibrsp leaves ibcnt at 0 where the simulated bus counts the status byte;
// - descriptors are numbered from 16, as 0 to 15 are its boards' own: each
//   is renumbered here in the order of first use.
std::vector<nlohmann::json> AsOnTheSimulatedBus(std::vector<nlohmann::json> trace) {
  std::map<int, int> renumbered;
  for (nlohmann::json& line : trace) {
    line.erase("t");
    if (line.contains("ud")) {
      int ud = line["ud"].get<int>();
      auto [at, added] = renumbered.emplace(ud, static_cast<int>(renumbered.size()));
      line["ud"] = at->second;
    }
    constexpr int kCic = 0x20;
    int sta = line["ibsta"].get<int>() & ~kCic;
    if (line["call"] != "ibrd") sta &= ~platform::END;
    if (sta & platform::ERR) sta &= ~platform::CMPL;
    line["ibsta"] = sta;
    if (line["call"] == "ibrsp" && !(sta & platform::ERR)) line["ibcnt"] = 1;
  }
  return trace;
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
    // The stand-in for the Linux driver's library differs as the real one does.
    std::vector<nlohmann::json> as_sim = library == kLinuxShim ? AsOnTheSimulatedBus(native.trace) : native.trace;
    std::vector<nlohmann::json> expected = library == kLinuxShim ? Untimed(sim.trace) : sim.trace;
    for (std::size_t i = 0; i < sim.trace.size(); ++i) EXPECT_EQ(as_sim[i], expected[i]) << "record " << i;
    if (library == kLinuxShim) {
      EXPECT_NE(native.trace, sim.trace);
      for (const nlohmann::json& line : native.trace)
        if (line["call"] == "ibwrt" && line["ibsta"] == platform::CMPL) ADD_FAILURE() << "no END after " << line;
    }
    EXPECT_EQ(native.transcript, sim.transcript);
  }
}

// Over the real Linux GPIB library and the emulated board.
CheckoutRun RunRealCheckout(const std::string& scenario_text, nlohmann::json* record = nullptr) {
  std::unique_ptr<RealLibgpib> real;
  return RunInProcess(
      scenario_text,
      [&](sim::Bench& bench, std::string& why) -> platform::GpibBackend* {
        real = std::make_unique<RealLibgpib>(bench);
        why = real->why;
        return real->bus.get();
      },
      record);
}

CheckoutRun RunSimCheckout(const std::string& scenario_text, nlohmann::json* record) {
  std::unique_ptr<sim::SimBus> sim_bus;
  return RunInProcess(
      scenario_text,
      [&](sim::Bench& bench, std::string&) -> platform::GpibBackend* {
        sim_bus = std::make_unique<sim::SimBus>(bench);
        return sim_bus.get();
      },
      record);
}

// The record without what differs from run to run.
nlohmann::json Comparable(nlohmann::json record) {
  for (const char* key : {"id", "started", "ended", "bus"}) record.erase(key);
  for (nlohmann::json& attempt : record["attempts"]) {
    for (const char* key : {"started", "ended", "run_id"}) attempt.erase(key);
  }
  return record;
}

TEST(RealLibgpib, TheWholeCheckoutGivesTheSameTraceAndRecordAsTheSimulatedBus) {
  SKIP_WITHOUT_REAL_LIBGPIB();
  const std::string scenario = SourceFile("bench/full_checkout.scn");
  CheckoutRun sim = RunCheckout(scenario);
  ASSERT_EQ(sim.status, 0) << sim.errors;
  nlohmann::json sim_record, real_record;
  CheckoutRun sim_in_process = RunSimCheckout(scenario, &sim_record);
  ASSERT_EQ(Untimed(sim_in_process.trace), Untimed(sim.trace));

  CheckoutRun real = RunRealCheckout(scenario, &real_record);
  EXPECT_EQ(real.status, 0) << real.errors;
  EXPECT_EQ(real.transcript, sim.transcript);
  std::vector<nlohmann::json> as_sim = AsOnTheSimulatedBus(real.trace), expected = Untimed(sim.trace);
  ASSERT_EQ(as_sim.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(as_sim[i], expected[i]) << "record " << i;
  EXPECT_EQ(Comparable(real_record), Comparable(sim_record));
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

// The configuration that the Linux GPIB driver's library will read is
// checked first: --gpib-conf (then handed to it through IB_CONFIG), else
// the file IB_CONFIG names; the vendor's library has its own.
TEST(NativeCheckout, TheLinuxDriversConfigurationIsCheckedFirst) {
  const std::string good = TempFile("interface { minor = 0 name = \"GPIB0\" master yes }\n");
  const std::string bad = TempFile("interface { minor = 0 }\ndevice {\n  minor = 0\n  name = 1\n}\n");
  struct Case {
    std::string library, conf, ib_config, error, warning;
  };
  const Case cases[] = {
      // Accepted: the run goes on to its console, which a test has not.
      {kLinuxShim, good, "", "needs a terminal", good + ":1: master yes without = is deprecated"},
      {kLinuxShim, bad, "", bad + ":4: name needs a text in double quotes, not 1\n", ""},
      {kNiShim, good, "", "--gpib-conf is for the Linux GPIB driver's library", ""},
      {kLinuxShim, "", bad,
       bad + ":4: name needs a text in double quotes, not 1 (the GPIB library reads this file: IB_CONFIG names it)",
       ""},
      {kLinuxShim, "", good, "needs a terminal", good + ":1: master yes"},
      // A file that is not there is the library's to tell of.
      {kLinuxShim, "", "/nonexistent/gpib.conf", "needs a terminal", ""},
      {kNiShim, "", bad, "needs a terminal", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.conf + c.ib_config + " " + c.library);
    if (c.ib_config.empty()) {
      unsetenv("IB_CONFIG");
    } else {
      setenv("IB_CONFIG", c.ib_config.c_str(), 1);
    }
    std::vector<std::string> words = {"k9xx-checkout", "--gpib-lib", c.library};
    if (!c.conf.empty()) words.insert(words.end(), {"--gpib-conf", c.conf});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    app::ParsedOptions parsed = app::ParseOptions(static_cast<int>(argv.size()), argv.data());
    ASSERT_FALSE(parsed.error);
    std::ostringstream out, err;
    EXPECT_EQ(app::Run(
                  parsed.options, "k9xx-checkout", [] {}, out, err),
              2);
    EXPECT_THAT(err.str(), HasSubstr(c.error));
    if (!c.warning.empty()) {
      EXPECT_THAT(err.str(), HasSubstr("k9xx-checkout: warning: " + c.warning));
    }
    if (!c.conf.empty()) {
      const char* set = std::getenv("IB_CONFIG");
      EXPECT_EQ(set ? set : "", c.error == "needs a terminal" ? good : "");
    }
  }
  unsetenv("IB_CONFIG");
  std::remove(good.c_str());
  std::remove(bad.c_str());
}

// Without IB_CONFIG the library reads the file built into it.
TEST(RealLibgpib, ItsDefaultConfigurationIsTheOneBuiltIn) {
  SKIP_WITHOUT_REAL_LIBGPIB();
  std::string why;
  std::unique_ptr<platform::NativeBus> real = platform::NativeBus::Load({kRealLibgpib}, why);
  ASSERT_TRUE(real) << why;
  EXPECT_EQ(real->DefaultConfiguration(), "/etc/gpib.conf");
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
