/*
 * Holds the tool's command-line parser to its rules without starting a command or opening a bus.
 * Word lists go through Parse, and the tests look either at the options that come back or at the
 * error text, which is unset when the line was accepted. A further test compares the usage texts
 * with the option names that the application publishes, so an option added there without a line of
 * help fails here.
 */
#include "tools/options.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// Builds an argv as a C program receives it: the program's name first and a null pointer last,
// which argc does not count. The words are taken by value because argv needs writable characters.
// They are gone on return, so the result has to own its texts.
tools::ParsedToolOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "gpibtool");
  std::vector<char*> argv;
  // The pointers are taken after the insert above, since inserting moves the strings and would
  // leave earlier pointers stale.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return tools::ParseToolOptions(static_cast<int>(words.size()), argv.data());
}

}  // namespace

TEST(ToolOptions, CommandsAndTheirArguments) {
  // "/SW" counts as a switch in capitals too, and not as a second word after help, which would be
  // an error.
  auto help = Parse({"help", "LineInput", "/SW"});
  ASSERT_FALSE(help.error) << *help.error;
  EXPECT_EQ(help.options.command, "help");
  EXPECT_EQ(help.options.name, "LineInput");
  EXPECT_TRUE(help.options.swedish);
  // The tool runs no checkout: it keeps no record of one, at a terminal either.
  EXPECT_TRUE(help.options.bus.no_results);

  // The command is accepted in capitals and stored in small letters. "-K93 x" starts with a dash
  // but is still the value of --id, and a missing device name becomes ZEBDEV1.
  auto term = Parse({"--id", "-K93 x", "TERM", "--bus", "sim"});
  ASSERT_FALSE(term.error) << *term.error;
  EXPECT_EQ(term.options.command, "term");
  EXPECT_EQ(term.options.name, "ZEBDEV1");
  EXPECT_EQ(term.options.id, "-K93 x");
  EXPECT_EQ(term.options.bus.bus, "sim");

  // A dash before a number makes a negative count, not an option letter, and the sign is kept.
  auto scan = Parse({"scan", "-3", "--query=*IDN?", "--trace", "t.jsonl"});
  ASSERT_FALSE(scan.error) << *scan.error;
  EXPECT_EQ(scan.options.expect, -3);
  EXPECT_EQ(scan.options.query, "*IDN?");
  EXPECT_EQ(scan.options.bus.trace, "t.jsonl");

  // --query is accepted with address because --id is there too. Zero and, below, -5 pass as new
  // addresses: the parser's limit is the 16-bit range, not the range of bus addresses.
  auto address = Parse({"address", "DMM", "0", "--id", "ACME", "--query", "*IDN?"});
  ASSERT_FALSE(address.error) << *address.error;
  EXPECT_EQ(address.options.name, "DMM");
  EXPECT_EQ(address.options.new_address, 0);
  EXPECT_EQ(address.options.query, "*IDN?");

  auto negative = Parse({"address", "DMM", "-5"});
  ASSERT_FALSE(negative.error) << *negative.error;
  EXPECT_EQ(negative.options.new_address, -5);

  // Asking for help needs no command, although an otherwise empty command line is an error.
  EXPECT_TRUE(Parse({"--help"}).options.bus.help);
  EXPECT_FALSE(Parse({"--help"}).error);

  // "--" ends the options: what follows is the command's, even --id; an
  // unambiguous beginning of an option is that option.
  auto ended = Parse({"--scr", "s.txt", "term", "--", "--id"});
  // Without the "--", the last word would be an option that lacks its value, and parsing would
  // fail.
  ASSERT_FALSE(ended.error) << *ended.error;
  EXPECT_EQ(ended.options.bus.script, "s.txt");
  EXPECT_EQ(ended.options.name, "--id");
  EXPECT_FALSE(ended.options.id);
}

// The usage text names every option that the tool takes.
TEST(ToolOptions, UsageListsEveryOption) {
  // The list is the application's options, less those of the results record, which the tool
  // refuses, plus the two that are the tool's own.
  std::vector<std::string> names = app::OptionNames();
  std::erase_if(names, [](const std::string& name) { return std::ranges::count(app::RecordOptionNames(), name) > 0; });
  names.insert(names.end(), {"id", "query"});
  // The space on both sides keeps one name from passing for another: "--sim-model" does not count
  // as a mention of "--sim".
  for (const std::string& name : names)
    EXPECT_NE(tools::ToolUsage().find(" --" + name + " "), std::string::npos) << name;
  for (const std::string& name : app::OptionNames())
    EXPECT_NE(app::Usage("k9xx-checkout").find(" --" + name + " "), std::string::npos) << name;
}

TEST(ToolOptions, UsageErrorsSayWhat) {
  // The texts are compared whole, so a change of wording in the parser must be made here too.
  // 32768 and -32769 are the first values outside the 16-bit range on either side.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{}, "no command given (help, term, scan or address)"},
      {{"/sw"}, "no command given (help, term, scan or address)"},
      {{"dance"}, "unknown command dance"},
      {{"help", "a", "b"}, "unexpected b after help"},
      {{"address", "DMM"}, "address needs a device name and an address"},
      {{"address", "DMM", "x9"}, "the new address x9 is no whole number from -32768 to 32767"},
      {{"address", "DMM", "40000"}, "the new address 40000 is no whole number from -32768 to 32767"},
      {{"address", "DMM", "32768"}, "the new address 32768 is no whole number from -32768 to 32767"},
      // Negative words out of range, or not numbers at all, are still the argument named.
      {{"address", "ZEBDEV1", "-32769"}, "the new address -32769 is no whole number from -32768 to 32767"},
      {{"scan", "-32769"}, "the expected number of devices -32769 is no whole number from -32768 to 32767"},
      {{"scan", "-3x"}, "the expected number of devices -3x is no whole number from -32768 to 32767"},
      {{"scan", "two"}, "the expected number of devices two is no whole number from -32768 to 32767"},
      // A letter that is no option, alone or after one that is.
      {{"scan", "-x"}, "unknown option -x"},
      {{"scan", "-hx"}, "unknown option -x"},
      {{"term", "!DMM"}, "a device name cannot begin with !"},
      {{"scan", "--id", "K9"}, "--id goes with term and address only"},
      {{"term", "--query", "*IDN?"}, "--query goes with scan, or with --id"},
      {{"term", "--id"}, "option --id needs a value"},
      {{"term", "--colour"}, "unknown option --colour"},
      {{"scan", "--serial", "B01"}, "the options of the results record are for k9xx-checkout"},
      {{"scan", "--si"}, "option --si is ambiguous (--sim, --sim-model, --sim-fault)"},
      {{"scan", "--gpib=x"}, "option --gpib=x is ambiguous (--gpib-conf, --gpib-lib)"},
      {{"term", "--bus", "usb"},
       "unknown bus usb (sim, native, vxi11://HOST/INTERFACE, prologix:///dev/TTY or prologix://HOST)"},
  };
  for (const auto& [words, error] : cases) {
    auto parsed = Parse(words);
    // Stops the test before an unset error is read, and prints the words that were accepted.
    ASSERT_TRUE(parsed.error) << testing::PrintToString(words);
    EXPECT_EQ(*parsed.error, error);
  }
}
