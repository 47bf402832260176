// The record of a scripted checkout holds what the oscilloscope showed:
// every check's verdict and every value's text and verdict equal the
// message lines of the bus trace, on every model, healthy and faulty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <regex>

#include "checkout_run.h"
#include "dialogue_texts.h"
#include "results/store.h"
#include "results_fixture.h"

namespace {

using results::Verdict;

const std::vector<std::string> kModels = {"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962"};

// All eleven procedures from the menu, then QUIT, with the presses that
// `model` asks for (the sample skew check runs on three models, the K933S
// has no B sweep).
std::string WholeCheckout(const std::string& model) {
  const bool skew = model == "K931" || model == "K931B" || model == "K935";
  std::string s;
  auto press = [&](const std::string& what, int times = 1) {
    for (int i = 0; i < times; ++i) s += "press " + what + "\n";
  };
  press("1"), press("1"), press("2 after 2.5"), press("1"), press("3 after 2");  // attenuator
  press("2"), press("1", 3);                                                     // position or CCD CTE
  press("3"), press("1", skew ? 3 : 1);                                          // sample skew
  press("4");
  press("1"), press("1", 2);                                                     // CCD linearity
  press("2"), press("2"), press("1", 2);                                         // vertical, no selfcal
  press("3"), press("1"), press("3"), press("1", 2), press("3"), press("1", 2);  // CMRR
  press("4");
  press("1"), press("1", 6);                           // bandwidth
  press("2"), press("1", model == "K933S" ? 12 : 22);  // timing
  press("3"), press("1", 3);                           // calibrator
  press("4");
  press("1"), press("1", 6), press("2"), press("1", 6), press("3"), press("1", 12);  // triggers
  press("4"), press("5");
  return s;
}

results::Run LastRun(const std::string& db) {
  auto store = results::OpenStore(db, true);
  std::vector<std::string> ids = store->FindRuns("", 1);
  if (ids.empty()) return {};
  return *store->LoadRun(ids.front());
}

// The writes of each procedure: the menu draws its title screen after each.
std::vector<std::vector<std::string>> Segments(const CheckoutRun& run) {
  std::vector<std::vector<std::string>> segments;
  for (const std::string& w : run.Writes()) {
    if (w == kMenuTitle) segments.emplace_back();
    if (!segments.empty()) segments.back().push_back(w);
  }
  return segments;
}

const std::string kVerdictWord = R"((PASS|\\f\\a\\i\\l))";

// Where a check shows its values: the line, and which groups are the value's
// text, its verdict (0: the check's own) and a limit text.
struct Screen {
  std::regex line;
  int shown, verdict, limit;
};

const std::map<std::string, Screen>& Screens() {
  static const std::map<std::string, Screen> screens = {
      {"calibrator", {std::regex(R"(CALCULATED: (\S+)\\;V")"), 1, 0, 0}},
      {"position-effect", {std::regex(R"(CH\d:\s*(\S+)% )" + kVerdictWord + "\""), 1, 2, 0}},
      {"ccd-charge-transfer", {std::regex(R"(CH\d:\s*(\S+)% )" + kVerdictWord + "\""), 1, 2, 0}},
      {"ccd-linearity", {std::regex(R"(CH\d (?:LOWER|UPPER):\s*(\S+)% )" + kVerdictWord + "\""), 1, 2, 0}},
      {"common-mode", {std::regex(R"((?:NORMAL|INVERTED):\s*(\S+)\\;V )" + kVerdictWord + "\""), 1, 2, 0}},
      {"bandwidth", {std::regex(R"(CH\d:\s+(\S+) \\;V\s*(\S+) \\;V\s+)" + kVerdictWord + "\""), 2, 3, 1}},
      {"vertical-accuracy", {std::regex(R"((-?[0-9.]+)% )" + kVerdictWord), 1, 2, 0}},
  };
  return screens;
}

std::string Word(Verdict v) { return v == Verdict::Pass ? "PASS" : v == Verdict::None ? "" : kFail; }

// The value and the text it is shown as agree to the text's last digit.
void ExpectShownAs(const results::Measurement& m, const std::string& shown, const std::string& where) {
  EXPECT_EQ(m.shown, shown) << where;
  if (!m.value) return;
  const std::size_t point = shown.find('.');
  const double half = 0.5 * std::pow(10.0, point == std::string::npos ? 0.0 : -double(shown.size() - point - 1));
  EXPECT_LE(std::fabs(std::fabs(*m.value) - std::fabs(std::stod(shown))), half + 1e-6) << where << " " << *m.value;
}

// Compares one check's record with its writes.
void ExpectAsShown(const results::Attempt& a, const std::vector<std::string>& writes, const std::string& where) {
  auto screen = Screens().find(a.procedure);
  if (screen == Screens().end()) {
    // A guided check: no verdict, its steps only.
    EXPECT_EQ(a.verdict, Verdict::None) << where;
    EXPECT_FALSE(a.measurements.empty()) << where;
    for (const results::Measurement& m : a.measurements) EXPECT_EQ(m.name, "step") << where;
    return;
  }
  // The check's own verdict line.
  static const std::regex overall(R"("\s*((\\[a-z0-9?])+)\s*)" + kVerdictWord + R"("(;BELL)?$)");
  std::vector<std::string> verdicts;
  for (const std::string& w : writes) {
    std::smatch m;
    if (std::regex_search(w, m, overall)) verdicts.push_back(m[3]);
  }
  ASSERT_EQ(verdicts.size(), 1u) << where;
  EXPECT_EQ(Word(a.verdict), verdicts[0]) << where;

  std::vector<const results::Measurement*> shown;
  for (const results::Measurement& m : a.measurements)
    if (!m.shown.empty()) shown.push_back(&m);
  std::size_t next = 0;
  for (const std::string& w : writes) {
    for (auto it = std::sregex_iterator(w.begin(), w.end(), screen->second.line); it != std::sregex_iterator(); ++it) {
      const std::smatch& match = *it;
      const std::string at = where + " value " + std::to_string(next + 1);
      ASSERT_LT(next, shown.size()) << at << ": " << w;
      const results::Measurement& m = *shown[next++];
      ExpectShownAs(m, match[screen->second.shown], at);
      const std::string verdict = screen->second.verdict ? match[screen->second.verdict].str() : verdicts[0];
      EXPECT_EQ(Word(m.verdict), verdict) << at;
      if (screen->second.limit) {
        EXPECT_EQ(std::lround(*m.low), std::stol(match[screen->second.limit])) << at;
      }
    }
    // The limit line, where the check has one of numbers.
    static const std::regex limit(R"(LIMIT:\s*([0-9.]+)(?: - ([0-9.]+))?)");
    std::smatch l;
    if (std::regex_search(w, l, limit) && !shown.empty()) {
      const results::Measurement& m = *shown.front();
      const double first = std::stod(l[1]);
      if (l[2].matched) {
        EXPECT_DOUBLE_EQ(*m.low, first) << where;
        EXPECT_DOUBLE_EQ(*m.high, std::stod(l[2])) << where;
      } else {
        EXPECT_DOUBLE_EQ(m.low ? *m.low : *m.high, first) << where;
      }
    }
  }
  EXPECT_EQ(next, shown.size()) << where;
}

TEST(Record, EqualsWhatTheOscilloscopeShowedOnEveryModelHealthyAndFaulty) {
  TempDir dir;
  for (const std::string& model : kModels) {
    for (const std::string faults : {"", "position,linearity,vertical,cmrr,bandwidth,calibrator"}) {
      const std::string where = model + (faults.empty() ? " healthy" : " faulty");
      const std::string db = dir / (model + (faults.empty() ? ".db" : "-faults.db"));
      std::vector<std::string> args = {"--results", db, "--sim-model", model};
      if (!faults.empty()) args.insert(args.end(), {"--sim-fault", faults});
      CheckoutRun run = RunCheckout(WholeCheckout(model), args);
      ASSERT_EQ(run.status, 0) << where << run.errors;

      results::Run record = LastRun(db);
      EXPECT_EQ(record.model, model) << where;
      EXPECT_EQ(record.identity, "DSO/" + model + ",CF:91.1CT,FV:v2.1") << where;
      EXPECT_EQ(record.firmware, "v2.1");
      EXPECT_EQ(record.serial, "not given");
      EXPECT_TRUE(record.simulated);
      EXPECT_EQ(record.bus, "sim");
      EXPECT_EQ(record.sim_faults, faults);
      EXPECT_EQ(record.exit_status, 0);
      EXPECT_EQ(record.verdict, faults.empty() ? Verdict::Pass : Verdict::Fail) << where;

      std::vector<std::vector<std::string>> segments = Segments(run);
      ASSERT_EQ(record.attempts.size(), 12u) << where;
      ASSERT_EQ(segments.size(), 13u) << where;
      for (std::size_t i = 0; i < record.attempts.size(); ++i) {
        const results::Attempt& a = record.attempts[i];
        EXPECT_EQ(a.seq, static_cast<int>(i) + 1);
        const bool skew_applies = model == "K931" || model == "K931B" || model == "K935";
        EXPECT_EQ(a.ending, a.procedure == "sample-skew" && !skew_applies ? results::Ending::NotApplicable
                                                                          : results::Ending::Finished)
            << where << " " << a.procedure;
        if (a.ending == results::Ending::NotApplicable) continue;
        ExpectAsShown(a, segments[i], where + " " + a.procedure);
      }
    }
  }
}

TEST(Record, KeepsEachAttemptAndWhatWasMeasuredBeforeTheScriptEnded) {
  TempDir dir;
  const std::string db = dir / "r.db";
  // The calibrator check twice, then the common mode check up to the
  // generator's change back after its first pairing, where the script ends.
  CheckoutRun run = RunCheckout(
      "press 4\npress 4\npress 3\npress 1\npress 1\npress 1\npress 3\npress 1\npress 1\n"
      "press 1\npress 5\npress 3\npress 1\npress 3\npress 1\n",
      {"--results", db, "--serial", "Q0042", "--operator", "o'brien <qa>", "--station-name", "bench 7", "--sim-fault",
       "cmrr"});
  ASSERT_EQ(run.status, 3) << run.errors;
  results::Run record = LastRun(db);
  EXPECT_EQ(record.serial, "Q0042");
  EXPECT_EQ(record.operator_name, "o'brien <qa>");
  EXPECT_EQ(record.station, "bench 7");
  EXPECT_EQ(record.exit_status, 3);
  EXPECT_TRUE(results::Interrupted(record));
  EXPECT_THAT(record.end_reason, ::testing::HasSubstr("end of scenario"));
  ASSERT_EQ(record.attempts.size(), 3u);
  EXPECT_EQ(record.attempts[0].procedure, "calibrator");
  EXPECT_EQ(record.attempts[1].procedure, "calibrator");
  EXPECT_EQ(record.attempts[0].attempt, 1);
  EXPECT_EQ(record.attempts[1].attempt, 2);
  EXPECT_EQ(record.attempts[1].verdict, Verdict::Pass);
  const results::Attempt& cmrr = record.attempts[2];
  EXPECT_EQ(cmrr.ending, results::Ending::Interrupted);
  ASSERT_EQ(cmrr.measurements.size(), 1u);
  EXPECT_EQ(cmrr.measurements[0].setting, "CH1 inverted, CH2 normal");
  EXPECT_EQ(cmrr.measurements[0].verdict, Verdict::Fail);
  // The run's summary ends a scripted run with a record.
  EXPECT_THAT(run.errors, ::testing::HasSubstr("3  CMRR          1        interrupted  -"));
}

TEST(Record, AVerticalAccuracyCheckLeftAtTheOscilloscopeIsLeft) {
  TempDir dir;
  const std::string db = dir / "r.db";
  // Button 2 pressed during the first setting's acquisition ends the test.
  CheckoutRun run =
      RunCheckout("press 4\npress 2\npress 2\npress 1\npress 2 after 1.0\npress 5\npress 5\n", {"--results", db});
  ASSERT_EQ(run.status, 0) << run.errors;
  results::Run record = LastRun(db);
  ASSERT_EQ(record.attempts.size(), 1u);
  EXPECT_EQ(record.attempts[0].ending, results::Ending::Left);
  EXPECT_EQ(record.attempts[0].verdict, Verdict::None);
  EXPECT_EQ(record.verdict, Verdict::None);
  EXPECT_FALSE(results::Interrupted(record));
}

TEST(Record, ARunEndedByALibraryReportSaysSo) {
  TempDir dir;
  // No instrument on the bus: the library reports it, Escape ends the program.
  CheckoutRun run = RunCheckout("off\nkey Esc\n", {"--results", dir / "r.db"});
  ASSERT_EQ(run.status, 1) << run.errors;
  results::Run record = LastRun(dir / "r.db");
  EXPECT_EQ(record.exit_status, 1);
  EXPECT_EQ(record.end_reason, "a library report ended the program");
  EXPECT_TRUE(results::Interrupted(record));
  EXPECT_TRUE(record.attempts.empty());
}

TEST(Record, FailStatusAfterQuitWithAFailedCheck) {
  const std::string calibrator_then_quit =
      "press 4\npress 4\npress 3\npress 1\npress 1\npress 1\npress 4\npress 4\npress 5\n";
  struct Case {
    std::vector<std::string> args;
    int status;
  };
  const Case cases[] = {
      {{"--fail-status"}, 0},
      {{"--fail-status", "--sim-fault", "calibrator"}, 4},
      {{"--sim-fault", "calibrator"}, 0},
      // The record kept in memory only is enough to tell.
      {{"--no-results", "--fail-status", "--sim-fault", "calibrator"}, 4},
  };
  for (const Case& c : cases) {
    CheckoutRun run = RunCheckout(calibrator_then_quit, c.args);
    EXPECT_EQ(run.status, c.status) << ::testing::PrintToString(c.args) << run.errors;
    // Without --results a scripted run keeps no record and prints none.
    EXPECT_EQ(run.errors.find("record "), std::string::npos);
  }
}

}  // namespace
