// The measured checks as the checkout runs them, against the simulated
// oscilloscope of every model, healthy and with each fault: the commands
// they send, the replies they read, and their arithmetic and limits.
#include "sim/measurement_model.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "dialogue_texts.h"
#include "sim/oscilloscope.h"
#include "sim/scope_units.h"

namespace {

// The outcome of one check. The order of the values matters, because the tests pick them by index:
// channel 1 comes before channel 2 in each check that measures both.
struct Check {
  bool fail = false;
  std::vector<double> values;  // what the check shows, in its own unit
};

// The operator and the checkout at the oscilloscope.
class Checkout {
 public:
  // An empty fault means a healthy instrument. The index, not the name, decides which time base,
  // limits and positions the checks use.
  Checkout(const std::string& model, const std::string& fault) : scope_(model), index_(sim::ModelIndexOf(model)) {
    if (!fault.empty()) scope_.AddFault(fault);
  }

  // Sends commands that need no answer. ASSERT leaves this function alone, so after a rejected
  // command the test is marked as failed but the check goes on.
  void Send(const std::string& text) {
    scope_.Receive(text, now_);
    ASSERT_TRUE(scope_.Rejected().empty()) << text;
  }
  // Sends a query and reads its reply as a number. A missing or unreadable reply is reported and
  // counts as 0; EXPECT is used because ASSERT cannot stand in a function that returns a value.
  double Ask(const std::string& text) {
    scope_.Receive(text, now_);
    std::optional<std::string> reply = scope_.Reply();
    EXPECT_TRUE(reply && !reply->empty() && reply->back() == '\n') << text;
    std::optional<double> number = sim::DecimalNumber(sim::Trim(reply.value_or("")));
    EXPECT_TRUE(number) << text << " -> " << reply.value_or("<none>");
    return number.value_or(0);
  }
  // WaitBezel: the pending operation ends the wait, or else the operator presses.
  void WaitBezel(int button = 1) {
    // Old status bytes are polled away first, so that the request asserted at the end is a new
    // one.
    while (scope_.SerialPoll() != 0) {
    }
    if (std::optional<double> due = scope_.OperationDue()) {
      // This is the only place where time moves: the clock jumps straight to the end of the
      // operation.
      now_ = *due;
      scope_.CompleteOperation();
    } else {
      scope_.Press(button);
    }
    ASSERT_TRUE(scope_.RequestingService());
  }
  // Turns an event code into a button number: 450 gives 1. A completed operation, event 402, gives
  // -47 and so cannot be taken for a button. Asking also clears the event.
  int ReadEvent() { return static_cast<int>(std::lround(Ask("EVE?") - 449)); }
  // The title screen of the menu, drawn before every procedure.
  void Menu() { Send("INIT PANEL;VMO CH1:OFF;ATR MOD:AUTO"); }

  Check Bandwidth();
  Check Calibrator();
  Check PositionEffect();
  Check CcdLinearity();
  Check CommonMode(const std::vector<int>& adjustment = {3});
  Check VerticalAccuracy(bool self_calibration);

  sim::Oscilloscope& Scope() { return scope_; }
  int Index() const { return index_; }

 private:
  sim::Oscilloscope scope_;
  int index_;
  double now_ = 0;
};

std::string Digit(int ch) { return std::to_string(ch); }

// Compares each channel's amplitude on a fast time base with its own amplitude at 5 us, and gives
// two values per channel: the reference in mV and the ratio.
Check Checkout::Bandwidth() {
  Check check;
  const std::string time_base = index_ < 3 ? "5" : "2";
  Send("MESS CLR;VMO CH1;CH1 FIF;CH2 FIF");
  Send("HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1");
  for (int ch = 1; ch <= 2; ++ch) {
    WaitBezel();
    Send("DAT SOU:CH" + Digit(ch));
    // MAX? is asked in a statement of its own because C++ does not fix which side of a minus is
    // evaluated first.
    double maximum = Ask("MAX?");
    // One step of the digitizer counts 4 mV here, so the 600 mV signal is 150 steps high.
    float reference = static_cast<float>((maximum - Ask("MINI?")) * 4.0);
    Send("HOR ASEC:" + time_base + "E-9;ACQ REP:OFF");
    WaitBezel();
    Send("MESS CLR;ACQ REP:ON");
    Send("RUN SAVE");
    maximum = Ask("MAX?");
    float amplitude = static_cast<float>((maximum - Ask("MINI?")) * 4.0);
    // Against a reference of 600 mV the amplitude must reach 420 mV.
    if (amplitude / reference < 0.7f) check.fail = true;
    check.values.push_back(reference);
    check.values.push_back(amplitude / reference);
    Send("VMO CH" + Digit(ch) + ":OFF");
    Send("RUN ACQ");
    if (ch == 1) {
      // Channel 2 needs its own reference, so the time base goes back to 5 us before its signal is
      // awaited.
      Send("VMO CH1:OFF;HOR ASEC:5E-6");
      WaitBezel();
      Send("VMO CH2;ATR SOU:CH2");
    }
  }
  return check;
}

// Measures the calibrator in two steps. A known 0.2 V gives a correction factor, which then takes
// the oscilloscope's own gain error out of the second reading.
Check Checkout::Calibrator() {
  WaitBezel();
  Send("VMO CH1;HOR ASEC:.1E-3;ATR LEV:0.1;CH1 POS:-1");
  Send("MESS CLR;CURS FUN:V.T");
  Send("CURS TPOS:ONE:387,TPOS:TWO:637");
  Send("ACQ MOD:AVG,NUMAV:128");
  // A reading of 0.2015 gives k = 0.9926, and a second reading of 0.403 then comes out as 0.400 V.
  float k = static_cast<float>(0.2 / Ask("CURS?DISP:VAL"));
  Send("VMO CH1:OFF;CURS FUN:OFF");
  WaitBezel();
  Send("VMO CH1;HOR ASEC:.5E-3;ATR LEV:0.2;CH1 POS:-2");
  Send("MESS CLR;CURS FUN:V.T");
  Send("CURS TPOS:ONE:462,TPOS:TWO:562");
  float v = static_cast<float>(Ask("CURS?DISP:VAL") * k);
  Send("VMO CH1:OFF;CURS FUN:OFF;MESS CLR");
  // The limits are 1 % to either side of 0.4 V, while the value is given in mV.
  return {v < 0.396f || v > 0.404f, {1000.0 * v}};
}

// Sets the cursors with the trace at position 2.5, moves the trace far down, and reads what the
// move did to the signal in percent. The first three models have other cursor places and half the
// limit.
Check Checkout::PositionEffect() {
  bool ccd = index_ < 3;
  const std::string x = ccd ? "613" : "562", y = ccd ? "818" : "716", position = ccd ? "-3.9" : "-3.5";
  float limit = ccd ? 4.0f : 8.0f;
  Check check;
  Send("MESS CLR;CH1 VOL:.01,FIF,POS:2.5");
  Send("CH2 VOL:.01,FIF,POS:2.5;VMO CH1");
  Send("ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4");
  WaitBezel();
  Send("HOR ASEC:5E-9;ACQ NUMAV:256");
  for (int ch = 1; ch <= 2; ++ch) {
    Send("MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC");
    Send("CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP");
    Send("CURS NEWR;HOR POS:615");
    Send("CURS TPOS:ONE:" + x);
    Send("CURS NEWR,TPOS:TWO:" + y);
    Send("ACQ REP:OFF");
    Send("MESS CLR;CH" + Digit(ch) + " POS:" + position + ";ACQ REP");
    // Only CURS? in this message answers, so the reply is still a single number.
    double v = Ask("MESS CLR;CURS?DISP:VAL");
    if (v > limit) check.fail = true;
    check.values.push_back(v);
    Send("CURS FUN:OFF;VMO CH" + Digit(ch) + ":OFF;MESS CLR;ACQ REP:OFF");
    if (ch == 1) {
      WaitBezel();
      Send("VMO CH2");
    }
  }
  return check;
}

// Reads the signal's height in percent at a low and a high position on each channel. The values
// come in pairs, low position first, which the fault test below relies on.
Check Checkout::CcdLinearity() {
  bool wide = index_ == 1 || index_ == 2 || index_ == 6 || index_ == 7;
  float limit = index_ == 6 || index_ == 7 ? 95.0f : 94.0f;
  const std::vector<std::string> positions =
      wide ? std::vector<std::string>{"-4.8", "2.8"} : std::vector<std::string>{"-4", "2"};
  Check check;
  WaitBezel();
  Send("HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN");
  Send("CURS FUN:V.T;CURS UNI:VOL:PERC");
  for (int ch = 1; ch <= 2; ++ch) {
    // 3 - ch is the other channel, which is switched off so that one trace is left for the
    // cursors.
    Send("VMO CH" + Digit(ch) + ",CH" + Digit(3 - ch) + ":OFF");
    Send("CH" + Digit(ch) + " POS:-1;ACQ NUMAV:128;RUN ACQ");
    WaitBezel();
    Send("CURS NEWR;ACQ NUMAV:64;MEN");
    WaitBezel();
    for (const std::string& position : positions) {
      Send("CH" + Digit(ch) + " POS:" + position);
      Send("RUN ACQ");
      WaitBezel();
      // The wait must have ended because the acquisition completed, not because of a press.
      EXPECT_EQ(ReadEvent(), 402 - 449);
      // Cut to one decimal, not rounded: 94.97 becomes 94.9 and fails a limit of 95, where
      // rounding would let it pass.
      float x = static_cast<float>(std::floor(Ask("MEN;CURS?DISP:VAL") * 10) / 10);
      if (x < limit) check.fail = true;
      check.values.push_back(x);
    }
  }
  Send("VMO CH2:OFF;CURS FUN:OFF;MESS CLR");
  return check;
}

// Inverts one channel, adds the other and measures what is left of a signal common to both; then
// the channels change places. The buttons in adjustment are pressed in turn in both passes. Button
// 3 ends the adjustment, so the default goes straight to the measurement.
Check Checkout::CommonMode(const std::vector<int>& adjustment) {
  Check check;
  Send("VMO CH1;CH1 FIF;CH2 FIF;ATR SOU:CH1;ACQ NUMAV:32,REP;HOR ASEC:10E-6");
  Send("START 256;STOP 768;DAT SOU:ADD");
  WaitBezel();
  for (int c = 1; c <= 2; ++c) {
    int o = 3 - c;
    Send("VMO CH1:OFF,ADD");
    Send("CH" + Digit(c) + " VOL:.05,INV;CH" + Digit(o) + " VOL:.05,INV:OFF");
    Send("HOR ASEC:50E-6;MESS CLR");
    for (int button : adjustment) {
      WaitBezel(button);
      int n = ReadEvent();
      if (n == 3) break;
      // Buttons 1 and 2 move channel 1's variable up and down, 4 and 5 channel 2's.
      std::string digit = n <= 2 ? "1" : "2";
      double direction = n == 1 || n == 4 ? 1 : -1;
      double stop = direction > 0 ? 100 : 0;
      double w = Ask("CH" + digit + "?VAR");
      // Each press moves the variable by 0.5. Nothing is sent at the stop, so the setting stays
      // within 0 to 100.
      if (w != stop) Send("CH" + digit + " VAR: " + sim::SettingText(w + 0.5 * direction));
    }
    Send("VMO ADD:OFF;HOR ASEC:20E-9");
    WaitBezel();
    Send("VMO ADD;ACQ MODE:AVG;MESS CLR");
    Send("RUN SAVE;VMO ADD:OFF");
    float maximum = static_cast<float>(Ask("MAX?"));
    float minimum = static_cast<float>(Ask("MINI?"));
    // At 50 mV/div a step counts 2, half of what it counts at 100 mV/div in the bandwidth check. A
    // residue of 25 steps gives 50 and passes, 26 steps give 52 and fail.
    float result = (maximum - minimum) * 2;
    if (result > 50) check.fail = true;
    check.values.push_back(result);
    if (c == 1) {
      WaitBezel();
      // Both variables go back to 0, so that the second pass does not start from the first one's
      // adjustment.
      Send("CH1 VAR:0;CH2 VAR:0;ACQ MODE:NORM;HOR ASEC:10E-6;RUN ACQ");
    }
  }
  return check;
}

// Measures a known amplitude at eleven sensitivities on both channels and gives the error of each
// in percent. Values 2 * i and 2 * i + 1 are channels 1 and 2 at setting i, counted from 0.
Check Checkout::VerticalAccuracy(bool self_calibration) {
  struct Setting {
    // Volts per division and the amplitude expected, both in volts.
    float d, a;
    const char* setup;
  };
  const Setting settings[] = {
      {0.002f, 0.01f, "CH1 VOL:.002;CH2 VOL:.002;ATR LEV:.0085;MEN"},
      {0.005f, 0.02f, "CH1 VOL:.005;CH2 VOL:.005;ATR LEV:.017;MEN"},
      {0.01f, 0.05f, "CH1 VOL:.01;CH2 VOL:.01;ATR LEV:.0425;MEN"},
      {0.02f, 0.1f, "CH1 VOL:.02;CH2 VOL:.02;ATR LEV:.085;MEN"},
      {0.05f, 0.2f, "CH1 VOL:.05;CH2 VOL:.05;ATR LEV:.17;MEN"},
      {0.1f, 0.5f, "CH1 VOL:.1;CH2 VOL:.1;ATR LEV:.425;MEN"},
      {0.2f, 1, "CH1 VOL:.2;CH2 VOL:.2;ATR LEV:.85;MEN"},
      {0.5f, 2, "CH1 VOL:.5;CH2 VOL:.5;ATR LEV:1.7;MEN"},
      {1, 5, "CH1 VOL:1;CH2 VOL:1;ATR LEV:4.25;MEN"},
      {2, 10, "CH1 VOL:2;CH2 VOL:2;ATR LEV:8.5;MEN"},
      {5, 20, "CH1 VOL:5;CH2 VOL:5;ATR LEV:17;MEN"},
  };
  Check check;
  // Button 1 asks for the self-calibration and button 2 skips it; the event read next decides
  // which way the check goes.
  WaitBezel(self_calibration ? 1 : 2);
  if (ReadEvent() == 1) {
    Send("MESS CLR;MESS 9:\"          SELFCAL IN PROGRESS \"");
    Send("TESTT SELFC;EXE");
    WaitBezel();
  }
  WaitBezel();
  Send("ATR MODE:SGL,COU:HFR;HOR ASEC:5E-5");
  Send("CH1 POS:-2.5;CH2 POS:-2.5;MESS CLR");
  int e = 9;
  bool first = true;
  for (const Setting& s : settings) {
    // The exponent is lowered before its first use, so the averages run 256, 128, 64 and then stay
    // at 32.
    if (e > 5) --e;
    Send("ACQ NUMAV:" + std::to_string(1 << e));
    Send(s.setup);
    WaitBezel();
    if (!first) Send("BELL;MESS CLR;INTENSI REA:65");
    first = false;
    for (int i = 0; i < 2; ++i) {
      Send("RUN ACQ");
      WaitBezel();
      int n = ReadEvent();
      // Buttons 2 to 5 would mean that the operator broke off or changed the step; here each
      // acquisition should simply complete.
      EXPECT_FALSE(n >= 2 && n <= 5) << s.setup;
    }
    Send("ACQ MOD:AVG;CURS FUN:V.T;MEN");
    WaitBezel();
    for (int ch = 1; ch <= 2; ++ch) {
      Send("VMO CH" + Digit(ch) + ",CH" + Digit(3 - ch) + ":OFF;RUN ACQ");
      WaitBezel();
      float v = static_cast<float>(Ask("MEN;CURS?DISP:VAL"));
      float error = static_cast<float>(v * 100.0 / s.a - 100);
      // The limit is 2 % of the amplitude plus 0.04 of a division. For 50 mV at 10 mV/div that is
      // 48.6 to 51.4 mV, or 2.8 % to either side.
      if (v < 0.98 * s.a - 0.04 * s.d || v > 1.02 * s.a + 0.04 * s.d) check.fail = true;
      check.values.push_back(error);
    }
    Send("CURS FUN:OFF;INTENSI REA:0;VMO CH2:OFF;ACQ MOD:NOR;MEN");
    WaitBezel();
  }
  return check;
}

// The family, and a model that the checkout's table does not hold.
const std::vector<std::string> kAllModels = [] {
  std::vector<std::string> models = kModels;
  models.push_back("K999");
  return models;
}();
const char* const kChecks[] = {"bandwidth", "calibrator", "position", "linearity", "cmrr", "vertical"};

// Each call builds a new instrument, so no setting or fault carries over from one check to the
// next. A name that matches none of the others runs the vertical check.
Check RunCheck(const std::string& name, const std::string& model, const std::string& fault) {
  Checkout checkout(model, fault);
  checkout.Menu();
  if (name == "bandwidth") return checkout.Bandwidth();
  if (name == "calibrator") return checkout.Calibrator();
  if (name == "position") return checkout.PositionEffect();
  if (name == "linearity") return checkout.CcdLinearity();
  if (name == "cmrr") return checkout.CommonMode();
  return checkout.VerticalAccuracy(true);
}

TEST(MeasurementModel, EachFaultFailsItsOwnCheckOnly) {
  for (const std::string& model : kAllModels) {
    // Declared as std::string so that the comparison with the check's name below compares text and
    // not pointers. The empty fault equals no name, so a healthy instrument must pass all six
    // checks.
    for (const std::string fault : {"", "bandwidth", "calibrator", "position", "linearity", "cmrr", "vertical"}) {
      for (const char* check : kChecks) {
        EXPECT_EQ(RunCheck(check, model, fault).fail, fault == check)
            << model << ", fault \"" << fault << "\", check " << check;
      }
    }
  }
}

TEST(MeasurementModel, HealthyInstrumentsShowPlausibleValues) {
  for (const std::string& model : kAllModels) {
    bool ccd = sim::ModelIndexOf(model) < 3;
    Check bandwidth = RunCheck("bandwidth", model, "");
    // The values alternate between reference and ratio, hence the step of 2.
    for (std::size_t i = 0; i < bandwidth.values.size(); i += 2) {
      EXPECT_NEAR(bandwidth.values[i], 600, 10) << model;  // 6 divisions at 100 mV
      EXPECT_GT(bandwidth.values[i + 1], 0.72) << model;   // the ratio
      EXPECT_LT(bandwidth.values[i + 1], 0.86) << model;
    }
    EXPECT_NEAR(RunCheck("calibrator", model, "").values[0], 400, 2) << model;
    for (double v : RunCheck("position", model, "").values) {
      EXPECT_GT(v, 0.5) << model;
      // These bounds are half of the check's limits of 4 and 8, so a healthy instrument passes
      // with room to spare.
      EXPECT_LT(v, ccd ? 2.0 : 4.0) << model;
    }
    for (double v : RunCheck("linearity", model, "").values) {
      EXPECT_GE(v, 97) << model;
      EXPECT_LT(v, 100) << model;
    }
    for (double v : RunCheck("cmrr", model, "").values) {
      EXPECT_GT(v, 4) << model;
      EXPECT_LT(v, 25) << model;
    }
    for (double v : RunCheck("vertical", model, "").values) EXPECT_LT(std::abs(v), 1.0) << model;
  }
}

TEST(MeasurementModel, FaultsShowPlausibleFailingValues) {
  for (const std::string& model : kAllModels) {
    bool ccd = sim::ModelIndexOf(model) < 3;
    Check bandwidth = RunCheck("bandwidth", model, "bandwidth");
    // Value 1 is channel 1's ratio, which must lie clearly below the limit of 0.7.
    EXPECT_NEAR(bandwidth.values[1], 0.6, 0.03) << model;
    EXPECT_NEAR(RunCheck("calibrator", model, "calibrator").values[0], 412, 3) << model;
    for (double v : RunCheck("position", model, "position").values) {
      EXPECT_GT(v, ccd ? 4.0 : 8.0) << model;
      EXPECT_LT(v, ccd ? 8.0 : 16.0) << model;
    }
    // The compression is below the centre: the lower readings fail, the upper pass.
    Check linearity = RunCheck("linearity", model, "linearity");
    for (std::size_t i = 0; i < linearity.values.size(); i += 2) {
      EXPECT_GT(linearity.values[i], 80) << model;
      EXPECT_LT(linearity.values[i], 94) << model;
      EXPECT_GE(linearity.values[i + 1], 97) << model;
    }
    for (double v : RunCheck("cmrr", model, "cmrr").values) {
      EXPECT_GT(v, 50) << model;
      EXPECT_LT(v, 80) << model;
    }
    // Only channel 1 at 10 mV/div, setting 3, is off.
    Check vertical = RunCheck("vertical", model, "vertical");
    for (std::size_t i = 0; i < vertical.values.size(); ++i) {
      // Two values per setting make index 4 the first channel of the third setting.
      if (i == 4) {
        EXPECT_GT(vertical.values[i], 3) << model;
        EXPECT_LT(vertical.values[i], 6) << model;
      } else {
        EXPECT_LT(std::abs(vertical.values[i]), 1.0) << model << " reading " << i;
      }
    }
  }
}

TEST(MeasurementModel, SelfCalibrationChangesNoReading) {
  Checkout with("K935B", ""), without("K935B", "");
  with.Menu();
  without.Menu();
  // Exact equality is meant: the two runs differ only in the self-calibration step, and the same
  // settings must give the same numbers.
  EXPECT_EQ(with.VerticalAccuracy(true).values, without.VerticalAccuracy(false).values);
}

TEST(MeasurementModel, TheVariableGainTrimsTheCommonModeResidue) {
  // At 50 kHz the sum shows only the channels' gain difference.
  auto residue = [](const std::string& variable) {
    sim::Oscilloscope scope;
    scope.Receive("DAT SOU:ADD;HOR ASEC:50E-6;CH1 VOL:.05,INV;CH2 VOL:.05,INV:OFF;" + variable, 0);
    scope.Receive("MAX?;MINI?", 0);
    std::string reply = scope.Reply().value_or("");
    // Both queries are answered in one reply, such as "127;51". stoi stops at the semicolon, and
    // the second number is read from behind it.
    return std::stoi(reply) - std::stoi(reply.substr(reply.find(';') + 1));
  };
  EXPECT_LE(residue("CH1 VAR:0"), 2);
  EXPECT_GT(residue("CH1 VAR:20"), 10);
  EXPECT_GT(residue("CH2 VAR:20"), 10);

  // An operator who turns a variable far off makes the check fail.
  Checkout checkout("K935B", "");
  checkout.Menu();
  // 100 presses of 0.5 each. CommonMode uses the list in both passes, and the second starts again
  // from 0.
  std::vector<int> presses(100, 4);  // channel 2's variable up to 50
  presses.push_back(3);
  EXPECT_TRUE(checkout.CommonMode(presses).fail);
}

TEST(MeasurementModel, ReadoutsAndWaveformLimits) {
  sim::Oscilloscope scope;
  scope.Receive("CURS?DISP:VAL", 0);
  EXPECT_EQ(scope.Reply(), "0.000E+00\n");  // cursors off
  scope.Receive("VMO CH1;CURS FUN:V.T;HOR ASEC:.1E-3;CURS?DISP:VAL", 0);
  EXPECT_EQ(scope.Reply(), "2.015E-01\n");  // 200 mV, 0.75 % high at 100 mV/div on a K935B
  scope.Receive("VMO CH1:OFF;CURS?DISP:VAL", 0);
  EXPECT_EQ(scope.Reply(), "0.000E+00\n");  // no trace to follow
  // The digitizer's range ends the waveform at the screen's edges.
  scope.Receive("CH1 POS:5;MAX?;MINI?", 0);
  // Position 5 puts the centre about 125 steps up, and the signal reaches some 75 steps to either
  // side. The top, near 200, is held at 127, while the bottom at 51 is still true.
  EXPECT_EQ(scope.Reply(), "127;51\n");
  scope.Receive("CH1 POS:-5;MAX?;MINI?", 0);
  // The mirror image: the bottom is now held at -128 and the top is a true reading.
  EXPECT_EQ(scope.Reply(), "-49;-128\n");
}

}  // namespace
