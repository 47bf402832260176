/*
 * Turns short word lists into an argument vector, runs the option parser on it in process, and
 * compares the error text or the parsed values with a table. An empty expected error means the
 * words are accepted.
 */
#include "app/options.h"

#include <gtest/gtest.h>

namespace {

app::ParsedOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "k9xx-checkout");
  std::vector<char*> argv;
  // Taken only after the insert above, which moves the strings and would leave earlier pointers
  // dangling.
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  return app::ParseOptions(static_cast<int>(words.size()), argv.data());
}

TEST(Options, AbbreviationsAndTheEndOfTheOptions) {
  struct Case {
    std::vector<std::string> words;
    std::string error;    // empty: accepted
    std::string command;  // the program's own command line
  };
  // An abbreviation must fit one option: --scr can only be --script, while --s fits seven. After
  // -- even --bus is plain text, joined to /sw by a space.
  const Case cases[] = {
      {{"--scr", "run.scn", "/sw"}, "", "/sw"},
      {{"--", "--bus", "/sw"}, "", "--bus /sw"},
      {{"/sw", "--oops"}, "unknown option --oops", ""},
      {{"--s", "x"},
       "option --s is ambiguous (--sim, --script, --sim-model, --sim-fault, --station-name, --serial, --station)",
       ""},
      {{"--sim-"}, "option --sim- is ambiguous (--sim-model, --sim-fault)", ""},
      {{"--trace"}, "option --trace needs a value", ""},
  };
  for (const Case& c : cases) {
    app::ParsedOptions parsed = Parse(c.words);
    EXPECT_EQ(parsed.error.value_or(""), c.error) << c.words[0];
    if (c.error.empty()) {
      EXPECT_EQ(parsed.options.command_line, c.command);
    }
  }
  EXPECT_EQ(Parse({"--scr", "run.scn"}).options.script, "run.scn");
}

// The names a record is found by are held to their limits before the
// banner: 64 printable characters of UTF-8.
TEST(Options, NamesForTheRecordWithinTheirLimits) {
  // The literal with \x9b is split because the 2 after it would be read as another hex digit.
  // Bytes c2 9b are valid UTF-8 for the control character U+009B, whereas ff never occurs in
  // UTF-8.
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"--serial", std::string(64, '7')}, ""},
      {{"--operator", "Åsa Öberg"}, ""},
      {{"--serial", std::string(65, '7')}, "--serial is longer than 64 characters (at most 64 printable characters)"},
      {{"--operator", "\x1b]0;pwned\x07\x1b[2J"},
       "--operator holds a control character (at most 64 printable characters)"},
      {{"--station-name",
        "bench\xc2\x9b"
        "2J"},
       "--station-name holds a control character (at most 64 printable characters)"},
      {{"--station-name", "bench\xff"}, "--station-name is not UTF-8 (at most 64 printable characters)"},
  };
  for (const auto& [words, error] : cases) EXPECT_EQ(Parse(words).error.value_or(""), error) << words[1];
}

}  // namespace
