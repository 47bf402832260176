/*
 * Runs the whole checkout on the simulated bus from short scripts and compares what it writes to
 * the oscilloscope, command by command, with the expected dialogue. RunCheckout returns the
 * status, errors, transcript and trace of one run, and WritesAfter gives the writes that follow a
 * known one, so a test can skip the start-up. Model and language are read from globals of the
 * program, which hold the latest run's values and must be checked before the next run. Most
 * scripts end with button 5 on page 1, which quits.
 */
#include "app/checkout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "checkout/checkout_state.h"
#include "checkout_run.h"
#include "dialogue_texts.h"
#include "gpiblib/settings.h"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Each menu page is two writes, the upper label row first. Page 1 has two forms, POS and CCD,
// chosen by the model. Columns 4 and 5 name the pages that those buttons lead to, except that
// button 5 on page 1 is QUIT.
const std::string kPosUpper = "MESS 2:\"  ATTEN   POS     SAMPL   PAGE    QUIT\"";
const std::string kPosLower = "MESS 1:\"  COMP   EFFECT   SKEW    TWO\"";
const std::string kCcdUpper = "MESS 2:\"  ATTEN   CCD     SAMPL   PAGE    QUIT\"";
const std::string kCcdLower = "MESS 1:\"  COMP    CTE     SKEW    TWO\"";
const std::string kPage2Upper = "MESS 2:\"  CCD     VERT    CMRR    PAGE    PAGE\"";
const std::string kPage2Lower = "MESS 1:\"  LIN     ACC             THREE   ONE\"";
const std::string kPage3Upper = "MESS 2:\" BAND-   TIMING   CALI-   PAGE    PAGE\"";
const std::string kPage3Lower = "MESS 1:\" WIDTH            BRATOR  FOUR    TWO  \"";
const std::string kPage4Upper = "MESS 2:\"   A       B      EXT     PAGE    PAGE\"";
const std::string kPage4Lower = "MESS 1:\"  TRIG    TRIG   TRIGS    ONE     THREE\"";
const std::string kQuit1 = "INIT BOTH;VMO CH2;CH1 COU:GND,POS:+.5";
const std::string kQuit2 = "CH2 COU:GND,POS:-.5";

// Flattens the parts into one list, because ElementsAreArray wants one element for each write.
std::vector<std::string> Concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

TEST(Checkout, StartUpBindsTheOscilloscopeAndDrawsTheTitleAndLabels) {
  CheckoutRun run = RunCheckout("press 5\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.transcript, ::testing::HasSubstr("*** K9XX DSO CHECKOUT - VERSION 1.33 - DEC 99/QZ ***"));
  // The trace says what wrote it, then board, interface clear, the bus
  // scan and two bindings by identity.
  EXPECT_EQ(run.start["program"], "k9xx-checkout");
  EXPECT_EQ(run.start["bus"], "sim");
  EXPECT_EQ(run.start["t"], 0.0);
  EXPECT_THAT(run.start["version"].get<std::string>(), ::testing::MatchesRegex("[0-9]+\\.[0-9]+\\.[0-9]+.*"));
  // The seconds may begin with 6, so a leap second's :60 matches as well.
  EXPECT_THAT(run.start["utc"].get<std::string>(),
              ::testing::MatchesRegex("20[0-9][0-9]-[01][0-9]-[0-3][0-9]T[0-2][0-9]:[0-5][0-9]:[0-6][0-9]Z"));
  EXPECT_EQ(run.trace[0]["call"], "ibfind");
  EXPECT_EQ(run.trace[0]["arg"], "GPIB0");
  EXPECT_EQ(run.trace[1]["call"], "ibsic");
  EXPECT_EQ(checkout::ScopeDev, 3);
  EXPECT_EQ(checkout::ModelName, "K935B");
  EXPECT_EQ(checkout::ModelIndex, 5);
  EXPECT_THAT(
      run.WritesAfter("INIT GPI;PATH OFF;USE;BELL", 1),
      ElementsAreArray(Concat({{"EVE?", "ID?"}, kTitleScreen, {kPosUpper, kPosLower, "EVE?", kQuit1, kQuit2}})));
  // Nothing after the quit commands.
  EXPECT_EQ(run.trace.back()["data"], kQuit2);
}

TEST(Checkout, ModelFromTheIdentityReply) {
  // The name is what stands between the slash and the comma, or the end of the reply if there is
  // no comma; without a slash it is empty. The text before the slash does not matter. K93 gets
  // index 1 like K931, while K939 gets 0. Indexes 3 to 7 show the POS labels, 0 to 2 the CCD
  // labels.
  struct Case {
    const char* identity;
    const char* model;
    int index;
    bool pos_labels;
  } cases[] = {
      {"DSO/K933S,CF:91.1CT,FV:v2.1", "K933S", 3, true},
      {"DSO/K931B,CF:91.1CT", "K931B", 2, false},
      {"DSO/K931,X", "K931", 1, false},
      {"DSO/K962,X", "K962", 7, true},
      {"K962,X", "", 0, false},
      {"DSO/K939,X", "K939", 0, false},
      {"ABC/K93,X", "K93", 1, false},
      {"DSO/K937S", "K937S", 6, true},
      {"DSO/K935", "K935", 4, true},
  };
  for (const Case& c : cases) {
    CheckoutRun run = RunCheckout(std::string("identity ") + c.identity + "\npress 5\n");
    EXPECT_EQ(run.status, 0) << c.identity << run.errors;
    EXPECT_EQ(checkout::ModelName, c.model) << c.identity;
    EXPECT_EQ(checkout::ModelIndex, c.index) << c.identity;
    EXPECT_THAT(
        run.WritesAfter("MESS 5:\"     THEN MENU OFF AGAIN TO RETURN\""),
        ElementsAre(c.pos_labels ? kPosUpper : kCcdUpper, c.pos_labels ? kPosLower : kCcdLower, "EVE?", kQuit1, kQuit2))
        << c.identity;
  }
}

TEST(Checkout, SwedishFromTheCommandLineAnywhereInAnyCase) {
  for (const char* word : {"/sw", "/SW", "x/Swy"}) {
    CheckoutRun run = RunCheckout("press 5\n", {word});
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(gpiblib::Swedish, 1) << word;
  }
  // This follows runs that left Swedish at 1, so the zero also shows that the setting does not
  // carry over.
  RunCheckout("press 5\n", {"/s"});
  EXPECT_EQ(gpiblib::Swedish, 0);
}

TEST(Checkout, PagesTurnWithOnlyTheirLabels) {
  // Forward through all four pages with button 4, then back with button 5.
  CheckoutRun run = RunCheckout("press 4\npress 4\npress 4\npress 4\npress 5\npress 5\npress 5\npress 5\npress 5\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  // The fourth press of button 4 is back on page 1, so the first press of button 5 quits there and
  // the rest of the script stays unused: five event queries in all.
  EXPECT_THAT(run.WritesAfter(kPosLower, 1),
              ElementsAreArray(std::vector<std::string>{"EVE?", kPage2Upper, kPage2Lower, "EVE?", kPage3Upper,
                                                        kPage3Lower, "EVE?", kPage4Upper, kPage4Lower, "EVE?",
                                                        kPosUpper, kPosLower,  // button 4 on page 4: page 1
                                                        "EVE?", kQuit1, kQuit2}));
  // Three presses reach page 4, three lead back to page 1 and the seventh quits.
  CheckoutRun back = RunCheckout("press 4\npress 4\npress 4\npress 5\npress 5\npress 5\npress 5\n");
  EXPECT_THAT(back.WritesAfter(kPage4Lower, 1), ElementsAreArray(std::vector<std::string>{
                                                    "EVE?", kPage3Upper, kPage3Lower, "EVE?", kPage2Upper, kPage2Lower,
                                                    "EVE?", kPosUpper, kPosLower, "EVE?", kQuit1, kQuit2}));
}

TEST(Checkout, EventValueZeroDispatchesNothingAndRedrawsOnlyTheLabels) {
  // The event value is the reply's number less 449, so event 449 gives 0.
  CheckoutRun run = RunCheckout("event 449\npress 5\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.WritesAfter(kPosLower, 1), ElementsAre("EVE?", kPosUpper, kPosLower, "EVE?", kQuit1, kQuit2));
}

TEST(Checkout, MenuOffWaitsForTheReturnAndRedrawsTheTitle) {
  // MENU OFF leaves the menu; the next request (MENU OFF again) brings it back.
  CheckoutRun run = RunCheckout("event 700\nevent 700\npress 5\n");
  ASSERT_EQ(run.status, 0) << run.errors;
  EXPECT_THAT(run.WritesAfter(kPosLower, 1),
              ElementsAreArray(Concat({{"EVE?"}, kTitleScreen, {kPosUpper, kPosLower, "EVE?", kQuit1, kQuit2}})));
  // The return press is waited for without an event query.
  int eve_queries = 0;
  for (const auto& w : run.Writes()) eve_queries += w == "EVE?";
  EXPECT_EQ(eve_queries, 3);
}

TEST(Checkout, AReplyWithoutAnEventCodeMatchesNoButton) {
  // The start-up's own event query takes the first scripted reply; the
  // menu's event value -449 dispatches nothing but still redraws the title.
  CheckoutRun menu = RunCheckout("reply EVE? 450\nreply EVE? ABC\npress 2\npress 5\n");
  ASSERT_EQ(menu.status, 0) << menu.errors;
  EXPECT_THAT(menu.WritesAfter(kPosLower, 1),
              ElementsAreArray(Concat({{"EVE?"}, kTitleScreen, {kPosUpper, kPosLower, "EVE?", kQuit1, kQuit2}})));
}

TEST(Checkout, EndsAtTheEndOfTheScriptWithStatus3) {
  // The press turns to page 2, and nothing is left in the script to answer the wait for the next
  // button.
  CheckoutRun run = RunCheckout("press 4\n");
  EXPECT_EQ(run.status, 3);
  EXPECT_THAT(run.errors, ::testing::HasSubstr("service request"));
}

}  // namespace
