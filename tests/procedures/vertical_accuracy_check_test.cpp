/*
 * Scripts the voltage readings of the vertical accuracy check and compares the commands, the error
 * table and the overall verdict that follow from them. Each of the eleven settings takes two
 * single acquisitions and then one averaged reading for each channel, so a full run uses 22
 * replies in the order setting by setting, channel 1 first. Further tests cover the limits to the
 * last digit, the self-calibration question, leaving the test early, and simulated instruments
 * with and without a fault.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include <algorithm>

#include "checkout_run.h"
#include "dialogue_texts.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

const std::string kQuestionLabels = "MESS 1:\"  YES      NO\"";
const std::string kConnect = "MESS CLR,16:\"CONNECT AC 740, 10\\;V STANDARD AMPLITUDE\"";
const std::string kPositions = "CH1 POS:-2.5;CH2 POS:-2.5;MESS CLR";
const std::string kOverallPass = "MESS 16:\"          \\v\\e\\r\\t\\i\\c\\a\\l\\0\\a\\c\\c\\u\\r\\a\\c\\y     PASS\"";
const std::string kOverallFail =
    "MESS 16:\"          \\v\\e\\r\\t\\i\\c\\a\\l\\0\\a\\c\\c\\u\\r\\a\\c\\y     \\f\\a\\i\\l\";BELL";

// Page 2, VERT ACC; `answer` at the self-calibration question; then the
// connection prompt, the main-menu press, and back to page 1 and QUIT.
std::string Scenario(const std::string& head, const std::string& answer = "press 2\n") {
  // The default answer 2 declines the self calibration. `head` comes first, so model and reply
  // lines stand before the first press.
  return head + "press 4\npress 2\n" + answer + "press 1\npress 1\npress 5\npress 5\n";
}

// The amplitude is empty for the first setting, which gets no screen of its own: the connection
// prompt has already named its 10\;V. The averages are text because they go unchanged into both a
// command and a message.
struct Setting {
  std::string setup, amplitude, averages;
};

// The trigger level is 0.85 of the amplitude, as in .0425 for the 50\;V of the third setting. The
// amplitude covers 5 divisions or, at the .005, .05, .5 and 5 settings, 4, and this decides the
// percentage limit of the setting.
const Setting kSettings[] = {
    {"CH1 VOL:.002;CH2 VOL:.002;ATR LEV:.0085;MEN", "", "256"},
    {"CH1 VOL:.005;CH2 VOL:.005;ATR LEV:.017;MEN", " 20\\;V", "128"},
    {"CH1 VOL:.01;CH2 VOL:.01;ATR LEV:.0425;MEN", " 50\\;V", "64"},
    {"CH1 VOL:.02;CH2 VOL:.02;ATR LEV:.085;MEN", " 100\\;V", "32"},
    {"CH1 VOL:.05;CH2 VOL:.05;ATR LEV:.17;MEN", " 200\\;V", "32"},
    {"CH1 VOL:.1;CH2 VOL:.1;ATR LEV:.425;MEN", " 0.5V", "32"},
    {"CH1 VOL:.2;CH2 VOL:.2;ATR LEV:.85;MEN", " 1V", "32"},
    {"CH1 VOL:.5;CH2 VOL:.5;ATR LEV:1.7;MEN", " 2V", "32"},
    {"CH1 VOL:1;CH2 VOL:1;ATR LEV:4.25;MEN", " 5V", "32"},
    {"CH1 VOL:2;CH2 VOL:2;ATR LEV:8.5;MEN", " 10V", "32"},
    {"CH1 VOL:5;CH2 VOL:5;ATR LEV:17;MEN", " 20V", "32"},
};

// Two readings a setting, channel 1 first: on and just beyond the limits,
// the sign of the error, replies without a number, a silent instrument.
const char* const kReadings = R"(reply CURS?DISP:VAL 0.01
reply CURS?DISP:VAL 0.00995
reply CURS?DISP:VAL 0.0202
reply CURS?DISP:VAL 0.0199
reply CURS?DISP:VAL
reply CURS?DISP:VAL OVERRANGE
reply CURS?DISP:VAL 0.101
reply CURS?DISP:VAL 0.0965
silent CURS?DISP:VAL
reply CURS?DISP:VAL -0.2
reply CURS?DISP:VAL 1E+39
reply CURS?DISP:VAL 0.5
reply CURS?DISP:VAL 1.0
reply CURS?DISP:VAL   1.01V
reply CURS?DISP:VAL 2.03
reply CURS?DISP:VAL 1.95
reply CURS?DISP:VAL 4.86
reply CURS?DISP:VAL 5.14
reply CURS?DISP:VAL 9.7199
reply CURS?DISP:VAL 10.2801
reply CURS?DISP:VAL 19.4
reply CURS?DISP:VAL 20.6
)";

TEST(VerticalAccuracyCheck, StepsThroughTheElevenSettingsAndShowsEachErrorWithItsVerdict) {
  CheckoutRun run = RunCheckout(Scenario("model K935B\n" + std::string(kReadings)));
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_FALSE(run.CommandRejected());

  std::vector<std::string> expected = {
      "EVE?",  // the menu reads the VERT ACC press
      "MESS CLR,9:\"    *** VERTICAL ACCURACY CHECK ***\"",
      "MESS 9:\"DO YOU WANT A SELFCAL TO BE PERFORMED ?\"",
      kQuestionLabels,
      "EVE?",
      kConnect,
      "MESS 15:\"TO CH1 AND CH2\"",
      "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"",
      "ATR MODE:SGL,COU:HFR;HOR ASEC:5E-5",
      kPositions,
  };
  for (const Setting& s : kSettings) {
    expected.push_back("ACQ NUMAV:" + s.averages);
    expected.push_back(s.setup);
    // A changed amplitude needs the operator, hence the bell and the prompt. No wait is expected
    // here; the button is looked for during the two acquisitions that follow.
    if (!s.amplitude.empty()) {
      expected.push_back("BELL;MESS CLR;INTENSI REA:65");
      expected.push_back("MESS 9:\"          SET AC 740 TO" + s.amplitude + "\"");
      expected.push_back("MESS 1:\"   PRESS ANY BEZEL BUTTON TO EXIT TEST\"");
    }
    // The event query after each single acquisition is where a press to leave the test is noticed.
    // Averaging starts once both are done.
    for (const char* unit : {"RUN ACQ", "EVE?", "RUN ACQ", "EVE?", "ACQ MOD:AVG;CURS FUN:V.T;MEN"})
      expected.push_back(unit);
    for (const char* vmo : {"VMO CH1,CH2:OFF;RUN ACQ", "VMO CH2,CH1:OFF;RUN ACQ"}) {
      expected.push_back(vmo);
      expected.push_back("MESS 1:\"    TEST RUNNING WITH AVERAGE = " + s.averages + "\"");
      expected.push_back("MEN;CURS?DISP:VAL");
    }
    expected.push_back("CURS FUN:OFF;INTENSI REA:0;VMO CH2:OFF;ACQ MOD:NOR;MEN");
  }
  const std::string F = kFail;
  for (const std::string& line : std::vector<std::string>{
           "INTENSI REA:65",
           kOverallFail,
           "MESS 15:\"  \\v\\o\\l\\t\\?\\d\\i\\v   \\c\\h\\A           \\c\\h\\B\"",
           "MESS 14:\"    2\\;V      0.0% PASS    -0.5% PASS\"",
           "MESS 13:\"    5\\;V      1.0% PASS    -0.5% PASS\"",
           "MESS 12:\"    10\\;V  -100.0% " + F + "  -100.0% " + F + "\"",
           "MESS 11:\"    20\\;V     1.0% PASS    -3.5% " + F + "\"",
           "MESS 10:\"    50\\;V  -100.0% " + F + "  -200.0% " + F + "\"",
           "MESS 9:\"    100\\;  -100.0% " + F + "     0.0% PASS\"",
           "MESS 8:\"    200\\;     0.0% PASS     1.0% PASS\"",
           "MESS 7:\"    500\\;     1.5% PASS    -2.5% PASS\"",
           "MESS 6:\"    1\\$V     -2.8% PASS     2.8% PASS\"",
           "MESS 5:\"    2\\$V     -2.8% " + F + "     2.8% " + F + "\"",
           "MESS 4:\"    5\\$V     -3.0% PASS     3.0% PASS\"",
           "MESS 2:\"       LIMIT: +/-2.0% +/-0.04 DIV\"",
           "MESS 1:\"  PRESS ANY BEZEL BUTTON FOR MAIN MENU\"",
       })
    expected.push_back(line);
  EXPECT_THAT(run.WritesAfter("MESS 1:\"  LIN     ACC             THREE   ONE\"", 1, kMenuTitle),
              ElementsAreArray(expected));
}

TEST(VerticalAccuracyCheck, EveryReadingOnALimitPassesAndOneDigitBeyondFails) {
  // The low and high limit of each setting, channel 1 on the low one.
  const char* const limits[][2] = {{"0.00972", "0.01028"}, {"0.0194", "0.0206"}, {"0.0486", "0.0514"},
                                   {"0.0972", "0.1028"},   {"0.194", "0.206"},   {"0.486", "0.514"},
                                   {"0.972", "1.028"},     {"1.94", "2.06"},     {"4.86", "5.14"},
                                   {"9.72", "10.28"},      {"19.4", "20.6"}};
  for (bool beyond : {false, true}) {
    std::string readings;
    for (const auto& pair : limits) {
      // One unit in the seventh digit outside the limit.
      double low = std::stod(pair[0]), high = std::stod(pair[1]);
      // Taken from the high limit for both ends: 10.28 gives 1E-5, so the replies become 9.71999
      // and 10.28001. Seven digits in the format below are enough to keep that step.
      double unit = std::pow(10.0, std::floor(std::log10(high)) - 6);
      auto text = [](double value) {
        char t[40];
        std::snprintf(t, sizeof t, "%.7g", value);
        return std::string(t);
      };
      // On the limit the table's own text is sent, so no conversion to double and back can move
      // it.
      readings += "reply CURS?DISP:VAL " + (beyond ? text(low - unit) : pair[0]) + "\n";
      readings += "reply CURS?DISP:VAL " + (beyond ? text(high + unit) : pair[1]) + "\n";
    }
    CheckoutRun run = RunCheckout(Scenario(readings));
    ASSERT_EQ(run.status, 0) << run.errors;
    int passes = 0, fails = 0;
    for (const std::string& w : run.Writes()) {
      // The percent sign singles out the table rows and keeps the overall verdict out of the
      // count. The LIMIT line has one too but neither word, so it adds nothing. Eleven rows with
      // two channels make 22.
      if (w.rfind("MESS ", 0) == 0 && w.find('%') != std::string::npos) {
        for (std::size_t at = w.find("PASS"); at != std::string::npos; at = w.find("PASS", at + 1)) ++passes;
        for (std::size_t at = w.find(kFail); at != std::string::npos; at = w.find(kFail, at + 1)) ++fails;
      }
    }
    EXPECT_EQ(passes, beyond ? 0 : 22) << readings;
    EXPECT_EQ(fails, beyond ? 22 : 0) << readings;
  }
}

TEST(VerticalAccuracyCheck, SelfCalibrationQuestion) {
  const std::vector<std::string> kSelfCal = {"MESS CLR;MESS 9:\"          SELFCAL IN PROGRESS \"", "TESTT SELFC;EXE"};
  struct Case {
    std::string answer;
    std::vector<std::string> writes;
  };
  // Each press that is read costs one EVE?, and the question is not written again after a button
  // that does not answer it. That is why four presses give four queries and nothing else.
  const Case cases[] = {
      {"press 1\n", {"EVE?", kSelfCal[0], kSelfCal[1]}},
      {"press 2\n", {"EVE?"}},
      // Buttons 3 to 5 leave the question standing.
      {"press 3\npress 5\npress 4\npress 2\n", {"EVE?", "EVE?", "EVE?", "EVE?"}},
      {"press 4\npress 1\n", {"EVE?", "EVE?", kSelfCal[0], kSelfCal[1]}},
      // An event value of 0 goes on without a self calibration.
      {"event 449\n", {"EVE?"}},
  };
  for (const Case& c : cases) {
    CheckoutRun run = RunCheckout(Scenario("", c.answer));
    EXPECT_EQ(run.status, 0) << c.answer << run.errors;
    EXPECT_FALSE(run.CommandRejected());
    EXPECT_THAT(run.WritesAfter(kQuestionLabels, 1, kConnect), ElementsAreArray(c.writes)) << c.answer;
  }
}

TEST(VerticalAccuracyCheck, TheSelfCalibrationIsWaitedFor) {
  CheckoutRun run = RunCheckout(Scenario("", "press 1\n"));
  double started = 0, connect = 0;
  for (const auto& line : run.trace) {
    // Entries of other calls are left before `data` is looked up, because reading a missing key of
    // a const json object is undefined.
    if (line["call"] != "ibwrt") continue;
    if (line["data"] == "TESTT SELFC;EXE") started = line["t"].get<double>();
    if (line["data"] == kConnect) connect = line["t"].get<double>();
  }
  // The wait is measured on the trace's clock, from the command to the connection prompt. If
  // either write is absent its time stays 0 and the difference is not expected to come to 10.
  EXPECT_DOUBLE_EQ(connect - started, 10.0);
}

TEST(VerticalAccuracyCheck, ButtonsTwoToFiveDuringTheSingleAcquisitionsEndTheTest) {
  // The connection press comes at t; the first setting's menu ends at t +
  // 0.5 s, its two acquisitions at t + 1.5 s and t + 2.5 s.
  const std::vector<std::string> first = {"ACQ NUMAV:256", "CH1 VOL:.002;CH2 VOL:.002;ATR LEV:.0085;MEN", "RUN ACQ",
                                          "EVE?"};
  struct Case {
    std::string press;
    int acquisitions;
  };
  // A press 1 s after the connection falls in the first acquisition, from 0.5 to 1.5 s, and one
  // after 2 s in the second, from 1.5 to 2.5 s.
  const Case cases[] = {{"press 2 after 1", 1}, {"press 3 after 2", 2}, {"press 4 after 1", 1}, {"press 5 after 2", 2}};
  for (const Case& c : cases) {
    // There is no press for a result screen in this script: after the early end the two 5s go back
    // to page 1 and quit.
    CheckoutRun run = RunCheckout("press 4\npress 2\npress 2\npress 1\n" + c.press + "\npress 5\npress 5\n");
    EXPECT_EQ(run.status, 0) << c.press << run.errors;
    std::vector<std::string> expected = first;
    if (c.acquisitions == 2) expected.insert(expected.end(), {"RUN ACQ", "EVE?"});
    expected.push_back("ATR MOD:AUTO");
    // No result screen, no main-menu prompt: straight back to the menu.
    EXPECT_THAT(run.WritesAfter(kPositions, 1, kMenuTitle), ElementsAreArray(expected)) << c.press;
  }

  // Button 1 counts as the end of the acquisition.
  CheckoutRun run = RunCheckout("press 4\npress 2\npress 2\npress 1\npress 1 after 1\npress 1\npress 5\npress 5\n");
  EXPECT_EQ(run.status, 0) << run.errors;
  std::vector<std::string> writes = run.WritesAfter(kPositions, 1, kMenuTitle);
  // The length is checked before the first seven writes are copied, so a run cut short fails here
  // instead of reading past the end.
  ASSERT_GE(writes.size(), 7u);
  EXPECT_THAT(std::vector<std::string>(writes.begin(), writes.begin() + 7),
              ElementsAreArray({first[0], first[1], first[2], first[3], std::string("RUN ACQ"), std::string("EVE?"),
                                std::string("ACQ MOD:AVG;CURS FUN:V.T;MEN")}));
  EXPECT_THAT(writes, ::testing::Contains(kOverallPass));
}

TEST(VerticalAccuracyCheck, HealthyModelPassesOnEveryModelAndTheFaultFailsWithTheBell) {
  for (const std::string& model : kModels) {
    CheckoutRun healthy = RunCheckout(Scenario(""), {"--sim-model", model});
    EXPECT_EQ(healthy.status, 0) << model << healthy.errors;
    EXPECT_FALSE(healthy.CommandRejected()) << model;
    std::vector<std::string> writes = healthy.Writes();
    EXPECT_THAT(writes, ::testing::Contains(kOverallPass)) << model;
    EXPECT_THAT(writes, ::testing::Not(::testing::Contains(HasSubstr(kFail)))) << model;

    // The fault must not change the exit status: a failed measurement is a normal result of a run.
    CheckoutRun faulty = RunCheckout(Scenario(""), {"--sim-model", model, "--sim-fault", "vertical"});
    EXPECT_EQ(faulty.status, 0) << model << faulty.errors;
    EXPECT_THAT(faulty.Writes(), ::testing::Contains(kOverallFail)) << model;
    // Channel 1 at 10 mV/div reads high.
    EXPECT_THAT(faulty.Writes(),
                ::testing::Contains(::testing::StartsWith("MESS 12:\"    10\\;V     3.8% " + std::string(kFail))))
        << model;
  }
}

}  // namespace
