#include <cstdint>
#include <optional>
#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "app/measurement.h"
#include "app/record_reading.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

// The peak-to-peak rest of the sum trace, at most 50 mV.
const app::Measurement kRejection{.name = "common mode rejection ratio", .unit = "mV", .high = 50, .format = 2};

// The operator trims either channel's variable gain by half a step a press
// until the sum trace is straightest, and ends with button 3.
void AdjustVariables() {
  for (;;) {
    app::WaitBezel();
    int16_t n = 0;
    app::ReadEvent(n);
    if (n == 3) return;
    // Anything but a bezel button (a failed read, MENU OFF) adjusts nothing;
    // the loop waits for the next press.
    if (n < 1 || n > 5) continue;
    const std::string channel = n <= 2 ? "1" : "2";
    const double direction = n == 1 || n == 4 ? 1 : -1;
    const double end_stop = n == 1 || n == 4 ? 100 : 0;

    double w = platform::TextToNumber(app::ReadReply("CH" + channel + "?VAR"));
    if (w != end_stop) app::Send("CH" + channel + " VAR:" + platform::DoubleText(w + 0.5 * direction));
  }
}

// A pairing's result as its line shows it: the text and the verdict of the
// rounded magnitude, which the line judges; recorded as it is made.
std::string ResultText(int inverted, float value, bool measured, const std::string& reply) {
  float format = 3;
  std::string text = app::FormatReading(value, format);
  const bool passes = measured && kRejection.Passes(value);
  const std::string normal = std::to_string(3 - inverted);
  app::RecordReading(kRejection, {.channel = inverted,
                                  .setting = "CH" + std::to_string(inverted) + " inverted, CH" + normal + " normal",
                                  .value = measured ? std::optional<double>(value) : std::nullopt,
                                  .shown = text,
                                  .passes = passes,
                                  .reply = reply});
  return text + app::UnitText(kRejection.unit) + " " + app::PassFail(passes ? 0.0f : 1.0f);
}

}  // namespace

void CommonModeCheck() {
  app::Message("MESS CLR,9:", "  *** COMMON MODE REJECTION CHECK ***");
  platform::Sleep(2);
  app::Send("VMO CH1;CH1 FIF;CH2 FIF;ATR SOU:CH1;ACQ NUMAV:32,REP;HOR ASEC:10E-6");
  app::Send("START 256;STOP 768;DAT SOU:ADD");
  app::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2)");
  app::Message("MESS 15:", "ADJUST AMPLITUDE FOR 5 DIVISIONS P-P");
  app::Send(app::PromptWhenReady);
  app::WaitBezel();

  // Each pairing's result text, made when measured.
  std::string result[2];
  for (int c = 1; c <= 2; ++c) {
    const std::string inverted = std::to_string(c), normal = std::to_string(3 - c);
    app::Send("VMO CH1:OFF,ADD");
    app::Send("CH" + inverted + " VOL:.05,INV;CH" + normal + " VOL:.05,INV:OFF");
    app::Send("HOR ASEC:50E-6;MESS CLR");
    app::Message("MESS 11:", "    TESTING CH" + inverted + " INVERTED, CH" + normal + " NORMAL");
    app::Message("MESS 6:", "  IF NECESSARY USE THE ASSIGNED BEZEL");
    app::Message("MESS 5:", "    BUTTONS TO ADJUST CH1 AND/OR CH2");
    app::Message("MESS 4:", "VARIABLE FOR STRAIGHTEST POSSIBLE TRACE");
    app::Message("MESS 2:",
                 "   " + app::SmallLetters("    chA    ") + std::string(13, ' ') + app::SmallLetters("    chB    "));
    app::Message("MESS 1:", R"(    \_       \^   CONTINUE    \_       \^)");
    AdjustVariables();

    app::Send("VMO ADD:OFF;HOR ASEC:20E-9");
    app::Message("MESS CLR,9:", R"(       CHANGE FREQUENCY TO 50 MH\&)");
    app::Send(app::PromptWhenReady);
    app::WaitBezel();
    app::Send("VMO ADD;ACQ MODE:AVG;MESS CLR");
    app::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");
    app::Send("RUN SAVE;VMO ADD:OFF");

    // A reply without a number is a failed measurement, not a flat trace.
    const std::string max_reply = app::ReadReply("MAX?");
    const std::string min_reply = app::ReadReply("MINI?");
    std::optional<double> maximum = app::ReadingOf(max_reply);
    std::optional<double> minimum = app::ReadingOf(min_reply);
    if (maximum && minimum) {
      // Both readings are single-precision values.
      const float high = static_cast<float>(*maximum), low = static_cast<float>(*minimum);
      app::Result(1, c) = static_cast<float>((static_cast<double>(high) - low) * 2);
      if (!kRejection.Passes(app::Result(1, c))) app::Result(2, 1) = 1.0f;
    } else {
      app::Result(2, 1) = 1.0f;
    }
    result[c - 1] = ResultText(c, app::Result(1, c), maximum && minimum, max_reply + " / " + min_reply);

    if (c == 1) {
      app::Message("MESS CLR,9:", R"(    CHANGE FREQUENCY BACK TO 50 \4H\&)");
      app::Send(app::PromptWhenReady);
      app::WaitBezel();
      app::Send("CH1 VAR:0;CH2 VAR:0;ACQ MODE:NORM;HOR ASEC:10E-6;RUN ACQ");
    }
  }

  const float fail = app::Result(2, 1);
  app::Verdict("MESS CLR,11:", "  " + app::SmallLetters(kRejection.name) + "    ", fail);
  app::Message("MESS 9:", "  CH1 INVERTED, CH2 NORMAL:" + result[0]);
  app::Message("MESS 8:", "  CH1 NORMAL, CH2 INVERTED:" + result[1]);
  app::Message("MESS 6:", std::string(21, ' ') + "LIMIT: " + app::LimitText(kRejection));
  app::Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
