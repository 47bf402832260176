#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;

// Page 1 to page 2, CCD LIN, ready, back to the menu; page 2 to page 1, QUIT.
// The waits after "RUN ACQ" and ";MEN" end with the oscilloscope's own
// service requests, so they take no press.
const std::string kPresses = "press 4\npress 1\npress 1\npress 1\npress 5\npress 5\n";

// Four readings in the order taken: CH1 lower, CH1 upper, CH2 lower, CH2 upper.
std::string Scenario(const std::string& model, const std::vector<std::string>& readings = {}) {
  std::string text = "model " + model + "\n";
  for (const std::string& reading : readings)
    text += reading == "silent" ? "silent CURS?DISP:VAL\n" : "reply CURS?DISP:VAL " + reading + "\n";
  return text + kPresses;
}

std::vector<std::string> ProcedureWrites(const CheckoutRun& run) {
  std::vector<std::string> writes = run.WritesAfter("EVE?", 3, kMainMenu);
  writes.push_back(kMainMenu);
  return writes;
}

// The overall line, the four reading lines and the limit line.
std::vector<std::string> ResultLines(const CheckoutRun& run) {
  return run.WritesAfter("VMO CH2:OFF;CURS FUN:OFF;MESS CLR", 1, kMainMenu);
}

TEST(CcdLinearityCheck, SendsTheCommandsInOrder) {
  CheckoutRun run = RunCheckout(Scenario("K935B", {"98.3", "99.76", "98.36", "100"}));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());
  const std::vector<std::string> expected = {
      "MESS CLR,9:\"      *** CCD LINEARITY CHECK ***\"",
      "MESS CLR,16:\"CONNECT AC 740, 0.2V STANDARD AMPLITUDE\"",
      "MESS 15:\"TO CH1 AND CH2\"",
      kWhenReady,
      "HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN",
      "CURS FUN:V.T;CURS UNI:VOL:PERC",
      "MESS 12:\"           SETTING CH1 REFERENCE\"",
      "VMO CH1,CH2:OFF",
      "CH1 POS:-1;ACQ NUMAV:128;RUN ACQ",
      "CURS NEWR;ACQ NUMAV:64;MEN",
      "MESS 9:\"              RUNNING TEST\"",
      "CH1 POS:-4",
      "RUN ACQ",
      "MEN;CURS?DISP:VAL",
      "MESS 9:\"              RUNNING TEST\"",
      "CH1 POS:2",
      "RUN ACQ",
      "MEN;CURS?DISP:VAL",
      "MESS 12:\"           SETTING CH2 REFERENCE\"",
      "VMO CH2,CH1:OFF",
      "CH2 POS:-1;ACQ NUMAV:128;RUN ACQ",
      "CURS NEWR;ACQ NUMAV:64;MEN",
      "MESS 9:\"              RUNNING TEST\"",
      "CH2 POS:-4",
      "RUN ACQ",
      "MEN;CURS?DISP:VAL",
      "MESS 9:\"              RUNNING TEST\"",
      "CH2 POS:2",
      "RUN ACQ",
      "MEN;CURS?DISP:VAL",
      "VMO CH2:OFF;CURS FUN:OFF;MESS CLR",
      "MESS 12:\"         \\c\\c\\d\\0\\l\\i\\n\\e\\a\\r\\i\\t\\y     PASS\"",
      "MESS 10:\"         CH1 LOWER:  98.3% PASS\"",
      "MESS 9:\"         CH1 UPPER:  99.7% PASS\"",
      "MESS 8:\"         CH2 LOWER:  98.3% PASS\"",
      "MESS 7:\"         CH2 UPPER: 100.0% PASS\"",
      "MESS 5:\"             LIMIT:  94.0%\"",
      kMainMenu,
  };
  EXPECT_THAT(ProcedureWrites(run), ElementsAreArray(expected));
}

// The two measuring positions come from a sweep of single-precision steps:
// -2 - P and P, where 2.8 is reached as 2.7999997 and still written "2.8".
TEST(CcdLinearityCheck, ModelChoosesPositionsAndLimit) {
  struct Case {
    std::string model, low, high, limit;
  };
  const Case cases[] = {
      {"K931", "CH1 POS:-4.8", "CH1 POS:2.8", "94.0"},
      {"K931B", "CH1 POS:-4.8", "CH1 POS:2.8", "94.0"},
      {"K933S", "CH1 POS:-4", "CH1 POS:2", "94.0"},
      {"K935", "CH1 POS:-4", "CH1 POS:2", "94.0"},
      {"K937S", "CH1 POS:-4.8", "CH1 POS:2.8", "95.0"},
      {"K962", "CH1 POS:-4.8", "CH1 POS:2.8", "95.0"},
      {"K935B\nidentity DSO/K93X,CF:91.1CT,FV:v2.1", "CH1 POS:-4", "CH1 POS:2", "94.0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model);
    CheckoutRun run = RunCheckout(Scenario(c.model, {"99", "99", "99", "99"}));
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> writes = ProcedureWrites(run);
    std::vector<std::string> positions;
    for (const std::string& w : writes)
      if (w.starts_with("CH1 POS:") && w.find(';') == std::string::npos) positions.push_back(w);
    EXPECT_THAT(positions, ElementsAreArray({c.low, c.high}));
    EXPECT_THAT(writes, ::testing::Contains("MESS 5:\"             LIMIT:  " + c.limit + "%\""));
  }
}

// Readings are cut down to a tenth and must reach the limit; a reply with no
// usable number is 0 and fails; so does a negative percentage.
TEST(CcdLinearityCheck, VerdictsOfTheReadings) {
  struct Case {
    std::string model;
    std::vector<std::string> readings;
    bool fails;
    std::string ch1_lower, ch2_upper;
  };
  const Case cases[] = {
      {"K935B", {"93.99", "99", "99", "99"}, true, "  93.9% " + kFail, "  99.0% PASS"},
      {"K935B", {"94.05", "99", "99", "94"}, false, "  94.0% PASS", "  94.0% PASS"},
      {"K962", {"94.99", "99", "99", "95"}, true, "  94.9% " + kFail, "  95.0% PASS"},
      {"K935B", {"", "99", "99", "99"}, true, "   0.0% " + kFail, "  99.0% PASS"},
      {"K935B", {"99", "99", "99", "silent"}, true, "  99.0% PASS", "   0.0% " + kFail},
      {"K935B", {"1E+39", "99", "99", "PERC"}, true, "   0.0% " + kFail, "   0.0% " + kFail},
      {"K935B", {"-98", "99", "99", "99"}, true, " -98.0% " + kFail, "  99.0% PASS"},
      // A tenth is cut from the reply's decimal value, not from its nearest single.
      {"K935B", {"94.1", "99", "99", "96.3"}, false, "  94.1% PASS", "  96.3% PASS"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.model + " " + c.readings[0] + " " + c.readings[3]);
    CheckoutRun run = RunCheckout(Scenario(c.model, c.readings));
    ASSERT_EQ(run.status, 0) << run.errors;
    std::vector<std::string> lines = ResultLines(run);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0], "MESS 12:\"         \\c\\c\\d\\0\\l\\i\\n\\e\\a\\r\\i\\t\\y     " +
                            (c.fails ? kFail + "\";BELL" : std::string("PASS\"")));
    EXPECT_EQ(lines[1], "MESS 10:\"         CH1 LOWER:" + c.ch1_lower + "\"");
    EXPECT_EQ(lines[4], "MESS 7:\"         CH2 UPPER:" + c.ch2_upper + "\"");
    // A reading that did not come shows in the library's read report only.
    EXPECT_THAT(run.transcript, ::testing::Not(::testing::HasSubstr("QUERY")));
  }
}

TEST(CcdLinearityCheck, HealthyModelPassesAndTheLinearityFaultFailsWithTheBell) {
  for (const std::string& model : kModels) {
    SCOPED_TRACE(model);
    CheckoutRun healthy = RunCheckout(kPresses, {"--sim-model", model});
    ASSERT_EQ(healthy.status, 0) << healthy.errors;
    EXPECT_FALSE(healthy.CommandRejected());
    std::vector<std::string> lines = ResultLines(healthy);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].ends_with("     PASS\"")) << lines[0];
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(lines[i].ends_with("% PASS\"")) << lines[i];

    CheckoutRun faulty = RunCheckout(kPresses, {"--sim-model", model, "--sim-fault", "linearity"});
    ASSERT_EQ(faulty.status, 0) << faulty.errors;
    lines = ResultLines(faulty);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_TRUE(lines[0].ends_with(kFail + "\";BELL")) << lines[0];
  }
}

}  // namespace
