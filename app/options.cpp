/*
 * Turns the command line into an Options value, or into one message for the user. ParseOptions
 * lets getopt_long walk the line and stores each option through TakeOption, then gathers the
 * remaining words, fills in the bus that the options imply, and checks that everything fits
 * together. The order matters: the words are known only once getopt_long has finished, and the
 * checks rely on the implied bus. The first error found is the one reported. The steps share
 * getopt's global variables optarg and optind, so two parses must not overlap. The usage texts are
 * written by hand and have to be kept in step with the option table.
 */
#include "app/options.h"

#include <getopt.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <utility>

#include "app/bus_table.h"
#include "platform/comma_list.h"
#include "platform/option_error.h"
#include "results/name_limits.h"

namespace app {

namespace {

// The values start at 1000, above every character code, so none can collide with the 'h', '?' or
// ':' that getopt_long also returns.
enum {
  kBus = 1000,
  kSim,
  kScript,
  kSimModel,
  kSimFault,
  kTrace,
  kGpibConf,
  kGpibLib,
  kHelp,
  kVersion,
  kResults,
  kNoResults,
  kStationName,
  kOperator,
  kSerial,
  kFailStatus,
  kBench,
  kStation,
  kCustomer,
  kTemperature,
  kHumidity
};
// With a null flag in each row getopt_long returns the row's last field, which TakeOption switches
// on. A new option needs a value in the enum, a row here and a case there; without the case it
// would be reported as an error. The row of nulls ends the table for getopt_long and for
// OptionNames.
const option long_options[] = {
    {"bus", required_argument, nullptr, kBus},
    {"sim", no_argument, nullptr, kSim},
    {"script", required_argument, nullptr, kScript},
    {"sim-model", required_argument, nullptr, kSimModel},
    {"sim-fault", required_argument, nullptr, kSimFault},
    {"bench", required_argument, nullptr, kBench},
    {"trace", required_argument, nullptr, kTrace},
    {"gpib-conf", required_argument, nullptr, kGpibConf},
    {"gpib-lib", required_argument, nullptr, kGpibLib},
    {"results", required_argument, nullptr, kResults},
    {"no-results", no_argument, nullptr, kNoResults},
    {"station-name", required_argument, nullptr, kStationName},
    {"operator", required_argument, nullptr, kOperator},
    {"serial", required_argument, nullptr, kSerial},
    {"fail-status", no_argument, nullptr, kFailStatus},
    {"station", required_argument, nullptr, kStation},
    {"customer", required_argument, nullptr, kCustomer},
    {"temperature", required_argument, nullptr, kTemperature},
    {"humidity", required_argument, nullptr, kHumidity},
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
    {nullptr, 0, nullptr, 0},
};

}  // namespace

std::optional<double> NumberWithin(const std::string& text, double low, double high) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // The whole text has to be the number: for "21.5C" strtod stops at the C and the result is none.
  // Empty text is tested by itself, since there the end pointer equals the end of the text. The
  // range is tested as a negated "inside" so that NaN, which fails every comparison, is refused
  // too.
  if (text.empty() || end != text.c_str() + text.size() || !(value >= low && value <= high)) return std::nullopt;
  return value;
}

std::vector<std::string> RecordOptionNames() {
  // A list kept by hand: an option that concerns the record has to be added here as well as to
  // long_options.
  return {"results",     "no-results", "station-name", "operator",    "serial",
          "fail-status", "station",    "customer",     "temperature", "humidity"};
}

std::vector<std::string> OptionNames() {
  std::vector<std::string> names;
  // Stops at the closing row, whose name is null.
  for (const option* o = long_options; o->name; ++o) names.push_back(o->name);
  return names;
}

namespace {

// --temperature or --humidity, within the range of a bench's room.
std::optional<std::string> TakeCondition(int c, Options& o) {
  const bool temperature = c == kTemperature;
  // Both limits are included. A negative reading such as --temperature -5 arrives here intact,
  // because getopt_long takes the next word as a required argument even when it begins with a
  // dash.
  std::optional<double> value = NumberWithin(optarg, temperature ? -40 : 0, temperature ? 80 : 100);
  if (!value) {
    return std::string(temperature ? "--temperature takes degrees Celsius from -40 to 80"
                                   : "--humidity takes a relative humidity in % from 0 to 100") +
           ", not " + optarg;
  }
  (temperature ? o.temperature : o.humidity) = value;
  return std::nullopt;
}

// Takes one option into `o`; what is wrong with it, if anything.
std::optional<std::string> TakeOption(int c, int argc, char** argv, Options& o) {
  // The text fields are overwritten, so the last of several equal options wins. An empty value, as
  // in --bus=, leaves its field empty, which the later steps take as not given.
  switch (c) {
    case kBus:
      o.bus = optarg;
      break;
    case kSim:
      o.interactive_sim = true;
      break;
    case kScript:
      o.script = optarg;
      break;
    case kSimModel:
      o.sim_model = optarg;
      break;
    case kSimFault:
      // Appends, so --sim-fault cmrr,timing and two separate --sim-fault options give the same
      // list. The names are not checked here.
      for (const std::string& fault : platform::SplitCommas(optarg)) o.sim_faults.push_back(fault);
      break;
    case kBench:
      if (std::string(optarg) != "guided" && std::string(optarg) != "manual") {
        return "--bench needs guided or manual";
      }
      o.manual_bench = std::string(optarg) == "manual";
      // Noted separately because --bench guided leaves manual_bench at its default, and ImplyBus
      // and Mismatch still have to know that the option was there.
      o.bench_given = true;
      break;
    case kTrace:
      o.trace = optarg;
      break;
    case kGpibConf:
      o.gpib_conf = optarg;
      break;
    case kGpibLib:
      o.gpib_lib = optarg;
      break;
    case kResults:
      o.results = optarg;
      break;
    case kNoResults:
      o.no_results = true;
      break;
    case kStationName:
      o.station_name = optarg;
      break;
    case kOperator:
      o.operator_name = optarg;
      break;
    case kSerial:
      o.serial = optarg;
      break;
    case kFailStatus:
      o.fail_status = true;
      break;
    case kStation:
      o.station_file = optarg;
      break;
    case kCustomer:
      o.customer = optarg;
      break;
    case kTemperature:
    case kHumidity:
      return TakeCondition(c, o);
    case 'h':
    case kHelp:
      o.help = true;
      break;
    case kVersion:
      o.version = true;
      break;
    default:
      // Gets '?' for an option that is not known and ':' for one whose argument is lacking.
      return platform::OptionError(c, argc, argv, long_options);
  }
  return std::nullopt;
}

// The words that are no options form the program's own command line;
// after "--" a word that looks like an option is one of them too.
std::optional<std::string> TakeWords(int argc, char** argv, Options& o) {
  // getopt_long moves the plain words behind the options and leaves optind at the first of them.
  // If "--" ended the options, it stands just before that: "a -- --x" becomes "-- a --x" with
  // optind at a, and both words are taken. The test for optind above 1 keeps the program's own
  // name out of this.
  const bool ended = optind > 1 && std::string(argv[optind - 1]) == "--";
  for (int i = optind; i < argc; ++i) {
    std::string word = argv[i];
    // getopt_long normally takes such a word itself, but with POSIXLY_CORRECT set it stops at the
    // first plain word. An option after /sw would then end up silently in the command line, so it
    // is refused.
    if (!ended && word.rfind("--", 0) == 0) {
      return "unknown option " + word;
    }
    // The words are joined by single spaces, so the quoting and spacing of the original line are
    // lost.
    if (!o.command_line.empty()) o.command_line += ' ';
    o.command_line += word;
  }
  return std::nullopt;
}

// The bus that the other options ask for where --bus names none.
void ImplyBus(Options& o) {
  // Each step acts only while the bus is still empty, so an explicit --bus always stands and the
  // simulator's options win over the native ones. With --script and --gpib-lib but no --bus the
  // result is sim, and Mismatch then refuses --gpib-lib. When no step applies the bus stays empty,
  // and OpenBus chooses.
  if (o.interactive_sim && o.bus.empty()) o.bus = "sim";
  // The simulator's own options imply its bus, whatever the default bus.
  if ((!o.script.empty() || !o.sim_model.empty() || !o.sim_faults.empty() || o.bench_given) && o.bus.empty()) {
    o.bus = "sim";
  }
  // Naming a library, or a configuration without a gateway, asks for the native bus.
  if ((!o.gpib_lib.empty() || !o.gpib_conf.empty()) && o.bus.empty()) o.bus = "native";
}

// Options that do not go with the bus, or not with each other.
std::optional<std::string> Mismatch(const Options& o) {
  // Comes first, so that the later checks compare against a bus that exists or against none.
  if (!o.bus.empty() && !KnownBus(o.bus)) {
    return UnknownBus(o.bus);
  }
  // --script is not in this list, because on a real bus the scenario still types the keys.
  if ((o.interactive_sim || !o.sim_model.empty() || !o.sim_faults.empty()) && o.bus != "sim" && !o.bus.empty()) {
    return "--sim, --sim-model and --sim-fault need the simulated bus";
  }
  // Needs no test for an empty bus, since ImplyBus has already made it sim when --bench was given
  // alone.
  if (o.bench_given && o.bus != "sim") {
    return "--bench needs the simulated bus";
  }
  // The gateway buses carry an address after the scheme and are matched by their beginning; native
  // has to match whole.
  if (!o.gpib_conf.empty() && o.bus.rfind("vxi11://", 0) != 0 && o.bus.rfind("prologix://", 0) != 0 &&
      o.bus != "native") {
    return "--gpib-conf is for a vxi11 bus, a prologix bus or the native bus";
  }
  if (!o.gpib_lib.empty() && o.bus != "native") {
    return "--gpib-lib needs the native bus";
  }
  // Both options ask for the simulated bus, so the checks of the bus above let the pair through.
  if (!o.script.empty() && o.interactive_sim) {
    return "--script and --sim do not go together";
  }
  if (!o.results.empty() && o.no_results) {
    return "--results and --no-results do not go together";
  }
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
  ParsedOptions parsed;
  Options& o = parsed.options;
  // Keeps getopt_long from printing messages of its own; the caller gets the text in parsed.error
  // and decides where it goes.
  opterr = 0;
  // getopt_long keeps its place between calls, so a second parse in the same process has to be set
  // back to the first word.
  optind = 1;
  for (;;) {
    // The leading colon makes a lacking argument come back as ':' instead of '?', so that the two
    // mistakes can be told apart. The call may reorder the caller's argv.
    int c = getopt_long(argc, argv, ":h", long_options, nullptr);
    if (c == -1) break;
    parsed.error = TakeOption(c, argc, argv, o);
    // Stops at the first bad option; the options returned with the error hold only what came
    // before it, so the caller must look at the error first.
    if (parsed.error) return parsed;
  }
  parsed.error = TakeWords(argc, argv, o);
  if (parsed.error) return parsed;
  // Has to run before Mismatch, which would otherwise refuse --gpib-lib or --bench given without
  // --bus.
  ImplyBus(o);
  parsed.error = Mismatch(o);
  // The names a record is found by go into index rows, list lines and
  // report headings: held to their limits before anything starts.
  for (const auto& [option, text] : {std::pair<const char*, const std::string&>{"--station-name", o.station_name},
                                     {"--operator", o.operator_name},
                                     {"--serial", o.serial}}) {
    std::optional<std::string> problem = results::NameProblem(text);
    // A mismatch found earlier keeps its message, and of several bad names only the first is
    // reported.
    if (!parsed.error && problem)
      parsed.error = std::string(option) + " " + *problem + " (at most " + std::to_string(results::kNameLength) +
                     " printable characters)";
  }
  return parsed;
}

std::string BusOptionsUsage() {
  // Descriptions start after 22 characters here and in Usage, which puts its own options directly
  // below these, so the two parts line up as one list.
  return "  /sw                 Swedish texts for the library's reports\n"
         "  --bus BUS           sim, native, vxi11://HOST[:PORT]/INTERFACE, or a\n"
         "                      Prologix-style adapter: prologix:///dev/TTY[?baud=N]\n"
         "                      or prologix://HOST[:PORT] (port 1234 by default)\n"
         "                      (default: native when a GPIB library can be loaded,\n"
         "                      else sim)\n"
         "  --sim               the simulated bench with its front panel\n"
         "  --script FILE       a scripted run on the simulated bench (virtual time;\n"
         "                      the PC screen goes to standard output); with a vxi11\n"
         "                      or prologix bus or the native bus the scenario gives\n"
         "                      the keys only\n"
         "  --gpib-conf FILE    board and device names in the Linux GPIB driver's syntax:\n"
         "                      for a vxi11 or prologix bus (default GPIB0, ZEBDEV1 at 1),\n"
         "                      or the Linux GPIB driver's configuration in place of\n"
         "                      /etc/gpib.conf\n"
         "  --sim-model NAME    the simulated oscilloscope's model (default K935B)\n"
         "  --sim-fault NAMES   make checks fail: bandwidth, calibrator, position,\n"
         "                      linearity, cmrr, vertical; compensation, timing (seen\n"
         "                      on the front panel's screen only) (comma-separated)\n"
         "  --bench MODE        the simulated bench: guided (its sources follow the\n"
         "                      prompts; the default) or manual (you set and connect them)\n"
         "  --trace FILE        write every driver call to FILE, one JSON object a line\n"
         "  --gpib-lib PATH     the GPIB library of the native bus (default: the first of\n"
         "                      libgpib.so.0, libni4882.so, libgpibapi.so that loads)\n"
         "  -h, --help          this text\n"
         "      --version       the program's version\n"
         "  --                  the end of the options\n";
}

// Adds the options that concern only the checkout to the shared ones. The exit statuses and
// terminal sizes below are plain text, so a change to either in the program has to be repeated
// here.
std::string Usage(const std::string& program) {
  return "usage: " + program +
         " [options] [/sw]\n"
         "The guided checkout of the K9XX digital storage oscilloscopes.\n"
         "\n" +
         BusOptionsUsage() +
         "  --results PATH|URI  the results database: a file, or a results server as\n"
         "                      postgresql://USER@HOST/DATABASE (default $K9XX_RESULTS,\n"
         "                      else $XDG_DATA_HOME/k9xx-checkout/results.db); a\n"
         "                      scripted run keeps a record only with it\n"
         "  --no-results        keep no record of this run\n"
         "  --station-name TEXT the station in the record (default: the station file's\n"
         "                      name, else the host name)\n"
         "  --operator TEXT     the operator in the record (default: the login name)\n"
         "  --serial TEXT       the unit's serial number (the instrument reports none);\n"
         "                      a recorded run at a terminal without it asks for the\n"
         "                      serial, the operator, the customer and the conditions\n"
         "  --customer TEXT     the unit's customer, for the record and the report\n"
         "  --temperature C     the ambient temperature in degrees Celsius\n"
         "  --humidity PCT      the relative humidity in %\n"
         "  --station FILE      the station file: the service centre, the paper and the\n"
         "                      register of standards (default\n"
         "                      $XDG_CONFIG_HOME/k9xx-checkout/station.toml, where it is)\n"
         "  --fail-status       exit 4 after QUIT when a check failed\n"
         "\n"
         "The terminal (columns x rows): the PC's screen needs 80 x 25. With the\n"
         "simulated front panel beside it 128 x 25, under it 80 x 45; with the run's\n"
         "record as well 163 x 25 (all side by side) or 128 x 46 (the record under\n"
         "the front panel); with the record pane alone 114 x 25. Smaller, one view\n"
         "at a time: F7 switches. A row more leaves room for the notes.\n"
         "\n"
         "Exit status: 0 after QUIT, 1 when a library report ends the program,\n"
         "2 for a usage error or a results database that cannot be used, 3 when a\n"
         "scripted run ends, 4 with --fail-status when a check failed, 5 when the\n"
         "trace could not be written to its end, 6 when the run's record could be\n"
         "kept nowhere (neither the database nor a spool file), 130 after Ctrl+C.\n";
}

}  // namespace app
