#include "app/bus_table.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "platform/gpib_conf.h"
#include "platform/native_bus.h"
#include "platform/vxi11_bus.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace app {

namespace {

// The scenario of a scripted run (an empty one otherwise), with the
// simulator's options on top.
bool LoadRunScenario(const Options& options, sim::Scenario& scenario, std::string& problem) {
  try {
    if (!options.script.empty()) scenario = sim::LoadScenario(options.script);
    sim::ApplySimOptions(scenario, options.sim_model, options.sim_faults);
    scenario.manual_bench = options.manual_bench;
  } catch (const sim::ScenarioError& e) {
    problem = e.what();
    return false;
  }
  return true;
}

bool MakeSimBus(const Options& options, RunBus& bus, std::string& problem) {
  sim::Scenario scenario;
  if (!LoadRunScenario(options, scenario, problem)) return false;
  bus.bench = std::make_unique<sim::Bench>(options.script.empty() ? sim::Timing::RealTime : sim::Timing::Virtual);
  sim::Furnish(*bus.bench, scenario);
  bus.backend = std::make_unique<sim::SimBus>(*bus.bench);
  bus.simulated = true;
  bus.name = "sim";
  return true;
}

std::unique_ptr<platform::NativeBus> LoadNative(const Options& options, std::string& why) {
  return platform::NativeBus::Load(
      options.gpib_lib.empty() ? platform::kNativeLibraries : std::vector<std::string>{options.gpib_lib}, why);
}

bool UseNative(std::unique_ptr<platform::NativeBus> native, const Options& options, RunBus& bus, std::string& problem) {
  if (!options.gpib_conf.empty()) {
    // The Linux GPIB driver's library reads the file that IB_CONFIG names
    // in place of /etc/gpib.conf; the vendor's has no such setting.
    if (native->Family() != platform::DriverFamily::LinuxGpib) {
      problem = "--gpib-conf is for the Linux GPIB driver's library; " + native->Library() +
                " reads the vendor's own configuration";
      return false;
    }
    try {
      platform::LoadGpibConf(options.gpib_conf);  // its mistakes told here, by file and line
    } catch (const platform::GpibConfError& e) {
      problem = e.what();
      return false;
    }
    std::error_code error;
    std::filesystem::path path = std::filesystem::absolute(options.gpib_conf, error);
    setenv("IB_CONFIG", path.c_str(), 1);
  }
  bus.name = "native " + native->Library();
  bus.backend = std::move(native);
  return true;
}

bool MakeNativeBus(const Options& options, RunBus& bus, std::string& problem) {
  std::string why;
  std::unique_ptr<platform::NativeBus> native = LoadNative(options, why);
  if (native) return UseNative(std::move(native), options, bus, problem);
  problem = "no GPIB library could be loaded (" + why +
            "); name one with --gpib-lib PATH, or use --bus sim for the simulated bench";
  return false;
}

bool MakeVxi11Bus(const Options& options, RunBus& bus, std::string& problem) {
  std::optional<platform::Vxi11Address> address = platform::ParseVxi11Address(options.bus, problem);
  if (!address) return false;
  try {
    platform::GpibConf conf =
        options.gpib_conf.empty() ? platform::DefaultGpibConf() : platform::LoadGpibConf(options.gpib_conf);
    bus.backend = std::make_unique<platform::Vxi11Bus>(*address, conf);
    bus.name = options.bus;
  } catch (const platform::GpibConfError& e) {
    problem = e.what();
    return false;
  }
  return true;
}

constexpr BusScheme kBuses[] = {
    {"sim", MakeSimBus},
    {"native", MakeNativeBus},
    {"vxi11://", MakeVxi11Bus},
};

bool Names(const BusScheme& bus, const std::string& value) {
  return bus.scheme.ends_with("://") ? value.starts_with(bus.scheme) : value == bus.scheme;
}

const BusScheme* Named(const std::string& value) {
  for (const BusScheme& scheme : kBuses) {
    if (Names(scheme, value)) return &scheme;
  }
  return nullptr;
}

// A scripted run on a real bus: a virtual bench of its own types the
// scenario's keys; the presses are made where the instrument is (k9xx-sim's
// bench, through a gateway).
bool MakeKeysBench(const Options& options, RunBus& bus, std::string& problem) {
  sim::Scenario scenario;
  if (!LoadRunScenario(options, scenario, problem)) return false;
  bus.bench = std::make_unique<sim::Bench>(sim::Timing::Virtual);
  for (const sim::Action& action : scenario.actions) {
    if (action.kind == sim::ActionKind::Key) bus.bench->Add(action);
  }
  return true;
}

}  // namespace

bool KnownBus(const std::string& value) { return Named(value) != nullptr; }

std::string UnknownBus(const std::string& value) {
  return "unknown bus " + value + " (sim, native or vxi11://HOST/INTERFACE)";
}

bool OpenBus(const Options& options, RunBus& bus, std::string& problem) {
  bus = RunBus{};
  if (options.bus.empty()) {
    std::string why;
    std::unique_ptr<platform::NativeBus> native = LoadNative(options, why);
    bool made = native ? UseNative(std::move(native), options, bus, problem) : MakeSimBus(options, bus, problem);
    if (!made) return false;
  } else {
    const BusScheme* chosen = Named(options.bus);
    if (!chosen) {
      problem = UnknownBus(options.bus);
      return false;
    }
    if (!chosen->make(options, bus, problem)) return false;
  }
  if (!bus.bench && !options.script.empty()) return MakeKeysBench(options, bus, problem);
  return true;
}

}  // namespace app
