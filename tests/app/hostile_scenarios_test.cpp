// Hostile scenarios, made by a seeded generator: garbage and huge replies,
// the instrument's escapes, numbers beyond every range, odd presses and
// events, keys, the oscilloscope leaving and rejoining the bus, times at and
// past their limits, now and then a line that is no directive. Whatever they
// hold, a scripted checkout ends with a documented status and leaves a valid
// trace; a crash or a sanitizer report fails the test binary itself.
//
// The fuzzers' settings and where a failing scenario is kept: fuzz_harness.h
// (300 scenarios in make test; `make fuzz` runs many more).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "checkout_run.h"
#include "fuzz_harness.h"
#include "gpiblib/settings.h"
#include "platform/console.h"

namespace {

// Builds one scenario text per seed. Every random choice draws from rng_ in turn, so a seed
// repeats its scenario within one build, and adding, removing or reordering a draw changes what
// follows it for the same seed.
class Generator {
 public:
  explicit Generator(unsigned seed) : rng_(seed) {}

  std::string Scenario() {
    std::string text;
    if (Chance(0.3))
      text += "model " + Pick<std::string>({"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962", Word()}) + "\n";
    if (Chance(0.1)) text += "identity " + Text() + "\n";
    int address = 1;
    if (Chance(0.1)) {
      address = Between(1, 30);
      text += "address " + std::to_string(address) + "\n";
    }
    // The remainder keeps the second instrument off the oscilloscope's address and within 1 to 30:
    // address 1 gives 2, and 30 gives 30 % 30 + 1 = 1.
    if (Chance(0.1)) text += "device " + std::to_string(address % 30 + 1) + " " + Text() + "\n";
    // The loop bound is drawn once, in the initializer, and then counted down; a draw of 0 adds no
    // line.
    for (int i = Between(0, 2); i > 0; --i) {
      text +=
          "fault " + Pick<std::string>({"bandwidth", "calibrator", "position", "linearity", "cmrr", "vertical"}) + "\n";
    }
    for (int i = Between(0, 12); i > 0; --i) {
      std::string query = Pick<std::string>({"EVE?", "ID?", "CURS?DISP:VAL", "MAX?", "MINI?", "CH1?VAR", "CH2?VAR"});
      text += Chance(0.15) ? "silent " + query + "\n" : "reply " + query + " " + Reply() + "\n";
    }
    for (int i = Between(3, 60); i > 0; --i) text += Action() + "\n";
    if (Chance(0.05)) text += Broken() + "\n";
    // Most runs then go back to the menu and quit.
    return text + "press 5\npress 5\npress 5\npress 5\n";
  }

 private:
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }
  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  // The whole list is built before one entry is chosen, so entries such as Bytes(300) or Word()
  // use up draws even when they are not picked. The list must not be empty, since the upper bound
  // would then be -1.
  template <typename T>
  T Pick(std::initializer_list<T> choices) {
    return *(choices.begin() + Between(0, static_cast<int>(choices.size()) - 1));
  }

  // Any bytes but the line end; never empty.
  std::string Bytes(int most) {
    std::string bytes;
    for (int n = Between(1, most); n > 0; --n) {
      char c = static_cast<char>(Between(0, 255));
      // A line end inside the bytes would split one directive into two, so it becomes a blank.
      bytes += c == '\n' ? ' ' : c;
    }
    return bytes;
  }
  std::string Word() {
    std::string word = Bytes(12);
    // The result has to stay a single word: blanks, the control characters 9 to 13, '#' and NUL
    // all turn into 'x', which also keeps the length unchanged.
    for (char& c : word) {
      if (c == ' ' || (c >= '\t' && c <= '\r') || c == '#' || c == '\0') c = 'x';
    }
    return word;
  }
  std::string Text() { return Pick<std::string>({Bytes(40), "DSO/K935B,CF:91.1CT,FV:v2.1", "DSO/", ",", Bytes(300)}); }

  // The six kinds are equally likely: numbers at and past the ranges, escapes and quotes, one
  // character repeated up to 5000 times, raw bytes, an empty reply, and a whole number with a
  // tail, such as -449 with "E3" giving "-449E3".
  std::string Reply() {
    switch (Between(0, 5)) {
      case 0:
        return Pick<std::string>(
            {"450",       "451",  "452",   "453",   "454",    "700",     "402",    "0",   "-449", "449.5", "32767",
             "-32769",    "1E39", "-1E39", "1e308", "-1e308", "9e99999", "1e-320", "nan", "inf",  "-inf",  "4.006E-01",
             "0.000E+00", "  12", "+3",    ".",     "-",      "E",       "0x10",   "127", "-128", "100",   "50.5"});
      case 1:
        return Pick<std::string>({"\\M\\;V", "\"", "\"\"\"", "\\", "\\0\\0\\0", "450;451", "MESS 1:\"X\"", "\\_\\^",
                                  "\x1b[2J", "\r\r", "\t450"});
      case 2:
        return std::string(static_cast<std::size_t>(Between(200, 5000)), Pick<char>({'x', '4', ' ', '\\', '"'}));
      case 3:
        return Bytes(80);
      case 4:
        return "";
      default:
        return std::to_string(Between(-100000, 100000)) + Pick<std::string>({"", ".5", "E3", "E-3", " V"});
    }
  }

  // About seven actions in ten get no time at all. The largest time, 86400, is exactly the one-day
  // limit, so a time from here is still accepted; the ones past it belong to Broken().
  std::string After() {
    if (!Chance(0.3)) return "";
    double seconds = Pick<double>(
        {0, 0.001, 0.5, 1, 2, 10, 999.999, 3599, 3601, 86400, std::uniform_real_distribution<double>(0, 100)(rng_)});
    char text[64];
    // Six significant digits keep 999.999 and 86400 exact, while a random 12.345678 is written as
    // 12.3457.
    std::snprintf(text, sizeof text, " after %.6g", seconds);
    return text;
  }

  // Mostly presses, which the checkout waits for; keys only answer the
  // library's prompts, and an untimed one elsewhere ends the run early.
  std::string Action() {
    // One draw from 0 to 99 sets the shares: 8 in 100 are events, 6 keys, 3 typed text, 7 bus
    // departures or returns, and the remaining 76 presses. Each threshold is cumulative, so moving
    // one also changes the share of the next kind.
    int kind = Between(0, 99);
    if (kind < 8)
      return "event " + std::to_string(Pick<int>({700, 0, 449, 455, 401, 402, 32767, Between(0, 32767)})) + After();
    if (kind < 14) {
      return "key " + Pick<std::string>({"Enter", "Esc", "a", "Space", "F1", "F10", "Left", "#", "1", "Backspace"}) +
             After();
    }
    if (kind < 17) {
      std::string typed;
      for (int n = Between(1, 6); n > 0; --n) typed += static_cast<char>(Between(32, 126));
      return "type " + typed;
    }
    if (kind < 24) return Pick<std::string>({"off", "on"}) + After();
    return "press " + std::to_string(Between(1, 5)) + After();
  }

  // A line that no scenario may hold.
  std::string Broken() {
    // The row of 70000 '#' is there for its length, which exceeds the 65536 bytes allowed for one
    // line.
    return Pick<std::string>({"press 9", "press 1 after 1e308", "press 1 after 86400.5", "key Nope", "event 99999",
                              "after 2", "# " + std::string(70000, '#') + "x", "reply NOQUERY 1", "address 31"});
  }

  std::mt19937 rng_;
};

struct Outcome {
  int status = -1;
  std::string errors;
  std::string trace;
};

// Runs the checkout inside the test process, with the scenario and the trace in temporary files
// that are removed once the trace has been read back.
Outcome RunScenario(const std::string& scenario) {
  std::string script = TempFile(scenario);
  std::string trace = TempFile("");
  std::vector<std::string> words = {"k9xx-checkout", "--script", script, "--trace", trace};
  // The pointers refer to the strings in words, which must therefore stay unchanged until the
  // options are parsed. The closing null is not an argument, so the count comes from words and not
  // from argv.
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  // Library and screen state outlives a run in this process; without both resets a seed's result
  // could depend on the seeds before it.
  gpiblib::ResetLibrary();
  platform::ResetScreen();
  app::ParsedOptions parsed = app::ParseOptions(static_cast<int>(words.size()), argv.data());
  Outcome outcome;
  std::ostringstream out, err;
  outcome.status = app::Run(parsed.options, "k9xx-checkout", app::Checkout, out, err);
  outcome.errors = err.str();
  std::ifstream in(trace, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  outcome.trace = text.str();
  std::remove(script.c_str());
  std::remove(trace.c_str());
  return outcome;
}

// Nothing when the trace is valid: every line one JSON object of a known
// call, its time a number that never goes back.
std::string TraceProblem(const std::string& trace) {
  static const std::set<std::string> calls = {"start", "key",   "ibfind", "ibsic", "ibpad",
                                              "ibtmo", "ibwrt", "ibrd",   "ibrsp", "ibwait"};
  if (trace.empty()) return "no trace at all";
  // std::getline returns an unfinished last line just like a whole one, so a cut has to be looked
  // for here. The empty case comes first because back() needs at least one character.
  if (trace.back() != '\n') return "the last line is cut";
  std::istringstream in(trace);
  double last = 0;
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    // With exceptions turned off, bad JSON comes back as a discarded value, which lets the caller
    // report it together with the seed.
    nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
    if (record.is_discarded() || !record.is_object()) return "line " + std::to_string(n) + " is no JSON object";
    // Looking up a missing "t" yields null, which is no number and so fails as well. Equal times
    // pass, and a negative first time fails because last starts at 0.
    if (!record["t"].is_number() || record["t"].get<double>() < last) return "line " + std::to_string(n) + ": bad time";
    last = record["t"].get<double>();
    if (!record["call"].is_string() || !calls.count(record["call"].get<std::string>())) {
      return "line " + std::to_string(n) + ": unknown call";
    }
  }
  return "";
}

}  // namespace

// In parts, which ctest runs side by side.
class HostileScenarios : public testing::TestWithParam<int> {};
constexpr int kHostileShards = 6;

TEST_P(HostileScenarios, EveryRunEndsWithADocumentedStatusAndAValidTrace) {
  const std::regex at_line("^k9xx-checkout: /tmp/k9test-[A-Za-z0-9]+/file-[A-Za-z0-9]+:[0-9]+: ");
  std::map<int, int> statuses;
  std::size_t lines = 0;
  RunFuzz(
      {"scenario", ".scn", 300, GetParam(), kHostileShards}, [](unsigned seed) { return Generator(seed).Scenario(); },
      [&](const std::string& scenario) -> std::string {
        Outcome run = RunScenario(scenario);
        ++statuses[run.status];
        lines += static_cast<std::size_t>(std::count(run.trace.begin(), run.trace.end(), '\n'));
        std::string problem;
        if (run.status == 2) {
          if (!std::regex_search(run.errors, at_line)) problem = "a usage error without its file and line";
        } else if (run.status == 0 || run.status == 1 || run.status == 3) {
          problem = TraceProblem(run.trace);
          if (run.status == 3 && run.errors.find("end of scenario") == std::string::npos)
            problem = "status 3 without its reason";
        } else {
          problem = "status " + std::to_string(run.status);
        }
        return problem.empty() ? "" : problem + "\n" + run.errors;
      });
  std::string summary;
  for (const auto& [status, count] : statuses) summary += " " + std::to_string(count) + " x " + std::to_string(status);
  std::printf("hostile scenarios, statuses:%s; %zu trace lines\n", summary.c_str(), lines);
}

INSTANTIATE_TEST_SUITE_P(Part, HostileScenarios, testing::Range(0, kHostileShards));
