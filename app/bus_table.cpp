#include "app/bus_table.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gpib_conf.h"
#include "platform/native_bus.h"
#include "platform/problem.h"
#include "platform/prologix_bus.h"
#include "platform/vxi11_bus.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace app {

namespace {

// The scenario of a scripted run (an empty one otherwise), with the
// simulator's options on top.
sim::Scenario LoadRunScenario(const Options& options) {
  sim::Scenario scenario;
  if (!options.script.empty()) scenario = sim::LoadScenario(options.script);
  sim::ApplySimOptions(scenario, options.sim_model, options.sim_faults);
  scenario.manual_bench = options.manual_bench;
  return scenario;
}

std::string SimulatedBenchNote(const std::string& program) {
  return " SIMULATED BENCH - no instrument is connected (" + program + " --help) ";
}

void MakeSimBus(const Options& options, RunBus& bus) {
  sim::Scenario scenario = LoadRunScenario(options);
  bus.recorded = scenario.recorded;
  bus.bench = std::make_unique<sim::Bench>(options.script.empty() ? sim::Timing::RealTime : sim::Timing::Virtual);
  sim::Furnish(*bus.bench, std::move(scenario));
  bus.backend = std::make_unique<sim::SimBus>(*bus.bench);
  bus.simulated = true;
  bus.name = "sim";
  // The person at the simulated bench presses its buttons on the panel.
  bus.dress.note = SimulatedBenchNote;
  bus.dress.front_panel = true;
}

std::unique_ptr<platform::NativeBus> LoadNative(const Options& options, std::string& why) {
  return platform::NativeBus::Load(
      options.gpib_lib.empty() ? platform::kNativeLibraries : std::vector<std::string>{options.gpib_lib}, why);
}

// The configuration that the Linux GPIB driver's library will read
// (--gpib-conf, else the file IB_CONFIG names, else its own default file),
// checked before the library reads it: its own parser names neither the
// file nor the line of a mistake, and crashes on some that it takes.
void CheckLinuxConfiguration(const platform::NativeBus& native, const Options& options, RunBus& bus) {
  std::string path = options.gpib_conf;
  std::string whose;
  if (path.empty()) {
    const char* named = std::getenv("IB_CONFIG");
    path = named && *named ? named : native.DefaultConfiguration();
    whose = named && *named ? "IB_CONFIG names it" : "it is the library's own";
    // Without the file the library says so itself, beside its report.
    std::error_code error;
    if (!std::filesystem::exists(path, error)) return;
  }
  try {
    bus.warnings = platform::LoadGpibConf(path).warnings;
  } catch (const platform::GpibConfError& e) {
    if (whose.empty()) throw;
    throw platform::Problem(std::string(e.what()) + " (the GPIB library reads this file: " + whose + ")");
  }
  if (!options.gpib_conf.empty()) {
    std::error_code error;
    std::filesystem::path absolute = std::filesystem::absolute(options.gpib_conf, error);
    setenv("IB_CONFIG", absolute.c_str(), 1);
  }
}

void UseNative(std::unique_ptr<platform::NativeBus> native, const Options& options, RunBus& bus) {
  if (native->Family() == platform::DriverFamily::LinuxGpib) {
    // The Linux GPIB driver's library reads the file that IB_CONFIG names
    // in place of its own; the vendor's has no such setting.
    CheckLinuxConfiguration(*native, options, bus);
  } else if (!options.gpib_conf.empty()) {
    throw platform::Problem("--gpib-conf is for the Linux GPIB driver's library; " + native->Library() +
                            " reads the vendor's own configuration");
  }
  bus.name = "native " + native->Library();
  bus.backend = std::move(native);
  // The library's report says the same for every cause; its own line of the
  // cause, under the PC's screen, tells which it was.
  bus.dress.driver_lines = true;
}

void MakeNativeBus(const Options& options, RunBus& bus) {
  std::string why;
  std::unique_ptr<platform::NativeBus> native = LoadNative(options, why);
  if (!native) {
    throw platform::Problem("no GPIB library could be loaded (" + why +
                            "); name one with --gpib-lib PATH, or use --bus sim for the simulated bench");
  }
  UseNative(std::move(native), options, bus);
}

// The names a gateway's or an adapter's bus knows: --gpib-conf's file, else
// the bench's own; its warnings are told before the run.
platform::GpibConf GatewayConf(const Options& options, RunBus& bus) {
  platform::GpibConf conf =
      options.gpib_conf.empty() ? platform::DefaultGpibConf() : platform::LoadGpibConf(options.gpib_conf);
  bus.warnings = conf.warnings;
  return conf;
}

void MakeVxi11Bus(const Options& options, RunBus& bus) {
  std::string problem;
  std::optional<platform::Vxi11Address> address = platform::ParseVxi11Address(options.bus, problem);
  if (!address) throw platform::Problem(problem);
  platform::GpibConf conf = GatewayConf(options, bus);
  bus.backend = std::make_unique<platform::Vxi11Bus>(*address, conf);
  bus.name = options.bus;
}

void MakePrologixBus(const Options& options, RunBus& bus) {
  std::string problem;
  std::optional<platform::PrologixAddress> address = platform::ParsePrologixAddress(options.bus, problem);
  if (!address) throw platform::Problem(problem);
  platform::GpibConf conf = GatewayConf(options, bus);
  platform::PrologixBus::Tuning tuning;
  // Through the simulated adapter a scripted run shares its clock.
  tuning.scripted = !options.script.empty();
  bus.backend = std::make_unique<platform::PrologixBus>(*address, conf, tuning);
  bus.name = options.bus;
}

constexpr BusScheme kBuses[] = {
    {"sim", MakeSimBus},
    {"native", MakeNativeBus},
    {"vxi11://", MakeVxi11Bus},
    {"prologix://", MakePrologixBus},
};

bool Names(const BusScheme& bus, const std::string& value) {
  return bus.scheme.ends_with("://") ? value.starts_with(bus.scheme) : value == bus.scheme;
}

// The pointer leads into the constant table, so it stays valid; null means that no scheme matches.
const BusScheme* Named(const std::string& value) {
  for (const BusScheme& scheme : kBuses) {
    if (Names(scheme, value)) return &scheme;
  }
  return nullptr;
}

// A scripted run on a real bus: a virtual bench of its own types the
// scenario's keys; the presses are made where the instrument is (k9xx-sim's
// bench, through a gateway).
void MakeKeysBench(const Options& options, RunBus& bus) {
  sim::Scenario scenario = LoadRunScenario(options);
  bus.recorded = scenario.recorded;
  bus.bench = std::make_unique<sim::Bench>(sim::Timing::Virtual);
  std::erase_if(scenario.actions, [](const sim::Action& a) { return a.kind != sim::ActionKind::Key; });
  bus.bench->AddAll(std::move(scenario.actions));
}

}  // namespace

bool KnownBus(const std::string& value) { return Named(value) != nullptr; }

std::string UnknownBus(const std::string& value) {
  return "unknown bus " + value + " (sim, native, vxi11://HOST/INTERFACE, prologix:///dev/TTY or prologix://HOST)";
}

RunBus OpenBus(const Options& options) {
  RunBus bus;
  if (options.bus.empty()) {
    std::string why;
    std::unique_ptr<platform::NativeBus> native = LoadNative(options, why);
    if (native) {
      UseNative(std::move(native), options, bus);
    } else {
      MakeSimBus(options, bus);
    }
  } else {
    const BusScheme* chosen = Named(options.bus);
    if (!chosen) throw platform::Problem(UnknownBus(options.bus));
    chosen->make(options, bus);
  }
  if (!bus.bench && !options.script.empty()) MakeKeysBench(options, bus);
  return bus;
}

}  // namespace app
