#include "app/options.h"

#include <gtest/gtest.h>

namespace {

app::ParsedOptions Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "k9xx-checkout");
  std::vector<char*> argv;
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

}  // namespace
