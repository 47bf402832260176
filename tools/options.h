#pragma once
// The command line of gpibtool: the bus options of k9xx-checkout, one
// command with its arguments, and the tool's own --id and --query.
#include <cstdint>
#include <optional>
#include <string>

#include "app/options.h"

namespace tools {

using app::Options;

struct ToolOptions {
  // The options shared with k9xx-checkout; command_line holds the words
  // that are no options (the command, its arguments, /sw).
  Options bus;
  // "help", "term", "scan" or "address"; empty with --help or --version.
  std::string command;
  // help: the page's name ("" for the menu); term, address: the device name.
  std::string name;
  // scan: the expected number of devices, as FindAddress takes it.
  int16_t expect = 0;
  // address: the new address (0: asked at the prompt).
  int16_t new_address = 0;
  // term, address: bind to the device whose identity reply holds this text.
  std::optional<std::string> id;
  // The identity query of scan and of --id.
  std::string query = "ID?";
  bool swedish = false;
};

struct ParsedToolOptions {
  ToolOptions options;
  std::optional<std::string> error;
};

ParsedToolOptions ParseToolOptions(int argc, char** argv);
std::string ToolUsage();

}  // namespace tools
