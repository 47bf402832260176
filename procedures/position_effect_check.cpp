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

// The time cursors m and n divisions into the top after the rise.
void PlaceCursors(int16_t m, int16_t n) {
  checkout::Send("CURS NEWR;HOR POS:615");
  float x = static_cast<float>(m * static_cast<double>(10.24f) + 511);
  float y = static_cast<float>(n * static_cast<double>(10.24f) + 511);
  float whole = 3;
  const std::string x_text = checkout::FormatReading(x, whole);
  whole = 3;
  const std::string y_text = checkout::FormatReading(y, whole);
  checkout::Send("CURS TPOS:ONE:" + x_text);
  checkout::Send("CURS NEWR,TPOS:TWO:" + y_text);
  checkout::Send("ACQ REP:OFF");
}

}  // namespace

// The CCD models (and a model not in the table) show how much of the
// fast-rise top a trace loses when moved down the screen; the others show
// the position effect. Same steps, other numbers.
void PositionEffectCheck() {
  const bool ccd = checkout::ModelIndex < 3;
  const std::string title = ccd ? "* CCD CHARGE TRANSFER EFFICIENCY CHECK *" : "     *** POSITION EFFECT CHECK ***";
  const int16_t m = ccd ? 10 : 5;
  const int16_t n = ccd ? 30 : 20;
  const float P = ccd ? -3.9f : -3.5f;
  // The magnitude of the change counts: a trace that lost 9 % fails
  // whichever way its top moved.
  const checkout::Measurement change{.name = ccd ? "ccd charge transfer efficiency" : "position effect",
                                     .unit = "%",
                                     .high = ccd ? 4.0 : 8.0,
                                     .format = 2.1f};
  const std::string summary = (ccd ? "" : "    ") + checkout::SmallLetters(change.name);
  float& fail = checkout::Result(2, 1);
  // Each channel's line as the result screen shows it, made when measured.
  std::string shown[3], verdict[3];

  checkout::Message("MESS CLR,9:", title);
  platform::Sleep(2);
  checkout::Send("MESS CLR;CH1 VOL:.01,FIF,POS:2.5");
  checkout::Send("CH2 VOL:.01,FIF,POS:2.5;VMO CH1");
  checkout::Send("ATR LEV:-.01;HOR ASEC:1E-7;ACQ MOD:AVG,NUMAV:4");
  checkout::Message("MESS 16:", "CONNECT AC 740 FAST RISE, 1 MH\\&, TO CH1");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE TO A 5 DIVISION DISPLAY");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("HOR ASEC:5E-9;ACQ NUMAV:256");

  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string channel = checkout::Digits(ch);
    checkout::Send("MESS CLR;HOR POS:512;CURS FUN:V.T,UNI:VOL:PERC");
    checkout::Send("CURS TPOS:ONE:307,TPOS:TWO:717;ACQ REP");
    // The averages before and after the move, ten seconds each.
    std::optional<checkout::WaitNote> note;
    note.emplace(std::string(ccd ? "charge transfer" : "position effect") + ", CH" + channel, 20);
    checkout::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");

    PlaceCursors(m, n);

    checkout::Send("MESS CLR;CH" + channel + " POS:" + checkout::Digits(P) + ";ACQ REP");
    checkout::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");
    note.reset();
    const std::string reply = checkout::ReadReply("MESS CLR;CURS?DISP:VAL");
    std::optional<double> reading = checkout::ReadingOf(reply);
    const float v = reading.value_or(0);
    if (!reading || !change.Passes(std::fabs(v))) fail = 1.0f;
    checkout::Result(1, ch) = static_cast<float>(std::nearbyint(static_cast<double>(v) * 10) / 10);
    // The line judges the stored tenth's magnitude; a reply without a
    // number is a failed reading, and its line says so.
    float magnitude = std::fabs(checkout::Result(1, ch)), format = 3.1f;
    shown[ch] = checkout::FormatReading(magnitude, format);
    const bool passes = reading && change.Passes(magnitude);
    verdict[ch] = checkout::PassFail(passes ? 0.0f : 1.0f);
    checkout::RecordReading(change, {.channel = ch,
                                     .value = reading ? std::optional<double>(magnitude) : std::nullopt,
                                     .shown = shown[ch],
                                     .reply = reply});
    checkout::Send("CURS FUN:OFF;VMO CH" + channel + ":OFF;MESS CLR;ACQ REP:OFF");

    if (ch == 1) {
      checkout::Message("MESS 9:", "           MOVE SIGNAL TO CH2");
      checkout::Send(checkout::PromptWhenReady);
      checkout::WaitBezel();
      checkout::Send("VMO CH2");
    }
  }

  checkout::Verdict("MESS CLR,11:", "  " + summary + "  ", fail);
  for (int16_t ch = 1; ch <= 2; ++ch) {
    checkout::Message("MESS " + checkout::Digits(static_cast<int16_t>(10 - ch)) + ":",
                      std::string(12, ' ') + "CH" + checkout::Digits(ch) + ":" + shown[ch] + "% " + verdict[ch]);
  }
  checkout::Message("MESS 6:", "          LIMIT: " + checkout::LimitText(change));
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace procedures
