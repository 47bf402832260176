// bus_scan: finds the instruments on a GPIB bus and asks each for its
// identity, through the GPIB library of k9xx-checkout.
//
//   bus_scan           on the simulated bench: an oscilloscope at address 1
//                      and a multimeter at address 7
//   bus_scan native    on the system's GPIB driver (board GPIB0 and a device
//                      ZEBDEV1 in its configuration)
//
// The library's reports (no board, nothing on the bus) go to the PC screen;
// here that is standard output. A report that ends the program unwinds to
// main as platform::ProgramEnded.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/native_bus.h"
#include "platform/virtual_console.h"
#include "sim/bench.h"
#include "sim/scenario.h"
#include "sim/sim_bus.h"

namespace {

// The keys of a run without a keyboard: none. A report that asks the
// operator ends the program instead of waiting for ever.
class NoKeys : public platform::KeySource {
 public:
  std::string PollKey() override { return ""; }
  std::string WaitKey(double) override { platform::EndProgram(1, "a report asks for a key"); }
};

void Scan() {
  gpiblib::ResetLibrary();
  gpiblib::DefaultDevice = "ZEBDEV1";  // the configured name that probes the bus
  gpiblib::Timeout = 12;               // 3 s
  int16_t board = 0;
  gpiblib::FindBoard("GPIB0", board);
  platform::ibsic(board);
  gpiblib::FindAddress(0);

  std::string name = gpiblib::DefaultDevice;
  int16_t device = 0;
  gpiblib::FindDevice(name, device);
  for (int k = 1; k <= gpiblib::FoundCount(); ++k) {
    const int16_t address = static_cast<int16_t>(std::abs(gpiblib::Address(k)));
    platform::ibpad(device, address);
    std::cout << "address " << address << ": " << gpiblib::AskDevice(device, "ID?") << "\n";
  }
}

}  // namespace

int main(int argc, char** argv) {
  const bool native = argc > 1 && std::string(argv[1]) == "native";

  // The bus: one backend for the whole program, chosen before the first call.
  std::unique_ptr<platform::GpibBackend> bus;
  sim::Bench bench(sim::Timing::Virtual);
  platform::RealClock real_clock;
  if (native) {
    std::string why;
    bus = platform::NativeBus::Load(platform::kNativeLibraries, why);
    if (!bus) {
      std::cerr << "bus_scan: no GPIB library: " << why << "\n";
      return 2;
    }
    platform::SetClock(&real_clock);
  } else {
    sim::Scenario scenario;
    scenario.devices.push_back({7, "FLUKE,8846A,0,1.0", 0});
    sim::Furnish(bench, scenario);
    bus = std::make_unique<sim::SimBus>(bench);
    platform::SetClock(&bench.Time());
  }
  platform::SetGpibBackend(bus.get());

  // The PC screen, written as text to standard output.
  NoKeys no_keys;
  platform::VirtualConsole console(no_keys, platform::CurrentClock(), &std::cout);
  platform::SetConsoleBackend(&console);

  int status = 0;
  try {
    Scan();
  } catch (const platform::ProgramEnded& end) {
    status = end.status;
    if (!end.reason.empty()) std::cerr << "bus_scan: " << end.reason << "\n";
  }
  platform::SetConsoleBackend(nullptr);
  platform::SetGpibBackend(nullptr);
  platform::SetClock(nullptr);
  return status;
}
