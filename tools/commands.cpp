#include "tools/commands.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/run.h"
#include "checkout/checkout_state.h"
#include "gpiblib/change_address.h"
#include "gpiblib/check_error.h"
#include "gpiblib/config_device.h"
#include "gpiblib/discovery.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/settings.h"
#include "platform/end_program.h"
#include "platform/gpib.h"
#include "tools/gpib_help.h"
#include "tools/manual.h"
#include "tools/options.h"

namespace tools {

using app::Run;
using app::RunBusName;

namespace {

const std::string kProgram = "gpibtool";
constexpr int16_t kT1s = 11;

// The library's settings as the checkout sets them at start-up; the device
// name also probes the bus, so that only that one name must be configured.
void SetUp(const ToolOptions& o, const std::string& device) {
  gpiblib::ResetLibrary();
  gpiblib::DefaultDevice = device;
  gpiblib::Timeout = 12;
  gpiblib::Swedish = o.swedish ? 1 : 0;
}

void OpenBus() {
  int16_t Board = 0;
  gpiblib::FindBoard("GPIB0", Board);
  platform::ibsic(Board);
  gpiblib::CheckError();
}

// Binds the tool's device name: to the first device found, or with --id to
// the first whose identity reply holds the text.
int16_t Bind(const ToolOptions& o) {
  int16_t DEV = 0;
  if (!o.id) {
    // The empty name is the library's single-device form, for DefaultDevice.
    std::string single, query, fragment;
    gpiblib::ConfigDevice(single, query, fragment, DEV);
  } else {
    std::string device = o.name, query = o.query, fragment = *o.id;
    gpiblib::ConfigDevice(device, query, fragment, DEV);
  }
  if (DEV <= 0) platform::EndProgram(1, o.name + " was not bound to any device");
  return DEV;
}

// The start of every command on one named device: the library set up for
// its name, the bus opened and scanned, and the name bound.
int16_t OpenDevice(const ToolOptions& o) {
  SetUp(o, o.name);
  OpenBus();
  gpiblib::FindAddress(0);
  return Bind(o);
}

int16_t BoundAddress(int16_t DEV) {
  const int k = gpiblib::BoundPosition(DEV);
  return k == 0 ? 0 : static_cast<int16_t>(std::abs(gpiblib::Address(k)));
}

struct Found {
  int16_t address;
  std::string reply;
};

// The identity of every address that the scan found, asked through one
// descriptor moved from address to address, as the binding by identity asks.
std::vector<Found> AskEveryAddress(const std::string& query) {
  std::vector<Found> found;
  std::string probe = gpiblib::DefaultDevice;
  int16_t DEV = 0;
  gpiblib::FindDevice(probe, DEV);
  platform::ibtmo(DEV, kT1s);
  gpiblib::CheckError();
  for (int k = 1; k <= gpiblib::FoundCount(); ++k) {
    const auto address = static_cast<int16_t>(std::abs(gpiblib::Address(k)));
    platform::ibpad(DEV, address);
    gpiblib::WriteDevice(DEV, query);
    std::string reply;
    gpiblib::ReadDevice(DEV, reply);
    uint8_t status_byte = 0;
    platform::ibrsp(DEV, status_byte);
    gpiblib::CheckError();
    found.push_back({address, reply});
  }
  platform::ibtmo(DEV, gpiblib::Timeout);
  gpiblib::CheckError();
  return found;
}

// An instrument's reply as safe terminal text: control bytes and bytes
// outside ASCII are written as \xNN.
std::string Printable(const std::string& reply) {
  std::string text;
  for (unsigned char c : reply) {
    if (c >= 32 && c < 127 && c != '\\') {
      text += static_cast<char>(c);
    } else {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", c);
      text += code;
    }
  }
  return text;
}

void PrintTable(const std::vector<Found>& found, const std::string& query, std::ostream& out) {
  if (RunBusName() == "sim") out << "SIMULATED BENCH - no instrument is connected\n";
  out << "ADDRESS  REPLY TO " << query << "\n";
  for (const Found& f : found) {
    char address[16];
    std::snprintf(address, sizeof address, "%7d", f.address);
    out << address << "  " << (f.reply.empty() ? "(none)" : Printable(f.reply)) << "\n";
  }
}

}  // namespace

int ToolMain(int argc, char** argv, std::ostream& out, std::ostream& err) {
  ParsedToolOptions parsed = ParseToolOptions(argc, argv);
  if (parsed.error) {
    err << kProgram << ": " << *parsed.error << "\n"
        << "Try '" << kProgram << " --help' for more information.\n";
    return 2;
  }
  const ToolOptions& o = parsed.options;
  if (o.bus.help) {
    out << ToolUsage();
    return 0;
  }
  if (o.bus.version) {
    out << platform::VersionLine(kProgram) << "\nGPIB library version 3.42\n";
    return 0;
  }

  if (o.command == "help") {
    return Run(
        o.bus, kProgram,
        [&] {
          SetUp(o, "ZEBDEV1");
          std::string Source = o.name;
          tools::GPIB(Source);
        },
        out, err);
  }
  if (o.command == "term") {
    return Run(
        o.bus, kProgram,
        [&] {
          int16_t DEV = OpenDevice(o);
          tools::Manual(DEV);
        },
        out, err);
  }
  if (o.command == "scan") {
    // The table alone, into a file or a pipe, needs no terminal.
    ToolOptions scan = o;
    scan.bus.without_terminal = !isatty(STDOUT_FILENO);
    std::vector<Found> found;
    int status = Run(
        scan.bus, kProgram,
        [&] {
          SetUp(o, "ZEBDEV1");
          OpenBus();
          gpiblib::FindAddress(o.expect);
          found = AskEveryAddress(o.query);
        },
        out, err);
    if (status == 0) PrintTable(found, o.query, out);
    return status;
  }

  int16_t from = 0, to = o.new_address;
  int status = Run(
      o.bus, kProgram,
      [&] {
        int16_t DEV = OpenDevice(o);
        from = BoundAddress(DEV);
        gpiblib::ChangeAddress(DEV, to);
        if (to <= 0) platform::EndProgram(1, "the address of " + o.name + " was not changed");
      },
      out, err);
  // The driver's name now points at the new address; the instrument itself
  // listens where its own setting says, which is changed at the instrument.
  if (status == 0) {
    out << o.name << ": address " << to << " (was " << from << ") - the name now points at address " << to
        << "; the instrument's own address is set at the instrument\n";
  }
  return status;
}

}  // namespace tools
