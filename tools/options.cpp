#include "tools/options.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <limits>
#include <sstream>
#include <vector>

namespace tools {

using app::BusOptionsUsage;
using app::Options;
using app::ParsedOptions;
using app::ParseOptions;

namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A whole word as a 16-bit number; nothing when it is not one.
std::optional<int16_t> Integer(const std::string& word) {
  int value = 0;
  const char* end = word.data() + word.size();
  auto [stop, error] = std::from_chars(word.data(), end, value);
  if (error != std::errc() || stop != end || value < std::numeric_limits<int16_t>::min() ||
      value > std::numeric_limits<int16_t>::max()) {
    return std::nullopt;
  }
  return static_cast<int16_t>(value);
}

// Takes "--NAME VALUE" and "--NAME=VALUE" out of the words; the value is
// taken as it stands, so that it may begin with "-" or hold blanks.
std::optional<std::string> TakeValue(std::vector<std::string>& words, const std::string& name,
                                     std::optional<std::string>& value) {
  const std::string flag = "--" + name;
  for (std::size_t i = 0; i < words.size() && words[i] != "--";) {
    if (words[i] == flag) {
      if (i + 1 >= words.size()) return "option " + flag + " needs a value";
      value = words[i + 1];
      words.erase(words.begin() + static_cast<long>(i), words.begin() + static_cast<long>(i) + 2);
    } else if (words[i].rfind(flag + "=", 0) == 0) {
      value = words[i].substr(flag.size() + 1);
      words.erase(words.begin() + static_cast<long>(i));
    } else {
      ++i;
    }
  }
  return std::nullopt;
}

// The library's arguments are 16-bit whole numbers.
const std::string kWholeNumbers = " is no whole number from -32768 to 32767";

// A minus and a digit begin a (perhaps bad) negative number, never options:
// no option is a digit.
bool NegativeNumber(const std::string& word) {
  return word.size() > 1 && word[0] == '-' && std::isdigit(static_cast<unsigned char>(word[1]));
}

std::optional<std::string> ReadCommand(ToolOptions& o, const std::vector<std::string>& args) {
  const std::string& c = o.command;
  const std::size_t most = c == "address" ? 2 : 1;
  const std::size_t least = c == "address" ? 2 : 0;
  if (c != "help" && c != "term" && c != "scan" && c != "address") return "unknown command " + c;
  if (args.size() < least) return c + " needs a device name and an address";
  if (args.size() > most) return "unexpected " + args[most] + " after " + c;

  if (c == "scan") {
    if (!args.empty()) {
      std::optional<int16_t> expect = Integer(args[0]);
      if (!expect) return "the expected number of devices " + args[0] + kWholeNumbers;
      o.expect = *expect;
    }
  } else if (!args.empty()) {
    o.name = args[0];
  }
  if (c == "term" || c == "address") {
    if (o.name.empty()) o.name = "ZEBDEV1";
    // The library reads a leading "!" as "stay silent when not configured".
    if (o.name[0] == '!') return "a device name cannot begin with !";
  }
  if (c == "address") {
    std::optional<int16_t> address = Integer(args[1]);
    if (!address) return "the new address " + args[1] + kWholeNumbers;
    o.new_address = *address;
  }
  if (o.id && c != "term" && c != "address") return "--id goes with term and address only";
  return std::nullopt;
}

}  // namespace

ParsedToolOptions ParseToolOptions(int argc, char** argv) {
  ParsedToolOptions parsed;
  ToolOptions& o = parsed.options;
  std::vector<std::string> words(argv + 1, argv + argc);
  std::optional<std::string> query;
  for (const char* name : {"id", "query"}) {
    parsed.error = TakeValue(words, name, std::string(name) == "id" ? o.id : query);
    if (parsed.error) return parsed;
  }

  // A negative number ("scan -3") is an argument, not an option: it goes
  // behind a "--", after the other words, whose order it keeps.
  std::vector<std::string> numbers;
  if (std::find(words.begin(), words.end(), "--") == words.end()) {
    std::copy_if(words.begin(), words.end(), std::back_inserter(numbers), NegativeNumber);
    words.erase(std::remove_if(words.begin(), words.end(), NegativeNumber), words.end());
    if (!numbers.empty()) numbers.insert(numbers.begin(), "--");
  }
  std::vector<std::string> shared = {argc > 0 ? argv[0] : "gpibtool"};
  shared.insert(shared.end(), words.begin(), words.end());
  shared.insert(shared.end(), numbers.begin(), numbers.end());
  std::vector<char*> shared_argv;
  for (std::string& word : shared) shared_argv.push_back(word.data());
  shared_argv.push_back(nullptr);
  ParsedOptions common = ParseOptions(static_cast<int>(shared.size()), shared_argv.data());
  o.bus = common.options;
  if (common.error) {
    parsed.error = common.error;
    return parsed;
  }
  if (o.bus.help || o.bus.version) return parsed;
  // The tool runs no checkout, so it keeps no record of one.
  const Options& b = o.bus;
  if (!b.results.empty() || b.no_results || !b.station_name.empty() || !b.operator_name.empty() || !b.serial.empty() ||
      b.fail_status) {
    parsed.error = "the options of the results record are for k9xx-checkout";
    return parsed;
  }
  o.bus.no_results = true;

  std::vector<std::string> args;
  std::istringstream line(o.bus.command_line);
  for (std::string word; line >> word;) {
    if (Lower(word) == "/sw") {
      o.swedish = true;
    } else if (o.command.empty()) {
      o.command = Lower(word);
    } else {
      args.push_back(word);
    }
  }
  if (o.command.empty()) {
    parsed.error = "no command given (help, term, scan or address)";
    return parsed;
  }
  parsed.error = ReadCommand(o, args);
  if (!parsed.error && query) {
    if (o.command == "scan" || o.id) {
      o.query = *query;
    } else {
      parsed.error = "--query goes with scan, or with --id";
    }
  }
  return parsed;
}

std::string ToolUsage() {
  return "usage: gpibtool [options] COMMAND [ARGUMENTS] [/sw]\n"
         "The GPIB library's utilities for programmers.\n"
         "\n"
         "Commands:\n"
         "  help [NAME]         the help browser, at the page of the routine NAME or at\n"
         "                      the menu\n"
         "  term [NAME]         the interactive terminal to the device NAME (a name of the\n"
         "                      driver configuration, default ZEBDEV1), bound to the first\n"
         "                      device found on the bus\n"
         "  scan [EXPECT]       the bus scan, with the expected number of devices as\n"
         "                      FindAddress takes it (default 0: any), then each address\n"
         "                      found with its reply to ID?\n"
         "  address NAME NEW    binds NAME as term does and points it at the bus address\n"
         "                      NEW, 1 to 30 (0: asks for it); the instrument's own\n"
         "                      address setting is changed at the instrument\n"
         "\n"
         "Options:\n"
         "  --id TEXT           term, address: bind NAME to the device whose identity\n"
         "                      reply holds TEXT\n"
         "  --query TEXT        the identity query of scan and of --id (default ID?)\n" +
         BusOptionsUsage() +
         "\n"
         "scan prints its table, and address the new address, on standard output; scan\n"
         "also runs without a terminal, the library's reports then on standard error.\n"
         "Exit status: 0 when done, 1 when a library report ends the program or the\n"
         "address was not changed, 2 for a usage error, 3 when a scripted run ends,\n"
         "5 when the trace could not be written to its end, 130 after Ctrl+C.\n";
}

}  // namespace tools
