#include <cstdint>
#include <optional>
#include <string>

#include "checkout/checkout_state.h"
#include "checkout/dialogue.h"
#include "checkout/measurement.h"
#include "checkout/record_reading.h"
#include "platform/console.h"
#include "platform/number_text.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

// The peak-to-peak rest of the sum trace, at most 50 mV.
const checkout::Measurement kRejection{.name = "common mode rejection ratio", .unit = "mV", .high = 50, .format = 2};

// The operator trims either channel's variable gain by half a step a press
// until the sum trace is straightest, and ends with button 3.
void AdjustVariables() {
  for (;;) {
    checkout::WaitBezel();
    int16_t n = 0;
    checkout::ReadEvent(n);
    if (n == 3) return;
    // Anything but a bezel button (a failed read, MENU OFF) adjusts nothing;
    // the loop waits for the next press.
    if (n < 1 || n > 5) continue;
    const std::string channel = n <= 2 ? "1" : "2";
    const double direction = n == 1 || n == 4 ? 1 : -1;
    const double end_stop = n == 1 || n == 4 ? 100 : 0;

    double w = platform::TextToNumber(checkout::ReadReply("CH" + channel + "?VAR"));
    if (w != end_stop) checkout::Send("CH" + channel + " VAR:" + platform::DoubleText(w + 0.5 * direction));
  }
}

// A pairing's result as its line shows it: the text and the verdict of the
// rounded magnitude, which the line judges; recorded as it is made.
std::string ResultText(int inverted, float value, bool measured, const std::string& reply) {
  float format = 3;
  std::string text = checkout::FormatReading(value, format);
  const bool passes = measured && kRejection.Passes(value);
  const std::string normal = std::to_string(3 - inverted);
  checkout::RecordReading(kRejection,
                          {.channel = inverted,
                           .setting = "CH" + std::to_string(inverted) + " inverted, CH" + normal + " normal",
                           .value = measured ? std::optional<double>(value) : std::nullopt,
                           .shown = text,
                           .reply = reply});
  return text + checkout::UnitText(kRejection.unit) + " " + checkout::PassFail(passes ? 0.0f : 1.0f);
}

}  // namespace

void CommonModeCheck() {
  checkout::Message("MESS CLR,9:", "  *** COMMON MODE REJECTION CHECK ***");
  platform::Sleep(2);
  checkout::Send("VMO CH1;CH1 FIF;CH2 FIF;ATR SOU:CH1;ACQ NUMAV:32,REP;HOR ASEC:10E-6");
  checkout::Send("START 256;STOP 768;DAT SOU:ADD");
  checkout::Message("MESS CLR,16:", R"(CONNECT LV 215, 50 \4H\&, TO CH1 AND CH2)");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE FOR 5 DIVISIONS P-P");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();

  // Each pairing's result text, made when measured.
  std::string result[2];
  for (int c = 1; c <= 2; ++c) {
    const std::string inverted = std::to_string(c), normal = std::to_string(3 - c);
    checkout::Send("VMO CH1:OFF,ADD");
    checkout::Send("CH" + inverted + " VOL:.05,INV;CH" + normal + " VOL:.05,INV:OFF");
    checkout::Send("HOR ASEC:50E-6;MESS CLR");
    checkout::Message("MESS 11:", "    TESTING CH" + inverted + " INVERTED, CH" + normal + " NORMAL");
    checkout::Message("MESS 6:", "  IF NECESSARY USE THE ASSIGNED BEZEL");
    checkout::Message("MESS 5:", "    BUTTONS TO ADJUST CH1 AND/OR CH2");
    checkout::Message("MESS 4:", "VARIABLE FOR STRAIGHTEST POSSIBLE TRACE");
    checkout::Message("MESS 2:", "   " + checkout::SmallLetters("    chA    ") + std::string(13, ' ') +
                                     checkout::SmallLetters("    chB    "));
    checkout::Message("MESS 1:", R"(    \_       \^   CONTINUE    \_       \^)");
    AdjustVariables();

    checkout::Send("VMO ADD:OFF;HOR ASEC:20E-9");
    checkout::Message("MESS CLR,9:", R"(       CHANGE FREQUENCY TO 50 MH\&)");
    checkout::Send(checkout::PromptWhenReady);
    checkout::WaitBezel();
    checkout::Send("VMO ADD;ACQ MODE:AVG;MESS CLR");
    checkout::ShowProgressBar(10, 9, 16, "PLEASE WAIT ");
    checkout::Send("RUN SAVE;VMO ADD:OFF");

    // A reply without a number is a failed measurement, not a flat trace.
    const std::string max_reply = checkout::ReadReply("MAX?");
    const std::string min_reply = checkout::ReadReply("MINI?");
    std::optional<double> maximum = checkout::ReadingOf(max_reply);
    std::optional<double> minimum = checkout::ReadingOf(min_reply);
    if (maximum && minimum) {
      // Both readings are single-precision values.
      const float high = static_cast<float>(*maximum), low = static_cast<float>(*minimum);
      checkout::Result(1, c) = static_cast<float>((static_cast<double>(high) - low) * 2);
      if (!kRejection.Passes(checkout::Result(1, c))) checkout::Result(2, 1) = 1.0f;
    } else {
      checkout::Result(2, 1) = 1.0f;
    }
    result[c - 1] = ResultText(c, checkout::Result(1, c), maximum && minimum, max_reply + " / " + min_reply);

    if (c == 1) {
      checkout::Message("MESS CLR,9:", R"(    CHANGE FREQUENCY BACK TO 50 \4H\&)");
      checkout::Send(checkout::PromptWhenReady);
      checkout::WaitBezel();
      checkout::Send("CH1 VAR:0;CH2 VAR:0;ACQ MODE:NORM;HOR ASEC:10E-6;RUN ACQ");
    }
  }

  const float fail = checkout::Result(2, 1);
  checkout::Verdict("MESS CLR,11:", "  " + checkout::SmallLetters(kRejection.name) + "    ", fail);
  checkout::Message("MESS 9:", "  CH1 INVERTED, CH2 NORMAL:" + result[0]);
  checkout::Message("MESS 8:", "  CH1 NORMAL, CH2 INVERTED:" + result[1]);
  checkout::Message("MESS 6:", std::string(21, ' ') + "LIMIT: " + checkout::LimitText(kRejection));
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace procedures
