#pragma once
// The simulated bench behind a Prologix-style GPIB controller: the `++`
// command lines and the data lines of the host, as a Prologix GPIB-USB /
// GPIB-ETHERNET controller or an AR488 takes them, in either dialect (its
// ++ver text, its read time-out range, the commands it has). No sockets
// here: bytes in, bytes out (prologix_server.h carries them).
//
// The bench is served through BenchPort as the gateway serves it. A read
// that finds nothing says nothing (the adapter's time-out passes on a
// scripted bench); a serial poll of an address where nobody listens says
// nothing either. ++srq is the moment the program looks for a service
// request: due operations complete and the operator's presses arrive
// then. On a scripted bench a plain ++srq waits as an ibwait without a
// limit; our own controller instead names its wait's limit (++k9wait PAD
// MS) and shares the run's clock (++k9sync T), lines that the ++ver text
// "(k9xx-sim, scripted)" announces and no real adapter knows.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sim/bench.h"
#include "sim/bench_port.h"

namespace sim {

struct PrologixDialect {
  std::string name;
  std::string version;
  int max_read_ms = 3000;
  // AR488's own commands (++findlstn, ++dcl, ++ren, ++id).
  bool ar488_commands = false;
};

// "prologix" or "ar488"; nothing for another name.
std::optional<PrologixDialect> DialectNamed(const std::string& name);

class PrologixAdapter {
 public:
  struct Config {
    PrologixDialect dialect = *DialectNamed("prologix");
    // The adapter starts in device mode (++mode 0), as one left so.
    bool device_mode = false;
  };

  PrologixAdapter(Bench& bench, Config config);

  // Bytes from the host; what the adapter sends back is appended to `out`.
  // The end of a scripted run (platform::ProgramEnded) comes out of it.
  void Take(std::string_view bytes, std::string& out);
  // The host went away: a half line is dropped.
  void Disconnected();
  std::string VersionText() const;
  // The settings a host left, for tests: "auto", "eoi", "eos", "eot_enable",
  // "eot_char", "read_tmo_ms", "mode".
  int Setting(const std::string& name) const;

 private:
  void Line(const std::string& line, bool command, std::string& out);
  void Command(const std::string& name, const std::vector<std::string>& args, std::string& out);
  // The commands of a controller, which the adapter ignores in device mode.
  void ControllerCommand(const std::string& name, const std::vector<std::string>& args, std::string& out);
  // The state of the service request line, as ++srq (and our ++k9wait) read it.
  void ServiceRequest(const std::string& name, const std::vector<std::string>& args, std::string& out);
  // A setting's query (no argument) or change within [low, high].
  void Setting(int& value, const std::vector<std::string>& args, int low, int high, std::string& out);
  void ReadInto(const std::string& how, std::string& out);
  void Data(const std::string& data, std::string& out);
  // The address a command names first, or ++addr's when it names none;
  // nothing for one out of range.
  std::optional<int> AddressArgs(const std::vector<std::string>& args) const;
  Instrument* Addressed(int address);

  Bench& bench_;
  Config config_;
  BenchPort port_;
  // The host's line so far, and whether its "++" came unescaped.
  std::string partial_;
  std::vector<bool> literal_;
  bool escape_ = false;
  bool controller_ = true;
  int pad_ = 10;
  int sad_ = -1;
  int auto_ = 1;
  int eoi_ = 1;
  int eos_ = 0;
  int eot_enable_ = 0;
  int eot_char_ = 0;
  int read_tmo_ms_ = 500;
};

}  // namespace sim
