#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/measurement.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

using Lines = std::string[3][3];

void ShowResult(const checkout::Measurement& linearity, float fail, const Lines& shown, const Lines& verdict) {
  checkout::Verdict("MESS 12:", std::string(9, ' ') + checkout::SmallLetters(linearity.name) + "     ", fail);
  for (int16_t ch = 1; ch <= 2; ++ch) {
    for (int16_t j = 1; j <= 2; ++j) {
      checkout::Message("MESS " + checkout::Digits(static_cast<int16_t>(13 - (2 * ch + j))) + ":",
                        std::string(9, ' ') + "CH" + checkout::Digits(ch) + (j == 1 ? " LOWER:" : " UPPER:") +
                            shown[ch][j] + "% " + verdict[ch][j]);
    }
  }
  checkout::Message("MESS 5:", std::string(13, ' ') + "LIMIT:  " + checkout::LimitText(linearity));
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace

// Each channel's amplitude, taken as 100 % at position -1, must hold up when
// the trace is moved low and high on the screen.
void CcdLinearityCheck() {
  const int16_t model = checkout::ModelIndex;
  const float P = (model == 1 || model == 2 || model == 6 || model == 7) ? 2.8f : 2.0f;
  const checkout::Measurement linearity{
      .name = "ccd linearity", .unit = "%", .low = (model == 6 || model == 7) ? 95.0 : 94.0, .format = 2.1f};
  float& fail = checkout::Result(3, 1);
  // Each reading's text and verdict as the result screen shows them, made
  // when measured: [channel][1 lower, 2 upper].
  Lines shown, verdict;

  checkout::Message("MESS CLR,9:", "      *** CCD LINEARITY CHECK ***");
  platform::Sleep(2);
  checkout::Message("MESS CLR,16:", "CONNECT AC 740, 0.2V STANDARD AMPLITUDE");
  checkout::Message("MESS 15:", "TO CH1 AND CH2");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN");
  checkout::Send("CURS FUN:V.T;CURS UNI:VOL:PERC");

  // The oscilloscope requests service when an acquisition ("RUN ACQ") or a
  // menu (";MEN") has finished; WaitBezel waits for that.
  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string channel = checkout::Digits(ch);
    const std::string other = checkout::Digits(static_cast<int16_t>(3 - ch));
    checkout::Message("MESS 12:", "           SETTING CH" + channel + " REFERENCE");
    checkout::Send("VMO CH" + channel + ",CH" + other + ":OFF");
    checkout::Send("CH" + channel + " POS:-1;ACQ NUMAV:128;RUN ACQ");
    checkout::WaitBezel();
    checkout::Send("CURS NEWR;ACQ NUMAV:64;MEN");
    checkout::WaitBezel();

    // A counted loop over a single-precision position, -2 - P then P: the
    // sum drifts below P (2.7999997), so the loop still runs twice.
    const float step = static_cast<float>(2.0 + 2.0 * static_cast<double>(P));
    int16_t j = 1;
    for (float position = static_cast<float>(-2.0 - static_cast<double>(P)); position <= P;
         position = static_cast<float>(static_cast<double>(position) + step), ++j) {
      checkout::Message("MESS 9:", "              RUNNING TEST");
      checkout::Send("CH" + channel + " POS:" + checkout::Digits(position));
      checkout::Send("RUN ACQ");
      checkout::WaitBezel();
      // No number, or one beyond single range, reads as 0 and so fails.
      // The reading is cut to the largest tenth not above it, from the
      // reply's own decimal value: through single precision 94.1 would be
      // cut to 94.0.
      const std::string reply = checkout::ReadReply("MEN;CURS?DISP:VAL");
      const std::optional<double> reading = checkout::ReadingOf(reply);
      const double v = reading.value_or(0);
      const float x = static_cast<float>(std::floor(v * 10) / 10);
      if (!linearity.Passes(x)) fail = 1.0f;
      checkout::Result(j, ch) = x;
      // The line shows the magnitude and judges the reading as shown, sign
      // included: a negative percentage is below the limit, however large
      // its magnitude.
      float magnitude = x, format = 4.1f;
      shown[ch][j] = checkout::FormatReading(magnitude, format);
      const double signed_shown = x < 0 ? -static_cast<double>(magnitude) : magnitude;
      const bool passes = linearity.Passes(signed_shown);
      verdict[ch][j] = checkout::PassFail(passes ? 0.0f : 1.0f);
      checkout::RecordReading(
          linearity, {.channel = ch,
                      .setting = (j == 1 ? "lower, position " : "upper, position ") + checkout::Digits(position),
                      .value = reading ? std::optional<double>(signed_shown) : std::nullopt,
                      .shown = shown[ch][j],
                      .reply = reply});
    }
  }
  checkout::Send("VMO CH2:OFF;CURS FUN:OFF;MESS CLR");

  ShowResult(linearity, fail, shown, verdict);
}

}  // namespace procedures
