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

// The CCD models (and a model not in the table) show how much of the
// fast-rise top a trace loses when moved down the screen; the others show
// the position effect. Same steps, other numbers.
void PositionEffectCheck() {
  const bool ccd = app::ModelIndex < 3;
  const std::string title = ccd ? "* CCD CHARGE TRANSFER EFFICIENCY CHECK *" : "     *** POSITION EFFECT CHECK ***";
  const int16_t m = ccd ? 10 : 5;
  const int16_t n = ccd ? 30 : 20;
  const float P = ccd ? -3.9f : -3.5f;
  // The magnitude of the change counts: a trace that lost 9 % fails
  // whichever way its top moved.
  const app::Measurement change{.name = ccd ? "ccd charge transfer efficiency" : "position effect",
                                .unit = "%",
                                .high = ccd ? 4.0 : 8.0,
                                .format = 2.1f};
  const std::string summary = (ccd ? "" : "    ") + app::SmallLetters(change.name);
  float& fail = app::Result(2, 1);
  // Each channel's line as the result screen shows it, made when measured.
  std::string shown[3], verdict[3];

  app::Message("MESS CLR,9:", title);
  platform::Sleep(2);
  app::Send("MESS CLR;CH1 VOL:.01,FIF,POS:2.5");
  app::Send("CH2 VOL:.01,FIF,POS:2.5;VMO CH1");
  app::Send("ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4");
  app::Message("MESS 16:", "CONNECT AC 740 FAST RISE, 1 MH\\&, TO CH1");
  app::Message("MESS 15:", "ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY");
  app::Send(app::PromptWhenReady);
  app::WaitBezel();
  app::Send("HOR ASEC:5E-9;ACQ NUMAV:256");

  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string channel = app::Digits(ch);
    app::Send("MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC");
    app::Send("CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP");
    app::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");

    app::Send("CURS NEWR;HOR POS:615");
    float x = static_cast<float>(m * static_cast<double>(10.24f) + 511);
    float y = static_cast<float>(n * static_cast<double>(10.24f) + 511);
    float whole = 3;
    const std::string x_text = app::FormatReading(x, whole);
    whole = 3;
    const std::string y_text = app::FormatReading(y, whole);
    app::Send("CURS TPOS:ONE:" + x_text);
    app::Send("CURS NEWR,TPOS:TWO:" + y_text);
    app::Send("ACQ REP:OFF");

    app::Send("MESS CLR;CH" + channel + " POS:" + app::Digits(P) + ";ACQ REP");
    app::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");
    const std::string reply = app::ReadReply("MESS CLR;CURS?DISP:VAL");
    std::optional<double> reading = app::ReadingOf(reply);
    const float v = reading.value_or(0);
    if (!reading || !change.Passes(std::fabs(v))) fail = 1.0f;
    app::Result(1, ch) = static_cast<float>(std::nearbyint(static_cast<double>(v) * 10) / 10);
    // The line judges the stored tenth's magnitude; a reply without a
    // number is a failed reading, and its line says so.
    float magnitude = std::fabs(app::Result(1, ch)), format = 3.1f;
    shown[ch] = app::FormatReading(magnitude, format);
    const bool passes = reading && change.Passes(magnitude);
    verdict[ch] = app::PassFail(passes ? 0.0f : 1.0f);
    app::RecordReading(change, {.channel = ch,
                                .value = reading ? std::optional<double>(magnitude) : std::nullopt,
                                .shown = shown[ch],
                                .passes = passes,
                                .reply = reply});
    app::Send("CURS FUN:OFF;VMO CH" + channel + ":OFF;MESS CLR;ACQ REP:OFF");

    if (ch == 1) {
      app::Message("MESS 9:", "           MOVE SIGNAL TO CH2");
      app::Send(app::PromptWhenReady);
      app::WaitBezel();
      app::Send("VMO CH2");
    }
  }

  app::Verdict("MESS CLR,11:", "  " + summary + "  ", fail);
  for (int16_t ch = 1; ch <= 2; ++ch) {
    app::Message("MESS " + app::Digits(static_cast<int16_t>(10 - ch)) + ":",
                 std::string(12, ' ') + "CH" + app::Digits(ch) + ":" + shown[ch] + "% " + verdict[ch]);
  }
  app::Message("MESS 6:", "          LIMIT: " + app::LimitText(change));
  app::Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
