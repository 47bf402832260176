/*
 * Feeds command texts to the simulated oscilloscope and checks what comes back: replies, panel
 * settings, message lines, status bytes, events and timed operations. A small wrapper hands each
 * text to the scope with a time the test controls, then takes the reply, so no bus, bench or real
 * clock is involved. Most tests walk a table and build a new scope for each row, so no row depends
 * on what an earlier one left behind. Errors show up as a rejected unit plus a queued status byte,
 * while button presses and finished operations show up as an event code plus a status byte.
 */
#include "sim/oscilloscope.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using sim::Oscilloscope;
using sim::ScopeSettings;

// A conversation with the oscilloscope alone, at a virtual time of our own.
struct Scope {
  Oscilloscope scope;
  // Goes along with each Send and does not advance by itself. A test that checks when an operation
  // is due sets it before sending.
  double now = 0;

  // Explicit, so a plain string is not silently turned into a scope. The default model lets most
  // tests write just Scope.
  explicit Scope(const std::string& model = "K935B") : scope(model) {}
  // Sends a command text; gives the reply it produced, or "<none>".
  std::string Send(const std::string& text) {
    scope.Receive(text, now);
    return scope.Reply().value_or("<none>");
  }
  // Empties the status queue, oldest byte first. The loop ends because each serial poll removes
  // one byte and the request drops with the last, so a second call right after returns an empty
  // list.
  std::vector<int> Polls() {
    std::vector<int> bytes;
    while (scope.RequestingService()) bytes.push_back(scope.SerialPoll());
    return bytes;
  }
};

// A quoted message of forty character codes. The call binds tighter than the plus signs, so the
// first plus joins a literal to a std::string. It must stay above the message table, which uses it
// while the globals of this file are initialised in order.
const std::string kBlankLine = "\"" + [] {
  std::string codes;
  // Adds two characters, a backslash and the digit 0, not a NUL. Forty rounds give 80 characters,
  // or 82 with the quotes, that stand for 40 on the screen.
  for (int i = 0; i < 40; ++i) codes += "\\0";
  return codes;
}() + "\"";

// Every command text that the checkout sends, start-up and quit included.
const char* const kCheckoutCommands[] = {
    // start-up, menu and quit
    "INIT GPI;PATH OFF;USE;BELL",
    "EVE?",
    "ID?",
    "INIT PANEL;VMO CH1:OFF;ATR MOD:AUTO",
    "INIT BOTH;VMO CH2;CH1 COU:GND,POS:+.5",
    "CH2 COU:GND,POS:-.5",
    // attenuator
    "VMO CH1;HOR ASEC:1E-4;ATR LEV:-0.05;CH1 POS:2",
    "CH1 VOL:0.05",
    "CH1 VOL:0.1",
    "CH2 VOL:0.05",
    "CH2 VOL:0.1",
    "VMO CH1:OFF,CH2;CH2 POS:2",
    // bandwidth
    "MESS CLR;VMO CH1;CH1 FIF;CH2 FIF",
    "HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1",
    "DAT SOU:CH2",
    "MAX?",
    "MINI?",
    "HOR ASEC:5E-9;ACQ REP:OFF",
    "HOR ASEC:2E-9;ACQ REP:OFF",
    "MESS CLR;ACQ REP:ON",
    "RUN SAVE",
    "VMO CH1:OFF",
    "VMO CH2:OFF",
    "RUN ACQ",
    "VMO CH1:OFF;HOR ASEC:5E-6",
    "VMO CH2;ATR SOU:CH2",
    // calibrator
    "VMO CH1;HOR ASEC:.1E-3;ATR LEV:0.1;CH1 POS:-1",
    "MESS CLR;CURS FUN:V.T",
    "CURS TPOS:ONE:387,TPOS:TWO:637",
    "ACQ MOD:AVG,NUMAV:128",
    "CURS?DISP:VAL",
    "VMO CH1:OFF;CURS FUN:OFF",
    "VMO CH1;HOR ASEC:.5E-3;ATR LEV:0.2;CH1 POS:-2",
    "CURS TPOS:ONE:462,TPOS:TWO:562",
    "VMO CH1:OFF;CURS FUN:OFF;MESS CLR",
    // position effect and charge transfer
    "MESS CLR;CH1 VOL:.01,FIF,POS:2.5",
    "CH2 VOL:.01,FIF,POS:2.5;VMO CH1",
    "ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4",
    "HOR ASEC:5E-9;ACQ NUMAV:256",
    "MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC",
    "CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP",
    "CURS NEWR;HOR POS:615",
    "CURS TPOS:ONE:613",
    "CURS NEWR,TPOS:TWO:818",
    "CURS TPOS:ONE:562",
    "CURS NEWR,TPOS:TWO:716",
    "ACQ REP:OFF",
    "MESS CLR;CH1 POS:-3.9;ACQ REP",
    "MESS CLR;CH2 POS:-3.5;ACQ REP",
    "MESS CLR;CURS?DISP:VAL",
    "CURS FUN:OFF;VMO CH1:OFF;MESS CLR;ACQ REP:OFF",
    "CURS FUN:OFF;VMO CH2:OFF;MESS CLR;ACQ REP:OFF",
    "VMO CH2",
    // CCD linearity
    "HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN",
    "CURS FUN:V.T;CURS UNI:VOL:PERC",
    "VMO CH1,CH2:OFF",
    "VMO CH2,CH1:OFF",
    "CH1 POS:-1;ACQ NUMAV:128;RUN ACQ",
    "CH2 POS:-1;ACQ NUMAV:128;RUN ACQ",
    "CURS NEWR;ACQ NUMAV:64;MEN",
    "CH1 POS:-4.8",
    "CH1 POS:2.8",
    "CH2 POS:-4",
    "CH2 POS:2",
    "MEN;CURS?DISP:VAL",
    "VMO CH2:OFF;CURS FUN:OFF;MESS CLR",
    // common mode rejection
    "VMO CH1;CH1 FIF;CH2 FIF;ATR SOU:CH1;ACQ NUMAV:32,REP;HOR ASEC:10E-6",
    "START 256;STOP 768;DAT SOU:ADD",
    "VMO CH1:OFF,ADD",
    "CH1 VOL:.05,INV;CH2 VOL:.05,INV:OFF",
    "CH2 VOL:.05,INV;CH1 VOL:.05,INV:OFF",
    "HOR ASEC:50E-6;MESS CLR",
    "CH1?VAR",
    "CH2?VAR",
    "CH1 VAR: 50.5",
    "CH2 VAR: .5",
    "VMO ADD:OFF;HOR ASEC:20E-9",
    "VMO ADD;ACQ MODE:AVG;MESS CLR",
    "RUN SAVE;VMO ADD:OFF",
    "CH1 VAR:0;CH2 VAR:0;ACQ MODE:NORM;HOR ASEC:10E-6;RUN ACQ",
    // external triggers
    "MESS CLR;CH1 VOL:.2,FIF",
    "HOR ASEC:2E-6;ATR SOU:EXT1;VMO CH1",
    "ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2",
    "ATR LEV:-.6",
    "ATR LEV:-2.980232E-08",
    "ATR LEV:.6",
    "ATR SLO:MINUS",
    "ATR LEV:0,SLO:PLUS",
    "ATR COU:AC",
    "ATR COU:HFR",
    "ATR COU:LFR",
    // sample skew
    "VMO CH1;CH1 FIF;CH2 FIF;HOR ASEC:1E-5",
    "VMO CH2;CH1 POS:1.5;CH2 POS:-1.5 ;HOR ASEC:0.5E-6",
    "MESS CLR",
    // timing
    "CH1 VOL:5E-1,POS:-1.36,FIF;ATR MOD:NORM",
    "VMO CH1:OFF;ATR LEV:-.5;BTR LEV:-.5",
    "HOR POS:512,MOD:ASW;BTR POS:16;DLYT DELT:OFF",
    "HOR ASEC:1E-3,BSEC:1E-3;MESS CLR",
    "HOR ASEC:1E-8,BSEC:1E-8;MESS CLR",
    "MESS CLR;VMO CH1;ATR LEV:.5",
    "ACQ REP",
    "HOR MOD:BSW;BTR LEV:.5,MOD:TRI",
    "HOR BSEC:5E-6,POS:456;BTR POS:8,MODE:RUNS;DLYT DELT",
    ";DLYT DLY1:1E-3,DLY2:1.096E-2",
    ";DLYT DLY1:1E-6,DLY2:1.096E-5",
    // A and B triggers
    "CH1 VOL:.05,FIF;CH2 VOL:.05,FIF",
    "VMO CH1;HOR ASEC:2E-6",
    "VMO CH2;HOR ASEC:5E-6,BSEC:2E-6,MODE:BSW",
    "DLYT DLY1:10E-6;BTR MOD:TRI,SOU:CH2;ATR ABSE:B;MESS CLR",
    "ATR LEV:-.15",
    "ATR LEV:-5.000001E-02",
    "ATR LEV:-7.450581E-09",
    "ATR LEV:4.999999E-02",
    "BTR LEV:9.999999E-02",
    "BTR SLO:MINUS",
    "BTR LEV:0,SLO:PLUS",
    "BTR COU:AC",
    "BTR COU:HFR",
    "BTR COU:LFR",
    // vertical accuracy
    "TESTT SELFC;EXE",
    "ATR MODE:SGL,COU:HFR;HOR ASEC:5E-5",
    "CH1 POS:-2.5;CH2 POS:-2.5;MESS CLR",
    "ACQ NUMAV:256",
    "ACQ NUMAV:32",
    "CH1 VOL:.002;CH2 VOL:.002;ATR LEV:.0085;MEN",
    "CH1 VOL:.05;CH2 VOL:.05;ATR LEV:.17;MEN",
    "CH1 VOL:5;CH2 VOL:5;ATR LEV:17;MEN",
    "BELL;MESS CLR;INTENSI REA:65",
    "ATR MOD:AUTO",
    "ACQ MOD:AVG;CURS FUN:V.T;MEN",
    "VMO CH1,CH2:OFF;RUN ACQ",
    "VMO CH2,CH1:OFF;RUN ACQ",
    "CURS FUN:OFF;INTENSI REA:0;VMO CH2:OFF;ACQ MOD:NOR;MEN",
    "INTENSI REA:65",
};

// Message commands in every form the checkout uses, with its character codes.
const std::string kCheckoutMessages[] = {
    "MESS CLR,9:\"    *** ATTENUATOR CHECK/ADJUST ***\"",
    "MESS CLR,15:" + kBlankLine,
    "MESS 9:" + kBlankLine,
    "MESS 1:\"    PRESS ANY BEZEL BUTTON WHEN READY\"",
    "MESS 2:\"  ATTEN   POS     SAMPL   PAGE    QUIT\"",
    "MESS 15:\"THRU A 50\\J X5 ATT+TERM+15\\>F NORMALIZER\"",
    "MESS CLR,16:\"CONNECT AC 740, HI AMP, 1 \\4H\\&, TO CH1\"",
    "MESS CLR,1:\"     PRESS ANY BEZEL BUTTON FOR CH2\"",
    "MESS CLR,12:\"            \\b\\a\\n\\d\\w\\i\\d\\t\\h           \\f\\a\\i\\l\";BELL",
    "MESS 10:\"            \\l\\i\\m\\i\\t\\    \\m\\e\\a\\s\\u\\r\\e\\d\"",
    "MESS 16:\"         PLEASE WAIT \\M\\M         \\M\"",
    "MESS 2:\"   \\0\\0\\0\\0\\c\\h\\A\\0\\0\\0\\0             \\0\\0\\0\\0\\c\\h\\B\\0\\0\\0\\0\"",
    "MESS 1:\"    \\_       \\^   CONTINUE    \\_       \\^\"",
    "MESS CLR;MESS 9:\"          SELFCAL IN PROGRESS \"",
    "MESS 9:\"DO YOU WANT A SELFCAL TO BE PERFORMED ?\"",
    "MESS 14:\"    2\\;V     -0.5% PASS     0.3% PASS\"",
    "MESS 4:\"    5\\$V      4.3% \\f\\a\\i\\l    0.3% PASS\"",
    "BELL;MESS CLR,9:\"   THIS TEST NOT APPLICABLE TO K935B\"",
};

// SetIdentity replaces the whole answer to ID?, even with a text that has no comma to split at.
// The model given at construction is kept apart and does not follow it.
TEST(Oscilloscope, IdentityNamesTheModel) {
  Scope s("K931");
  EXPECT_EQ(s.Send("ID?"), "DSO/K931,CF:91.1CT,FV:v2.1\n");
  EXPECT_EQ(Scope().Send("ID?"), "DSO/K935B,CF:91.1CT,FV:v2.1\n");
  s.scope.SetIdentity("TEK/2430A no comma");
  EXPECT_EQ(s.Send("ID?"), "TEK/2430A no comma\n");
  EXPECT_EQ(s.scope.Model(), "K931");
}

// Each text goes to a scope in its starting state, so it has to be accepted without the texts that
// come before it in a real run. The text is printed on failure to show which entry broke.
TEST(Oscilloscope, AcceptsEveryCommandTheCheckoutSends) {
  for (const char* text : kCheckoutCommands) {
    Scope s;
    s.Send(text);
    EXPECT_TRUE(s.scope.Rejected().empty()) << text;
    // Some of these texts, such as "TESTT SELFC;EXE", start an operation. That must not ask for
    // service yet; only its completion does.
    EXPECT_FALSE(s.scope.RequestingService()) << text;
  }
  for (const std::string& text : kCheckoutMessages) {
    Scope s;
    // A message holds no query unit, so a reply here would mean that its quoted text had been
    // taken for one.
    EXPECT_EQ(s.Send(text), "<none>") << text;
    EXPECT_TRUE(s.scope.Rejected().empty()) << text;
    EXPECT_FALSE(s.scope.RequestingService()) << text;
  }
}

TEST(Oscilloscope, CommandsSetThePanel) {
  struct Case {
    const char* text;
    // The checks are lambdas with an auto& parameter. Called through this type they receive the
    // settings as const, so a check cannot change the panel.
    std::function<bool(const ScopeSettings&)> holds;
  };
  // Short keywords may be stored in a longer form: BSW reads back as "BSWEEP", HFR as "HFREJ" and
  // RUNS as "RUNSAFTER", while SGL and AVG stay as they are. In the selected field 1 and 2 are the
  // channels, 3 is ADD and 0 is none. A VAR of 120 is held at 100. Numbers are compared exactly,
  // so the parser must give the same double as the C++ literal.
  const Case cases[] = {
      {"MESS CLR;CH1 VOL:.01,FIF,POS:2.5",
       [](auto& s) {
         return s.channel[1].volts_per_div == .01 && s.channel[1].fifty_ohm && s.channel[1].position == 2.5;
       }},
      {"CH2 VOL:.05,INV;CH1 VOL:.05,INV:OFF", [](auto& s) { return s.channel[2].inverted && !s.channel[1].inverted; }},
      {"INIT BOTH;VMO CH2;CH1 COU:GND,POS:+.5",
       [](auto& s) { return s.channel[1].coupling == "GND" && s.channel[1].position == .5 && s.channel[2].on; }},
      {"VMO CH1,CH2:OFF", [](auto& s) { return s.channel[1].on && !s.channel[2].on && s.selected == 1; }},
      {"VMO CH2,CH1:OFF", [](auto& s) { return s.channel[2].on && !s.channel[1].on && s.selected == 2; }},
      {"VMO CH1:OFF,ADD", [](auto& s) { return !s.channel[1].on && s.add_on && s.selected == 3; }},
      {"INIT PANEL;VMO CH1:OFF", [](auto& s) { return s.selected == 0; }},
      {"HOR ASE:.5E-4", [](auto& s) { return s.a_seconds_per_div == .5E-4; }},
      {"HOR ASEC:5E-6,BSEC:2E-6,MODE:BSW",
       [](auto& s) { return s.b_seconds_per_div == 2E-6 && s.horizontal_mode == "BSWEEP"; }},
      {"ATR LEV:0,COU:DC,SLO:PLUS,SOU:EXT2", [](auto& s) { return s.a_trigger.source == "EXT2"; }},
      {"ATR MODE:SGL,COU:HFR", [](auto& s) { return s.a_trigger.mode == "SGL" && s.a_trigger.coupling == "HFREJ"; }},
      {"BTR POS:8,MODE:RUNS", [](auto& s) { return s.b_trigger.position == 8 && s.b_trigger.mode == "RUNSAFTER"; }},
      {"ATR ABSE:B", [](auto& s) { return s.trigger_select == "B"; }},
      {"ACQ MOD:AVG,NUMAV:128", [](auto& s) { return s.acquisition_mode == "AVG" && s.averages == 128; }},
      {"ACQ NUMAV:32,REP", [](auto& s) { return s.averages == 32 && s.repetitive; }},
      {"START 256;STOP 768;DAT SOU:ADD",
       [](auto& s) { return s.record_start == 256 && s.record_stop == 768 && s.data_source == "ADD"; }},
      {"CURS FUN:V.T,UNI:VOL:PERC", [](auto& s) { return s.cursor_function == "V.T" && s.cursor_percent; }},
      {"CURS TPOS:ONE:462,TPOS:TWO:562",
       [](auto& s) {
         // ONE is element 0 and TWO is element 1.
         return s.cursor_time == std::array<int, 2>{462, 562};
       }},
      {";DLYT DLY1:1E-3,DLY2:1.096E-2", [](auto& s) { return s.delay1 == 1E-3 && s.delay2 == 1.096E-2; }},
      {"INTENSI REA:65", [](auto& s) { return s.readout_intensity == 65; }},
      {"INIT GPI;PATH OFF;USE", [](auto& s) { return !s.path && s.user_requests; }},
      {"CH1 VAR: 50.5;CH2 VAR:120",
       [](auto& s) { return s.channel[1].variable == 50.5 && s.channel[2].variable == 100; }},
  };
  for (const Case& c : cases) {
    Scope s;
    s.Send(c.text);
    EXPECT_TRUE(c.holds(s.scope.Settings())) << c.text;
  }
}

TEST(Oscilloscope, VariableGainIsReadBack) {
  Scope s;
  EXPECT_EQ(s.Send("CH1?VAR"), "0\n");
  s.Send("CH1 VAR: 50.5");
  s.Send("CH2 VAR:-3");  // the knob stops at its ends
  EXPECT_EQ(s.Send("CH1?VAR"), "50.5\n");
  EXPECT_EQ(s.Send("CH2?VAR"), "0\n");
  s.Send("CH2 VAR:100");
  EXPECT_EQ(s.Send("CH2?VAR"), "100\n");
  s.Send("CH1 VAR:0;CH2 VAR:0");
  // Two queries in one text give one reply: the answers in order, joined by a semicolon, with a
  // single newline at the end.
  EXPECT_EQ(s.Send("CH1?VAR;CH2?VAR"), "0;0\n");
}

// Covers unknown headers and keywords, missing or surplus arguments, bad numbers, values out of
// range and broken quoting. Message lines run from 1 to 16, so 0 and 17 are both refused. Unlike
// VAR, which is held at its limits, INTENSI REA:101 is an error.
TEST(Oscilloscope, RejectsWhatARealInstrumentWould) {
  const char* const rejected[] = {
      "FOO 1",         "CH3 VOL:1",     "CH1 VOL:abc",
      "CH1 VOL:-1",    "CH1 VOL",       "CH1 XYZ:1",
      "CH1",           "ATR MOD:XYZ",   "ATR ABSE:C",
      "BTR ABSE:B",    "MESS 17:\"x\"", "MESS 0:\"x\"",
      "MESS 9:x",      "MESS 9:\"x",    "MESS 9:\"x\"y",
      "MESS CLRX",     "MESS",          "BELL 2",
      "MEN 1",         "RUN",           "RUN FAST",
      "INIT ALL",      "ACQ NUMAV:2.5", "CURS TPOS:THREE:1",
      "CURS UNI:PERC", "START 2000",    "PATH",
      "TESTT FAST",    "MAX?X",         "CURS?",
      "CURS?DISP",     "FOO?",          "CH?VAR",
      "CH1?VOL",       "EVE?X",         "BELL?",
      "VMO CH3",       "HOR ASEC:0",    "INTENSI REA:101",
      "DAT SOU:CH3",
  };
  for (const char* text : rejected) {
    Scope s;
    // Moves the panel and the message area away from their starting state. Otherwise a rejected
    // text that reset everything would go unnoticed.
    s.Send("CH1 VOL:.5;ATR MOD:SGL;MESS 9:\"KEEP\"");
    // This must be a copy. A reference to the live settings would be compared with itself and
    // would match whatever happened.
    ScopeSettings before = s.scope.Settings();
    EXPECT_EQ(s.Send(text), "<none>") << text;
    EXPECT_TRUE(s.scope.RequestingService()) << text;
    // Exactly one byte, 97, is queued for a rejected unit. Events queue 96, so a poll can tell the
    // two apart.
    EXPECT_EQ(s.Polls(), std::vector<int>{97}) << text;
    EXPECT_EQ(s.scope.Settings(), before) << text;
    EXPECT_EQ(s.scope.MessageLines()[9], "KEEP") << text;
    // Matters for "BELL 2": the surplus argument must stop the bell from ringing at all.
    EXPECT_EQ(s.scope.BellCount(), 0) << text;
    // ASSERT rather than EXPECT, because the next check reads element 0 and must not run on an
    // empty list.
    ASSERT_EQ(s.scope.Rejected().size(), 1u) << text;
    EXPECT_EQ(s.scope.Rejected()[0], text);
  }
}

// Units are split at semicolons and stand or fall one by one. Of the five here the second and
// third fail, and the other three still act in order.
TEST(Oscilloscope, ARejectedUnitLeavesTheOthersOfItsText) {
  Scope s;
  // The rejected FOO? adds nothing to the reply, not even a separator, so the answer to ID? stands
  // alone.
  EXPECT_EQ(s.Send("BELL;CH1 VOL:.2,XYZ;FOO?;CH2 VOL:.2;ID?"), "DSO/K935B,CF:91.1CT,FV:v2.1\n");
  EXPECT_EQ(s.scope.BellCount(), 1);
  // VOL:.2 is valid and comes before the unknown XYZ, yet it has no effect. 0.1 is the value the
  // channel started with.
  EXPECT_EQ(s.scope.Settings().channel[1].volts_per_div, 0.1);  // none of the unit's arguments
  EXPECT_EQ(s.scope.Settings().channel[2].volts_per_div, 0.2);
  // One byte for each rejected unit, not one for the whole text. The outer parentheses keep the
  // comma in the braces from splitting the macro's arguments.
  EXPECT_EQ(s.Polls(), (std::vector<int>{97, 97}));
}

// Case does not matter either: these texts are in lower case and "numavg" sets the same field as
// NUMAV.
TEST(Oscilloscope, HeadersAndKeywordsMayBeShortenedOrSpelledOut) {
  Scope s;
  s.Send("acquisition mode:avg,numavg:64;horizontal asec:2e-6;atrigger mod:sgl");
  EXPECT_TRUE(s.scope.Rejected().empty());
  EXPECT_EQ(s.scope.Settings().averages, 64);
  EXPECT_EQ(s.scope.Settings().a_seconds_per_div, 2e-6);
  // The spelled-out queries are answered in the order asked. The last one is 0 because no event
  // has happened.
  EXPECT_EQ(s.Send("MINIMUM?;MAXIMUM?;event?"), "-74;76;0\n");
}

// MESS with a line number replaces that line and leaves the others alone. With CLR in front, all
// lines are emptied before the new one is written.
TEST(Oscilloscope, MessageAreaForms) {
  Scope s;
  s.Send("MESS 16:\"CONNECT AC 740, 200\\;V STANDARD AMPLITUDE\"");
  s.Send("MESS 15:\"TO CH1\";MESS 1:\"\"");
  // Character codes are stored as they were sent, backslash included. Turning them into glyphs is
  // left to whoever displays the line.
  EXPECT_EQ(s.scope.MessageLines()[16], "CONNECT AC 740, 200\\;V STANDARD AMPLITUDE");
  EXPECT_EQ(s.scope.MessageLines()[15], "TO CH1");

  // Semicolon, question mark and comma normally divide or mark units. Inside quotes they are plain
  // text, so this must stay a single unit with no query.
  s.Send("MESS CLR,9:\"   *** TITLE; WITH ? AND , ***\"");
  // Holds a copy, so the three checks below look at the same moment.
  auto lines = s.scope.MessageLines();
  EXPECT_EQ(lines[9], "   *** TITLE; WITH ? AND , ***");
  EXPECT_EQ(lines[16], "");
  EXPECT_EQ(lines[15], "");

  s.Send("MESS 2:\"  ATTEN   CCD     SAMPL   PAGE    QUIT\";MESS 1:\"  COMP    CTE     SKEW    TWO\"");
  EXPECT_EQ(s.scope.UpperLabels(), "  ATTEN   CCD     SAMPL   PAGE    QUIT");
  EXPECT_EQ(s.scope.LowerLabels(), "  COMP    CTE     SKEW    TWO");

  s.Send("VMO CH1:OFF;CURS FUN:OFF;MESS CLR");
  // Walks every entry, including index 0, which no MESS command can write.
  for (const std::string& line : s.scope.MessageLines()) EXPECT_EQ(line, "");

  s.Send("BELL;MESS CLR,16:\"A\";BELL");
  EXPECT_EQ(s.scope.BellCount(), 2);
  EXPECT_FALSE(s.scope.RequestingService());
}

// The cases fit five fields of eight characters, trimmed of blanks. A code such as \_ takes two
// characters in the string but one column.
TEST(Oscilloscope, BezelFieldsCountACharacterCodeAsOneCharacter) {
  using Fields = std::array<std::string, 5>;
  EXPECT_EQ(sim::BezelFields(" BAND-   TIMING   CALI-   PAGE    PAGE"),
            (Fields{"BAND-", "TIMING", "CALI-", "PAGE", "PAGE"}));
  // A blank field stays in its place as an empty string. If it were dropped, the later labels
  // would move to the wrong buttons.
  EXPECT_EQ(sim::BezelFields(" WIDTH            BRATOR  FOUR    TWO  "),
            (Fields{"WIDTH", "", "BRATOR", "FOUR", "TWO"}));
  // With codes counted as one, CONTINUE fills columns 16 to 23, exactly the third field. Counted
  // as two they would push it to 18 to 25 and cut it into "CONTIN" and "UE".
  EXPECT_EQ(sim::BezelFields("    \\_       \\^   CONTINUE    \\_       \\^"),
            (Fields{"\\_", "\\^", "CONTINUE", "\\_", "\\^"}));
  // A text that ends early leaves the remaining fields empty.
  EXPECT_EQ(sim::BezelFields("  YES      NO"), (Fields{"YES", "NO", "", "", ""}));
}

// The register holds a single event code, while the status bytes are queued. A press of button n
// gives 449 + n, so button 3 gives 452.
TEST(Oscilloscope, EventRegisterKeepsTheNewestEventUntilRead) {
  Scope s;
  EXPECT_EQ(s.Send("EVE?"), "0\n");
  s.scope.Press(3);
  EXPECT_TRUE(s.scope.RequestingService());
  EXPECT_EQ(s.scope.EventRegister(), 452);
  s.scope.MenuOff();
  // The 700 from MenuOff has overwritten the unread 452. Reading clears the register but leaves
  // the status queue alone, so both bytes are still there below.
  EXPECT_EQ(s.Send("EVE?"), "700\n");
  EXPECT_EQ(s.Send("EVE?"), "0\n");
  // Each event queued its own status byte; a poll of an empty queue gives 0.
  EXPECT_EQ(s.scope.SerialPoll(), 96);
  EXPECT_EQ(s.scope.SerialPoll(), 96);
  EXPECT_EQ(s.scope.SerialPoll(), 0);
  EXPECT_FALSE(s.scope.RequestingService());
}

// The question is answered from the text alone, without sending it. A quoted EVE? does not count,
// and neither does EVE without its question mark.
TEST(Oscilloscope, AsksForEventOnlyWithAnEventQueryUnit) {
  Oscilloscope scope;
  EXPECT_TRUE(scope.AsksForEvent("EVE?"));
  EXPECT_TRUE(scope.AsksForEvent("MESS CLR;EVE?"));
  EXPECT_TRUE(scope.AsksForEvent("event?"));
  EXPECT_FALSE(scope.AsksForEvent("MESS 9:\"EVE?\""));
  EXPECT_FALSE(scope.AsksForEvent("ID?"));
  EXPECT_FALSE(scope.AsksForEvent("EVE"));
}

// Starting an operation records its name and due time and makes no request. Completion queues the
// status byte 96 and sets event 402, the same for all three kinds, so the event does not tell
// which one finished.
TEST(Oscilloscope, OperationsAndTheirDurations) {
  struct Case {
    std::vector<std::string> texts;  // the last one starts the operation, at time 100
    std::string what;
    double seconds;
  };
  const Case cases[] = {
      {{"ATR MOD:SGL", "RUN ACQ"}, "RUN ACQ", 1},
      {{"ATR MODE:SGL,COU:HFR;HOR ASEC:5E-5", "VMO CH1,CH2:OFF;RUN ACQ"}, "RUN ACQ", 1},
      {{"HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN"}, "MEN", 0.5},
      {{"CURS NEWR;ACQ NUMAV:64;MEN"}, "MEN", 0.5},
      {{"CH1 VOL:.002;CH2 VOL:.002;ATR LEV:.0085;MEN"}, "MEN", 0.5},
      {{"TESTT SELFC;EXE"}, "EXE", 10},
      {{"ATR MOD:SGL", "RUN ACQ;MEN"}, "MEN", 0.5},  // a newer one replaces it
  };
  for (const Case& c : cases) {
    Scope s;
    // A start other than 0 shows that the due time is absolute and not just a duration.
    s.now = 100;
    for (const std::string& text : c.texts) s.Send(text);
    EXPECT_EQ(s.scope.PendingOperation(), c.what) << c.texts.back();
    // Exact comparison works because 0.5, 1 and 10 seconds added to 100 have no rounding error in
    // a double.
    EXPECT_EQ(s.scope.OperationDue(), 100 + c.seconds) << c.texts.back();
    EXPECT_FALSE(s.scope.RequestingService());
    // The test completes the operation itself, since no clock runs here. The due time only says
    // when a caller would do it.
    s.scope.CompleteOperation();
    EXPECT_EQ(s.scope.OperationDue(), std::nullopt);
    EXPECT_EQ(s.Polls(), std::vector<int>{96});
    EXPECT_EQ(s.Send("EVE?"), "402\n");
  }
}

// RUN ACQ starts an operation only while the A trigger is in single sequence, and a later mode or
// an INIT ends that. MEN starts one only as the last unit of its text, so a query after it
// prevents that.
TEST(Oscilloscope, RunAcqWaitsForSingleSequenceAndMenuMustEndTheText) {
  struct Case {
    std::vector<std::string> texts;
    bool operation;
  };
  const Case cases[] = {
      {{"RUN ACQ"}, false},  // the trigger is not in single sequence
      {{"ATR MOD:SGL", "ATR MOD:AUTO", "RUN ACQ"}, false},
      {{"ATR MODE:SGL", "ATR MODE:NORM", "RUN ACQ"}, false},
      {{"ATR MOD:SGL", "INIT PANEL", "RUN ACQ"}, false},
      {{"ATR MOD:SGL", "INIT GPI", "RUN ACQ"}, false},
      {{"ATR MOD:SGL", "ATR LEV:.5,COU:AC", "RUN ACQ"}, true},  // no mode given: it stays
      {{"ATR MOD:SGL", "ATR MOD:XYZ", "RUN ACQ"}, true},        // rejected: nothing changes
      {{"MEN;CURS?DISP:VAL"}, false},
      {{"MEN 1"}, false},
      {{"RUN SAVE"}, false},
  };
  for (const Case& c : cases) {
    Scope s;
    for (const std::string& text : c.texts) s.Send(text);
    // Prints the second text of a row, or the first when there is only one: 1 % 3 is 1, but 1 % 1
    // is 0. A fixed index 1 would read past the end of the short rows.
    EXPECT_EQ(s.scope.OperationDue().has_value(), c.operation) << c.texts[1 % c.texts.size()];
  }
  // The single-sequence mode stays until it is left: each RUN ACQ starts one.
  Scope s;
  // Units take effect in order, so the mode set by the first unit already counts for RUN ACQ in
  // the same text.
  s.Send("ATR MOD:SGL;RUN ACQ");
  s.scope.CompleteOperation();
  s.now = 5;
  s.Send("RUN ACQ");
  // One second after the new start at 5. The earlier operation started at 0, so a leftover due
  // time would be 1.
  EXPECT_EQ(s.scope.OperationDue(), 6);
}

// After the press only its own event may remain. If the operation stayed pending, its 402 would
// later overwrite the button code.
TEST(Oscilloscope, AnOperatorEventCancelsThePendingOperation) {
  Scope s;
  s.Send("ATR MOD:SGL;RUN ACQ");
  s.scope.Press(2);
  EXPECT_EQ(s.scope.OperationDue(), std::nullopt);
  EXPECT_EQ(s.Polls(), std::vector<int>{96});
  EXPECT_EQ(s.Send("EVE?"), "451\n");
  // Completing with nothing pending must do nothing: no status byte and no event 402.
  s.scope.CompleteOperation();  // nothing left to complete
  EXPECT_FALSE(s.scope.RequestingService());
  EXPECT_EQ(s.Send("EVE?"), "0\n");
}

// The press comes before the operation starts, so it cancels nothing. Its code is still lost,
// because the register keeps the newest event wherever it comes from.
TEST(Oscilloscope, ACompletedOperationReplacesAnUnreadEvent) {
  Scope s;
  s.scope.Press(1);
  s.Send("TESTT SELFC;EXE");
  s.scope.CompleteOperation();
  EXPECT_EQ(s.Send("EVE?"), "402\n");
}

// Scripted answers are queued per query unit and used up one at a time, also when the unit is part
// of a longer text. Once they run out the scope answers for itself.
TEST(Oscilloscope, ScriptedRepliesGoFirstInOrder) {
  Scope s;
  s.scope.QueueReply("CURS?DISP:VAL", "0.1");
  // No value means silence, while the empty string on the next line still sends a bare newline.
  s.scope.QueueReply("CURS?DISP:VAL", std::nullopt);
  s.scope.QueueReply("CURS?DISP:VAL", "");
  s.scope.QueueReply("EVE?", "452");
  // FOO? is rejected elsewhere as unknown. A script makes it a valid query, so the check for
  // rejected units below must find none.
  s.scope.QueueReply("FOO?", "7");
  s.Send("VMO CH1;CURS FUN:V.T");
  EXPECT_EQ(s.Send("CURS?DISP:VAL"), "0.1\n");
  EXPECT_EQ(s.Send("MESS CLR;CURS?DISP:VAL"), "<none>");  // silent: the read will time out
  EXPECT_EQ(s.Send("MEN;CURS?DISP:VAL"), "\n");
  EXPECT_NE(s.Send("CURS?DISP:VAL"), "\n");  // the model again
  EXPECT_EQ(s.Send("FOO?"), "7\n");
  EXPECT_TRUE(s.scope.Rejected().empty());

  // A scripted event leaves the register as it is.
  s.scope.Press(5);
  EXPECT_EQ(s.Send("EVE?"), "452\n");
  // The press of button 5 is still stored although EVE? has just been answered from the script.
  // The next read, with no script left, returns it and clears it.
  EXPECT_EQ(s.scope.EventRegister(), 454);
  EXPECT_EQ(s.Send("EVE?"), "454\n");
}

// Calls Receive directly, since Send would take the reply at once. Even a text without a query
// drops the old answer, so a late read cannot pick up a stale one.
TEST(Oscilloscope, ANewMessageDiscardsAnUnreadReply) {
  Scope s;
  s.scope.Receive("ID?", 0);
  s.scope.Receive("BELL", 0);
  EXPECT_EQ(s.scope.Reply(), std::nullopt);
}

}  // namespace
