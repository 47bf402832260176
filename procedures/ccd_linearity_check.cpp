#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "app/measurement.h"
#include "app/record_reading.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

// Each channel's amplitude, taken as 100 % at position -1, must hold up when
// the trace is moved low and high on the screen.
void CcdLinearityCheck() {
  const int16_t model = app::ModelIndex;
  const float P = (model == 1 || model == 2 || model == 6 || model == 7) ? 2.8f : 2.0f;
  const app::Measurement linearity{
      .name = "ccd linearity", .unit = "%", .low = (model == 6 || model == 7) ? 95.0 : 94.0, .format = 2.1f};
  float& fail = app::Result(3, 1);
  // Each reading's text and verdict as the result screen shows them, made
  // when measured: [channel][1 lower, 2 upper].
  std::string shown[3][3], verdict[3][3];

  app::Message("MESS CLR,9:", "      *** CCD LINEARITY CHECK ***");
  platform::Sleep(2);
  app::Message("MESS CLR,16:", "CONNECT AC 740, 0.2V STANDARD AMPLITUDE");
  app::Message("MESS 15:", "TO CH1 AND CH2");
  app::Send(app::PromptWhenReady);
  app::WaitBezel();
  app::Send("HOR ASE:.5E-4;ATR MOD:SGL;ACQ MOD:AVG;ATR LEV:.1;MEN");
  app::Send("CURS FUN:V.T;CURS UNI:VOL:PERC");

  // The oscilloscope requests service when an acquisition ("RUN ACQ") or a
  // menu (";MEN") has finished; WaitBezel waits for that.
  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string channel = app::Digits(ch);
    const std::string other = app::Digits(static_cast<int16_t>(3 - ch));
    app::Message("MESS 12:", "           SETTING CH" + channel + " REFERENCE");
    app::Send("VMO CH" + channel + ",CH" + other + ":OFF");
    app::Send("CH" + channel + " POS:-1;ACQ NUMAV:128;RUN ACQ");
    app::WaitBezel();
    app::Send("CURS NEWR;ACQ NUMAV:64;MEN");
    app::WaitBezel();

    // A counted loop over a single-precision position, -2 - P then P: the
    // sum drifts below P (2.7999997), so the loop still runs twice.
    const float step = static_cast<float>(2.0 + 2.0 * static_cast<double>(P));
    int16_t j = 1;
    for (float position = static_cast<float>(-2.0 - static_cast<double>(P)); position <= P;
         position = static_cast<float>(static_cast<double>(position) + step), ++j) {
      app::Message("MESS 9:", "              RUNNING TEST");
      app::Send("CH" + channel + " POS:" + app::Digits(position));
      app::Send("RUN ACQ");
      app::WaitBezel();
      // No number, or one beyond single range, reads as 0 and so fails.
      // The reading is cut to the largest tenth not above it, from the
      // reply's own decimal value: through single precision 94.1 would be
      // cut to 94.0.
      const std::string reply = app::ReadReply("MEN;CURS?DISP:VAL");
      const std::optional<double> reading = app::ReadingOf(reply);
      const double v = reading.value_or(0);
      const float x = static_cast<float>(std::floor(v * 10) / 10);
      if (!linearity.Passes(x)) fail = 1.0f;
      app::Result(j, ch) = x;
      // The line shows the magnitude and judges the reading as shown, sign
      // included: a negative percentage is below the limit, however large
      // its magnitude.
      float magnitude = x, format = 4.1f;
      shown[ch][j] = app::FormatReading(magnitude, format);
      const double signed_shown = x < 0 ? -static_cast<double>(magnitude) : magnitude;
      const bool passes = linearity.Passes(signed_shown);
      verdict[ch][j] = app::PassFail(passes ? 0.0f : 1.0f);
      app::RecordReading(linearity,
                         {.channel = ch,
                          .setting = (j == 1 ? "lower, position " : "upper, position ") + app::Digits(position),
                          .value = reading ? std::optional<double>(signed_shown) : std::nullopt,
                          .shown = shown[ch][j],
                          .passes = passes,
                          .reply = reply});
    }
  }
  app::Send("VMO CH2:OFF;CURS FUN:OFF;MESS CLR");

  app::Verdict("MESS 12:", std::string(9, ' ') + app::SmallLetters(linearity.name) + "     ", fail);
  for (int16_t ch = 1; ch <= 2; ++ch) {
    for (int16_t j = 1; j <= 2; ++j) {
      app::Message("MESS " + app::Digits(static_cast<int16_t>(13 - (2 * ch + j))) + ":",
                   std::string(9, ' ') + "CH" + app::Digits(ch) + (j == 1 ? " LOWER:" : " UPPER:") + shown[ch][j] +
                       "% " + verdict[ch][j]);
    }
  }
  app::Message("MESS 5:", std::string(13, ' ') + "LIMIT:  " + app::LimitText(linearity));
  app::Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
