#include <cfloat>
#include <cmath>
#include <optional>
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/measurement.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

// The cursor reading is scaled against the AC 740's standard amplitude of
// 200 mV, then the calibrator signal is measured the same way and must lie
// within 396 to 404 mV.
void CalibratorCheck() {
  const checkout::Measurement calibrator{
      .name = "calibrator signal", .unit = "mV", .low = 396, .high = 404, .format = 3.1f};
  checkout::Message("MESS CLR,9:", "    *** CALIBRATOR SIGNAL CHECK ***");
  platform::Sleep(2);
  checkout::Message("MESS CLR,16:", "CONNECT AC 740, 200\\;V STANDARD AMPLITUDE");
  checkout::Message("MESS 15:", "TO CH1");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();

  checkout::Send("VMO CH1;HOR ASEC:.1E-3;ATR LEV:0.1;CH1 POS:-1");
  checkout::Send("MESS CLR;CURS FUN:V.T");
  checkout::Send("CURS TPOS:ONE:387,TPOS:TWO:637");
  checkout::Send("ACQ MOD:AVG,NUMAV:128");
  checkout::ShowProgressBar(5, 12, 16, "PLEASE WAIT ");
  // A standard reading of 0 or without a number gives no scale: the value
  // then counts as 0, which fails.
  const std::string standard_reply = checkout::Ask("CURS?DISP:VAL");
  std::optional<double> standard = checkout::ReadingOf(standard_reply);
  std::optional<float> k;
  if (standard && *standard != 0) {
    // A standard reading so small that the scale overflows is no scale
    // either: an infinite scale times a calibrator reading of 0 would pass.
    double scale = static_cast<double>(0.2f) / *standard;
    if (std::fabs(scale) <= FLT_MAX) k = static_cast<float>(scale);
  }
  checkout::Send("VMO CH1:OFF;CURS FUN:OFF");

  checkout::Message("MESS CLR,16:", "CONNECT THE CALIBRATOR SIGNAL TO CH1");
  checkout::Message("MESS 15:", "VIA A X1 PROBE OR APPROPRIATE ADAPTER");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("VMO CH1;HOR ASEC:.5E-3;ATR LEV:0.2;CH1 POS:-2");
  checkout::Send("MESS CLR;CURS FUN:V.T");
  checkout::Send("CURS TPOS:ONE:462,TPOS:TWO:562");
  checkout::ShowProgressBar(5, 12, 16, "PLEASE WAIT ");
  const std::string reply = checkout::Ask("CURS?DISP:VAL");
  std::optional<double> reading = checkout::ReadingOf(reply);
  const float v = k && reading ? static_cast<float>(*reading * static_cast<double>(*k)) : 0.0f;
  // In millivolts a value passes exactly where in volts it would lie within
  // the single-precision limits 0.396 and 0.404.
  float millivolts = static_cast<float>(1000.0 * static_cast<double>(v));
  const bool passes = calibrator.Passes(millivolts);
  if (!passes) checkout::Result(1, 1) = 1;
  float shown_value = millivolts, format = calibrator.format;
  const std::string shown = checkout::FormatReading(shown_value, format);
  checkout::RecordReading(calibrator, {.channel = 1,
                                       .value = standard && reading ? std::optional<double>(millivolts) : std::nullopt,
                                       .shown = shown,
                                       .reply = standard_reply + " / " + reply});
  checkout::Send("VMO CH1:OFF;CURS FUN:OFF;MESS CLR");

  // The oscilloscope's screen has always spelled it without the second "i".
  checkout::Verdict("MESS 10:", "         " + checkout::SmallLetters("calbrator signal") + "  ",
                    checkout::Result(1, 1));
  checkout::Message("MESS 8:", "         CALCULATED: " + shown + checkout::UnitText(calibrator.unit));
  checkout::Message("MESS 6:", std::string(9, ' ') + "LIMIT: " + checkout::LimitText(calibrator));
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace procedures
