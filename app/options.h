#pragma once
// The command line of k9xx-checkout.
#include <optional>
#include <string>
#include <vector>

namespace app {

struct Options {
  // "sim", "native" or "vxi11://HOST[:PORT]/INTERFACE"; empty: native when
  // such a library can be loaded, else sim.
  std::string bus;
  // --sim: the simulated bench with its interactive front panel.
  bool interactive_sim = false;
  std::string script;
  std::string sim_model;
  std::vector<std::string> sim_faults;
  // --bench manual: the trainee sets and connects the simulated bench's
  // sources; guided (the default): they follow the prompts.
  bool manual_bench = false;
  bool bench_given = false;
  std::string trace;
  // --gpib-conf: board and device names for a vxi11 bus (the Linux GPIB
  // driver's syntax); empty: GPIB0, and ZEBDEV1 at address 1.
  std::string gpib_conf;
  // --gpib-lib: the system's GPIB library for the native bus; empty: the
  // usual names are tried.
  std::string gpib_lib;
  // Not from the command line: a run that needs no terminal (gpibtool's
  // scan into a file or pipe). The PC screen goes to standard error as
  // text and there is no keyboard: a report that asks for a key ends the run.
  bool without_terminal = false;
  // The record of the run: --results names the database (a scripted run
  // keeps a record only with it), --no-results keeps none.
  std::string results;
  bool no_results = false;
  std::string station_name;
  std::string operator_name;
  std::string serial;
  // --station: the station file (centre, paper, register of standards);
  // empty: the default place, where one is there.
  std::string station_file;
  // The unit's customer and the bench's conditions, for the record.
  std::string customer;
  std::optional<double> temperature;
  std::optional<double> humidity;
  // A scripted run that reaches QUIT exits 4 when a check failed.
  bool fail_status = false;
  bool help = false;
  bool version = false;
  // Everything else on the line (for example /sw), as the program's own command line.
  std::string command_line;
};

struct ParsedOptions {
  Options options;
  // Set when the line is not understood: what to tell the user.
  std::optional<std::string> error;
};

ParsedOptions ParseOptions(int argc, char** argv);
// A plain number within [low, high] (a reading of the bench's conditions); none otherwise.
std::optional<double> NumberWithin(const std::string& text, double low, double high);
std::string Usage(const std::string& program);
// The options that k9xx-checkout and gpibtool share, as the usage texts list them.
std::string BusOptionsUsage();
// The long options that ParseOptions takes, without their "--", and those
// of them that concern the record of a checkout, which only k9xx-checkout keeps.
std::vector<std::string> OptionNames();
std::vector<std::string> RecordOptionNames();

}  // namespace app
