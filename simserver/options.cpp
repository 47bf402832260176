/*
 * Turns the command line into an Options value or an error text, and builds the help text.
 * ParseOptions walks the arguments with getopt_long and hands each setting to Take, which checks
 * it and stores it. The first bad option ends the walk, while conflicts between options are looked
 * for only after the last one has been read. The adapter's settings are also put together then, so
 * options may come in any order.
 */
#include "simserver/options.h"

#include <getopt.h>

#include "platform/option_error.h"

#include "platform/comma_list.h"

namespace simserver {

namespace {

// The codes start at 1000 to stay clear of the characters getopt_long returns, such as 'h', 'o',
// '?' and ':'. Order matters: ParseOptions passes the range kListen to kOutput to Take, so a new
// option that Take handles belongs inside it, and kHelp and kVersion must stay after it.
enum Code {
  kListen = 1000,
  kPort,
  kInterface,
  kScript,
  kSim,
  kSimModel,
  kSimFault,
  kBench,
  kNoPortmapper,
  kNoInterrupts,
  kFromTrace,
  kPrologix,
  kPrologixDialect,
  kPrologixDeviceMode,
  // No long option has this code; ParseOptions puts it in place of 'o'.
  kOutput,
  kHelp,
  kVersion
};

// "--port": 0 to 65535; nothing for another text.
std::optional<uint16_t> PortNumber(const std::string& text) {
  // The tests run from left to right: at most five digits reach std::stoi, so it can neither throw
  // nor overflow. "99999" gets that far and fails the comparison, "-1" fails the digit test, and
  // "00080" passes as 80.
  if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos ||
      std::stoi(text) > 65535) {
    return std::nullopt;
  }
  return static_cast<uint16_t>(std::stoi(text));
}

// One option's value into the options; an error text when it is no good.
std::optional<std::string> Take(int c, const std::string& value, Options& o) {
  switch (c) {
    case kListen:
      o.server.listen = value;
      break;
    case kPort: {
      std::optional<uint16_t> port = PortNumber(value);
      if (!port) return "--port needs a number from 0 to 65535";
      o.server.port = *port;
      break;
    }
    case kInterface:
      if (value.empty() || value.find_first_of(", ") != std::string::npos) {
        return "--interface needs a name without commas or blanks";
      }
      o.server.interface = value;
      break;
    case kScript:
      o.script = value;
      break;
    case kSim:
      o.panel = true;
      break;
    case kSimModel:
      o.model = value;
      break;
    case kSimFault:
      // Repeated --sim-fault options add up, whereas for the other options with a value the last
      // one wins.
      for (const std::string& fault : platform::SplitCommas(value)) o.faults.push_back(fault);
      break;
    case kBench:
      if (value != "guided" && value != "manual") return "--bench needs guided or manual";
      o.manual_bench = value == "manual";
      break;
    case kNoPortmapper:
      o.portmapper = false;
      break;
    case kNoInterrupts:
      o.server.interrupts = false;
      break;
    case kFromTrace:
      o.from_trace = value;
      break;
    case kOutput:
      o.output = value;
      break;
    case kPrologix: {
      // A repeated --prologix starts from the earlier configuration: after "tcp:1234" and then
      // "pty" the line is Pty and the port is still 1234.
      sim::PrologixServer::Config adapter = o.prologix.value_or(sim::PrologixServer::Config{});
      if (value == "pty") {
        adapter.line = sim::PrologixServer::Line::Pty;
      } else if (std::optional<uint16_t> port =
                     value.rfind("tcp:", 0) == 0 ? PortNumber(value.substr(4)) : std::nullopt) {
        // Reached only with the prefix "tcp:" and a valid number after it; a bare "tcp:" leaves an
        // empty text, which PortNumber turns down.
        adapter.line = sim::PrologixServer::Line::Tcp;
        adapter.port = *port;
      } else {
        return "--prologix needs tcp:PORT (0 to 65535; 0: any free one) or pty";
      }
      o.prologix = adapter;
      break;
    }
    case kPrologixDialect:
      if (!sim::DialectNamed(value)) return "--prologix-dialect needs prologix or ar488";
      // Only the checked name is kept here, because --prologix may still follow; ParseOptions
      // looks the dialect up at the end.
      o.dialect = value;
      break;
    case kPrologixDeviceMode:
      o.device_mode = true;
      break;
  }
  // No text means the value was accepted.
  return std::nullopt;
}

}  // namespace

ParsedOptions ParseOptions(int argc, char** argv) {
  // With a null flag pointer getopt_long returns the entry's code, and the all-zero entry ends the
  // table. Unambiguous abbreviations such as "--li" are accepted too, so a new name can make one
  // ambiguous; an exact "--sim" still wins over "--sim-model".
  static const option long_options[] = {
      {"listen", required_argument, nullptr, kListen},
      {"port", required_argument, nullptr, kPort},
      {"interface", required_argument, nullptr, kInterface},
      {"script", required_argument, nullptr, kScript},
      {"sim", no_argument, nullptr, kSim},
      {"sim-model", required_argument, nullptr, kSimModel},
      {"sim-fault", required_argument, nullptr, kSimFault},
      {"bench", required_argument, nullptr, kBench},
      {"no-portmapper", no_argument, nullptr, kNoPortmapper},
      {"no-interrupts", no_argument, nullptr, kNoInterrupts},
      {"from-trace", required_argument, nullptr, kFromTrace},
      {"prologix", required_argument, nullptr, kPrologix},
      {"prologix-dialect", required_argument, nullptr, kPrologixDialect},
      {"prologix-device-mode", no_argument, nullptr, kPrologixDeviceMode},
      {"help", no_argument, nullptr, kHelp},
      {"version", no_argument, nullptr, kVersion},
      {nullptr, 0, nullptr, 0},
  };
  ParsedOptions parsed;
  Options& o = parsed.options;
  // Silences getopt's own messages, as errors are returned to the caller as text.
  opterr = 0;
  // getopt keeps its position in this global, so each parse has to set it back to the first
  // argument.
  optind = 1;
  for (;;) {
    // The leading colon makes a missing value come back as ':' instead of '?', which lets
    // OptionError tell it from an unknown option.
    int c = getopt_long(argc, argv, ":ho:", long_options, nullptr);
    if (c == -1) break;
    if (c == 'h' || c == kHelp) {
      // The walk goes on after --help or --version, so a later mistake still yields an error.
      o.help = true;
    } else if (c == kVersion) {
      o.version = true;
    } else if ((c >= kListen && c <= kOutput) || c == 'o') {
      // optarg is null for options without a value, and a std::string must not be built from null.
      parsed.error = Take(c == 'o' ? kOutput : c, optarg ? optarg : "", o);
    } else {
      parsed.error = platform::OptionError(c, argc, argv, long_options);
    }
    if (parsed.error) return parsed;
  }
  // What getopt left over is not an option. Only the first problem found in this chain is
  // reported.
  if (optind < argc) {
    parsed.error = std::string("unexpected argument ") + argv[optind];
  } else if (!o.script.empty() && o.panel) {
    parsed.error = "--script and --sim do not go together";
  } else if (!o.output.empty() && o.from_trace.empty()) {
    parsed.error = "-o goes with --from-trace";
  } else if ((!o.dialect.empty() || o.device_mode) && !o.prologix) {
    parsed.error = "--prologix-dialect and --prologix-device-mode go with --prologix";
  }
  if (o.prologix) {
    // Copied after the walk, so that a --listen given after --prologix counts as well.
    o.prologix->listen = o.server.listen;
    // The dereference relies on DialectNamed knowing "prologix"; any other name here has already
    // passed the same lookup in Take.
    o.prologix->adapter.dialect = *sim::DialectNamed(o.dialect.empty() ? "prologix" : o.dialect);
    o.prologix->adapter.device_mode = o.device_mode;
  }
  return parsed;
}

// The defaults and exit statuses are plain text here, so a change to them elsewhere, such as the
// fallback dialect in ParseOptions, must be repeated by hand.
std::string Usage(const std::string& program) {
  return "usage: " + program +
         " [options]\n"
         "The simulated K9XX bench served as a LAN/GPIB gateway (VXI-11).\n"
         "\n"
         "  --listen HOST       the IPv4 address or host name to serve on (default\n"
         "                      127.0.0.1)\n"
         "  --port N            the core channel's port (default: any free one,\n"
         "                      told by the portmapper)\n"
         "  --interface NAME    the gateway's GPIB interface (default gpib0)\n"
         "  --script FILE       a scenario: its bench, and its presses, events and\n"
         "                      off/on in virtual time (its keys belong to the PC\n"
         "                      and are left to k9xx-checkout --script)\n"
         "  --sim               the oscilloscope's front panel on this terminal, in\n"
         "                      real time: F1-F5 press its bezel buttons, F6 is\n"
         "                      MENU OFF, Ctrl+C ends k9xx-sim\n"
         "  --sim-model NAME    the oscilloscope's model (default K935B)\n"
         "  --sim-fault NAMES   make checks fail (comma-separated)\n"
         "  --bench MODE        guided (the sources follow the prompts; the default) or\n"
         "                      manual (the scenario sets and connects them)\n"
         "  --no-portmapper     neither answer nor register with the portmapper\n"
         "  --no-interrupts     refuse the interrupt channel, as a gateway without one\n"
         "  --prologix tcp:PORT serve the bench as a Prologix-style GPIB controller\n"
         "  --prologix pty      instead: on TCP (as the GPIB-ETHERNET's port 1234;\n"
         "                      PORT 0: any free one), or on a pseudo-terminal that\n"
         "                      stands for the GPIB-USB's serial port (its path is\n"
         "                      printed)\n"
         "  --prologix-dialect D  prologix (default) or ar488: its ++ver text, read\n"
         "                      time-out range and commands\n"
         "  --prologix-device-mode  the adapter starts in device mode\n"
         "  --from-trace TRACE  serve nothing: turn the bus trace TRACE (of --trace)\n"
         "                      into a scenario that replays it\n"
         "  -o SCENARIO         the scenario's file for --from-trace (default: standard\n"
         "                      output)\n"
         "  -h, --help          this text\n"
         "      --version       the program's version\n"
         "  --                  the end of the options\n"
         "\n"
         "Serving, it prints one line: \"" +
         program +
         ": serving INTERFACE on HOST:PORT\" and how\n"
         "clients find it (with --sim under the panel, when there is a row for it).\n"
         "Exit status: 0 after SIGTERM, 130 after Ctrl+C, 129 after SIGHUP, 131 after\n"
         "SIGQUIT, 1 when it cannot serve (or the panel's terminal closes), 2 for a\n"
         "usage error, 3 when a scenario's run ends.\n";
}

}  // namespace simserver
