#include <cstdint>
#include <optional>
#include <string>

#include "app/checkout_state.h"
#include "app/dialogue.h"
#include "platform/console.h"
#include "procedures/procedures.h"

namespace procedures {

namespace {

// The peak-to-peak amplitude of the data source: (maximum - minimum) x 4.
// Nothing when either reply holds no number.
std::optional<float> Amplitude() {
  std::optional<double> maximum = app::ReadingOf(app::Ask("MAX?"));
  std::optional<double> minimum = app::ReadingOf(app::Ask("MINI?"));
  if (!maximum || !minimum) return std::nullopt;
  return static_cast<float>((*maximum - *minimum) * 4.0);
}

// A reference of 0 gives no ratio to pass with: it counts as 0.
double Ratio(float measured, float reference) {
  return reference == 0 ? 0.0 : static_cast<double>(measured) / static_cast<double>(reference);
}

}  // namespace

// The amplitude at the test frequency must keep at least 0.7 of the
// amplitude at 50 kHz, on both channels.
void BandwidthCheck() {
  using app::Message;
  using app::Result;
  using app::Send;
  const float limit = 0.7f;
  Message("MESS CLR,9:", "         *** BANDWIDTH CHECK ***");
  platform::Sleep(2);
  const bool fast = app::ModelIndex >= 3;
  const std::string generator = fast ? "LV 260" : "LV 215";
  const std::string frequency = fast ? "300" : "150";
  const std::string time_base = fast ? "2" : "5";

  Send("MESS CLR;VMO CH1;CH1 FIF;CH2 FIF");
  Send("HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1");
  Message("MESS CLR,16:", "CONNECT " + generator + ", 50 \\4H\\&, TO CH1");
  Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVISIONS P-P");

  // A reply without a number fails its channel, whatever the amplitudes say.
  bool unread[3] = {false, false, false};
  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string digit = app::Digits(ch);
    Send(app::PromptWhenReady);
    app::WaitBezel();
    Send("DAT SOU:CH" + digit);
    std::optional<float> reference = Amplitude();
    Result(1, ch) = reference.value_or(0);
    Send("HOR ASEC:" + time_base + "E-9;ACQ REP:OFF");
    Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO " + frequency + " MH\\&");
    Send(app::PromptWhenReady);
    app::WaitBezel();
    Send("MESS CLR;ACQ REP:ON");
    app::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
    if (app::ModelIndex == 1) app::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
    Send("RUN SAVE");
    std::optional<float> measured = Amplitude();
    Result(2, ch) = measured.value_or(0);
    unread[ch] = !reference || !measured;
    if (unread[ch] || Ratio(Result(2, ch), Result(1, ch)) < limit) Result(3, 1) = 1;
    Send("VMO CH" + digit + ":OFF");
    Send("RUN ACQ");
    if (ch == 1) {
      Send("VMO CH1:OFF;HOR ASEC:5E-6");
      Message("MESS CLR,9:", "           MOVE SIGNAL TO CH2");
      Send(app::PromptWhenReady);
      app::WaitBezel();
      Send("VMO CH2;ATR SOU:CH2");
      Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO 50 \\4H\\&");
      Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVS");
    }
  }

  app::Verdict("MESS CLR,12:", std::string(12, ' ') + "\\b\\a\\n\\d\\w\\i\\d\\t\\h" + std::string(11, ' '),
               Result(3, 1));
  Message("MESS 10:", "            \\l\\i\\m\\i\\t\\    \\m\\e\\a\\s\\u\\r\\e\\d");
  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string digit = app::Digits(ch);
    // The channel lines judge the amplitudes as shown, so at the very edge
    // of the limit they may differ from the overall verdict.
    float format = 2.1f;
    app::FormatReading(Result(1, ch), format);
    float limit_value = static_cast<float>(static_cast<double>(limit) * static_cast<double>(Result(1, ch)));
    format = 4.0f;
    const std::string limit_text = app::FormatReading(limit_value, format);
    format = 7.0f;
    const std::string measured_text = app::FormatReading(Result(2, ch), format);
    const float flag = unread[ch] ? 1.0f : static_cast<float>(limit - Ratio(Result(2, ch), Result(1, ch)));
    Message("MESS " + app::Digits(static_cast<int16_t>(9 - ch)) + ":",
            "    CH" + digit + ":   " + limit_text + " \\;V" + measured_text + " \\;V    " + app::PassFail(flag));
  }
  Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
