#include <cmath>
#include <cstdio>
#include <optional>
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/measurement.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "procedures/procedures.h"
#include "results/recorder.h"

namespace procedures {

namespace {

// About how long the instrument's self calibration takes, for the note beside the PC's screen.
constexpr double kSelfCalibrationSeconds = 10;

float Single(double value) { return static_cast<float>(value); }

// `value` rounded to `digits` significant decimal digits.
double Decimal(double value, int digits) {
  char text[40];
  std::snprintf(text, sizeof text, "%.*g", digits, value);
  return platform::TextToNumber(text);
}

// A reading must lie within this share of the amplitude A plus these
// divisions of the setting D on either side of A.
struct Tolerance {
  double percent;
  double divisions;
};
const Tolerance kAccuracy{.percent = 2.0, .divisions = 0.04};

// The limits of a reading at amplitude A and D volts a division. They are
// decimal amounts of the decimal settings (0.0972 V and 0.1028 V at 0.02 V
// a division), and a reading is judged as the seven digits that it reads as
// (`Decimal(v, 7)`): compared so, a reading that reads as a limit lies on it
// and passes, where binary rounding of either side would put some limits one
// unit inside the reading.
checkout::Measurement ReadingLimits(float A, float D) {
  const double a = Decimal(A, 7), d = Decimal(D, 7);
  const double share = kAccuracy.percent / 100, band = kAccuracy.divisions * d;
  return {.name = "reading",
          .unit = "V",
          .low = Decimal((1 - share) * a - band, 12),
          .high = Decimal((1 + share) * a + band, 12)};
}

// "+/-2.0% +/-0.04 DIV"
std::string ToleranceText() {
  float percent = static_cast<float>(kAccuracy.percent), divisions = static_cast<float>(kAccuracy.divisions);
  float percent_format = 1.1f, divisions_format = 1.2f;
  return "+/-" + checkout::FormatReading(percent, percent_format) + "% +/-" +
         checkout::FormatReading(divisions, divisions_format) + " DIV";
}

// The amplitude to set on the AC 740: mV with the instrument's milli code
// below 0.1 V/div, else volts; a value below 1 gets its "0" before the point.
std::string AmplitudeText(float A, int r) {
  const float value = r < -1 ? Single(A * 1000.0) : A;
  std::string text = value < 1 ? " 0" + checkout::Digits(value) : platform::SingleText(value);
  return text + (r < -1 ? "\\;" : "") + "V";
}

// The volts per division in the result table's first column, cut to six
// characters (so the 100 to 500 mV rows lose their "V").
std::string RowLabel(float D, int r) {
  const std::string text = r < 0 ? platform::SingleText(Single(D * 1000.0)) + "\\;" : platform::SingleText(D) + "\\$";
  return "   " + (text + "V  ").substr(0, 6);
}

// The setting as the record names it: "2 mV/div", "1 V/div".
std::string SettingText(float D, int r) {
  return r < 0 ? checkout::Digits(Single(D * 1000.0)) + " mV/div" : checkout::Digits(D) + " V/div";
}

// The error of a reading in the result table: a failed reading's error is
// stored 1000 up, and shown with that taken off again. It is told apart by
// its own flag rather than by lying above 800: an error of -200 % or worse
// (a reading of minus the amplitude, an inverted channel) would otherwise
// be shown as a large error with PASS.
float ShownError(float stored, bool failed) { return failed ? Single(stored - 1000.0) : stored; }

std::string ErrorText(float e) {
  float format = 6.1f;
  return checkout::FormatReading(e, format);
}

// The sweep's settings: volts a division and the amplitude to set, from
// 2 mV/div at 10 mV to 1 V/div at 5 V.
float Division(int r, int s) { return Single(std::floor(std::pow(2.25, s)) * std::pow(10.0, r)); }
float Amplitude(int r, int s) { return Single(std::floor(std::pow(2.0, s)) * std::pow(10.0, r) * 5); }

// The first setting's row is skipped: the sweep starts at 2 mV/div.
bool InSweep(int r, int s) { return !(r == -3 && s == 0); }

// Each reading's cell of the result table, made when measured.
using Cells = std::string[12][3];

// The operator may have a self calibration run first; `n` keeps the last
// button read.
void OfferSelfCal(int16_t& n) {
  checkout::Message("MESS 9:", "DO YOU WANT A SELFCAL TO BE PERFORMED ?");
  checkout::Message("MESS 1:", "  YES      NO");
  do {
    checkout::WaitBezel();
    checkout::ReadEvent(n);
    if (n == 1) {
      checkout::RecordStep("self-calibration run");
      checkout::Message("MESS CLR;MESS 9:", "          SELFCAL IN PROGRESS ");
      checkout::Send("TESTT SELFC;EXE");
      checkout::WaitNote note("self calibration", kSelfCalibrationSeconds);
      checkout::WaitBezel();
    }
  } while (n >= 3);
  if (n != 1) checkout::RecordStep("no self-calibration");
}

void ConnectStandard() {
  checkout::Message("MESS CLR,16:", "CONNECT AC 740, 10\\;V STANDARD AMPLITUDE");
  checkout::Message("MESS 15:", "TO CH1 AND CH2");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("ATR MODE:SGL,COU:HFR;HOR ASEC:5E-5");
  checkout::Send("CH1 POS:-2.5;CH2 POS:-2.5;MESS CLR");
}

// Channel `ch`'s reading at setting `i`: judged, stored, recorded, and
// its cell of the table.
std::string MeasureChannel(int i, int ch, float A, float D, int r, const std::string& N) {
  const std::string other = ch == 1 ? "2" : "1";
  checkout::Send("VMO CH" + std::to_string(ch) + ",CH" + other + ":OFF;RUN ACQ");
  checkout::Message("MESS 1:", "    TEST RUNNING WITH AVERAGE = " + N);
  checkout::WaitBezel();
  // A reply with no number, or one past single range, reads as 0 and
  // so fails as a -100 % error.
  const std::string reply = checkout::ReadReply("MEN;CURS?DISP:VAL");
  const std::optional<double> number = checkout::ReadingOf(reply);
  const float v = static_cast<float>(number.value_or(0));
  float E = Single(v * 100.0 / A - 100);
  const checkout::Measurement limits = ReadingLimits(A, D);
  const bool passes = limits.Passes(Decimal(v, 7));
  if (!passes) {
    checkout::Result(12, 1) = 1.0f;
    E = Single(E + 1000.0);
  }
  checkout::Result(i, ch) = E;

  const float shown_error = ShownError(E, !passes);
  const std::string error_text = ErrorText(shown_error);
  const checkout::Reading reading{.channel = ch,
                                  .setting = SettingText(D, r),
                                  .value = number ? std::optional<double>(Decimal(v, 7)) : std::nullopt,
                                  .reply = reply};
  checkout::RecordReading(limits, reading);
  // The same limits as errors in percent of the amplitude. The error
  // in single precision (stored 1000 up when it failed) is judged as
  // the reading in volts it comes from, as the table judges it.
  const double a = Decimal(A, 7);
  const checkout::Measurement error_limits{.name = "error",
                                           .unit = "%",
                                           .low = limits.low / a * 100 - 100,
                                           .high = limits.high / a * 100 - 100,
                                           .judged_as = &limits};
  checkout::Reading error = reading;
  error.value = number ? std::optional<double>(shown_error) : std::nullopt;
  error.shown = error_text;
  error.judged = reading.value;
  checkout::RecordReading(error_limits, error);
  return error_text + "%" + " " + checkout::PassFail(passes ? 0.0f : 1.0f);
}

// One setting of the sweep, averaged over 2^e acquisitions (e counts down
// to 5); false when the operator ended the test with a bezel button.
bool MeasureSetting(int r, int s, int& e, int16_t& n, Cells& cell) {
  const int i = 3 * r + s + 9;
  const float D = Division(r, s);
  const float A = Amplitude(r, s);
  if (e > 5) --e;
  const int averages = 1 << e;
  const std::string N = std::to_string(averages);

  checkout::Send("ACQ NUMAV:" + N);
  checkout::Send("CH1 VOL:" + checkout::Digits(D) + ";CH2 VOL:" + checkout::Digits(D) +
                 ";ATR LEV:" + checkout::Digits(Single(0.85f * static_cast<double>(A))) + ";MEN");
  checkout::WaitBezel();
  // The first setting's amplitude is the one of the connection prompt.
  if (i != 1) {
    checkout::Send("BELL;MESS CLR;INTENSI REA:65");
    checkout::Message("MESS 9:", "          SET AC 740 TO" + AmplitudeText(A, r));
    checkout::Message("MESS 1:", "   PRESS ANY BEZEL BUTTON TO EXIT TEST");
  }
  // An acquisition ends with an operation-complete event; a bezel
  // button other than the leftmost ends the test.
  for (int shot = 0; shot < 2; ++shot) {
    checkout::Send("RUN ACQ");
    checkout::WaitBezel();
    checkout::ReadEvent(n);
    if (n >= 2 && n <= 5) {
      results::WillEnd(results::Ending::Left);
      checkout::Send("ATR MOD:AUTO");
      return false;
    }
  }
  checkout::Send("ACQ MOD:AVG;CURS FUN:V.T;MEN");
  checkout::WaitBezel();
  for (int ch = 1; ch <= 2; ++ch) cell[i][ch] = MeasureChannel(i, ch, A, D, r, N);
  checkout::Send("CURS FUN:OFF;INTENSI REA:0;VMO CH2:OFF;ACQ MOD:NOR;MEN");
  checkout::WaitBezel();
  return true;
}

void ShowTable(const Cells& cell) {
  checkout::Send("INTENSI REA:65");
  const float fail = checkout::Result(12, 1);
  checkout::Verdict("MESS 16:", "          " + checkout::SmallLetters("vertical accuracy") + "     ", fail);
  checkout::Message("MESS 15:", "  " + checkout::SmallLetters("volt/div") + "   " + checkout::SmallLetters("chA") +
                                    std::string(11, ' ') + checkout::SmallLetters("chB"));
  for (int r = -3; r <= 0; ++r) {
    for (int s = 0; s <= 2; ++s) {
      if (!InSweep(r, s)) continue;
      const int i = 3 * r + s + 9;
      checkout::Message("MESS" + platform::IntegerText(static_cast<int16_t>(15 - i)) + ":",
                        RowLabel(Division(r, s), r) + cell[i][1] + cell[i][2]);
    }
  }
  checkout::Message("MESS 2:", "       LIMIT: " + ToleranceText());
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace

void VerticalAccuracyCheck() {
  checkout::Message("MESS CLR,9:", "    *** VERTICAL ACCURACY CHECK ***");
  platform::Sleep(2);
  int16_t n = 0;
  OfferSelfCal(n);
  ConnectStandard();

  Cells cell;
  int e = 9;
  for (int r = -3; r <= 0; ++r) {
    for (int s = 0; s <= 2; ++s) {
      if (InSweep(r, s) && !MeasureSetting(r, s, e, n, cell)) return;
    }
  }
  ShowTable(cell);
}

}  // namespace procedures
