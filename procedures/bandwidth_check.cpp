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

namespace {

// The peak-to-peak amplitude of the data source: (maximum - minimum) x 4.
// Nothing when either reply holds no number. `replies` gets both replies.
std::optional<float> Amplitude(std::string& replies) {
  const std::string max_reply = app::Ask("MAX?");
  const std::string min_reply = app::Ask("MINI?");
  replies = max_reply + " / " + min_reply;
  std::optional<double> maximum = app::ReadingOf(max_reply);
  std::optional<double> minimum = app::ReadingOf(min_reply);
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
  // The ratio limit is a single-precision constant.
  const app::Measurement ratio{.name = "bandwidth", .unit = "", .low = 0.7f};
  app::Message("MESS CLR,9:", "         *** BANDWIDTH CHECK ***");
  platform::Sleep(2);
  const bool fast = app::ModelIndex >= 3;
  const std::string generator = fast ? "LV 260" : "LV 215";
  const std::string frequency = fast ? "300" : "150";
  const std::string time_base = fast ? "2" : "5";

  app::Send("MESS CLR;VMO CH1;CH1 FIF;CH2 FIF");
  app::Send("HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1");
  app::Message("MESS CLR,16:", "CONNECT " + generator + ", 50 \\4H\\&, TO CH1");
  app::Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVISIONS P-P");

  // Each channel's limit and measured texts and verdict as its line shows
  // them, made when measured.
  std::string limit_text[3], measured_text[3], verdict[3];
  for (int16_t ch = 1; ch <= 2; ++ch) {
    const std::string digit = app::Digits(ch);
    app::Send(app::PromptWhenReady);
    app::WaitBezel();
    app::Send("DAT SOU:CH" + digit);
    std::string reference_replies, measured_replies;
    std::optional<float> reference = Amplitude(reference_replies);
    app::Result(1, ch) = reference.value_or(0);
    app::Send("HOR ASEC:" + time_base + "E-9;ACQ REP:OFF");
    app::Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO " + frequency + " MH\\&");
    app::Send(app::PromptWhenReady);
    app::WaitBezel();
    app::Send("MESS CLR;ACQ REP:ON");
    app::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
    if (app::ModelIndex == 1) app::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
    app::Send("RUN SAVE");
    std::optional<float> measured = Amplitude(measured_replies);
    app::Result(2, ch) = measured.value_or(0);
    // A reply without a number fails its channel, whatever the amplitudes say.
    const bool unread = !reference || !measured;
    if (unread || !ratio.Passes(Ratio(app::Result(2, ch), app::Result(1, ch)))) app::Result(3, 1) = 1;

    // The channel's line judges the amplitudes as shown, so at the very edge
    // of the limit it may differ from the overall verdict.
    float shown_reference = app::Result(1, ch), format = 2.1f;
    app::FormatReading(shown_reference, format);
    float limit_value = static_cast<float>(ratio.low * static_cast<double>(shown_reference));
    format = 4.0f;
    limit_text[ch] = app::FormatReading(limit_value, format);
    float shown_measured = app::Result(2, ch);
    format = 7.0f;
    measured_text[ch] = app::FormatReading(shown_measured, format);
    const double shown_ratio = Ratio(shown_measured, shown_reference);
    const bool passes = !unread && ratio.Passes(shown_ratio);
    verdict[ch] = app::PassFail(passes ? 0.0f : 1.0f);
    app::RecordValue("reference amplitude",
                     {.channel = ch,
                      .setting = "50 kHz",
                      .value = reference ? std::optional<double>(shown_reference) : std::nullopt,
                      .reply = reference_replies},
                     "mV");
    const app::Measurement amplitude{
        .name = "test amplitude", .unit = "mV", .low = ratio.low * static_cast<double>(shown_reference)};
    app::RecordReading(amplitude, {.channel = ch,
                                   .setting = frequency + " MHz",
                                   .value = measured ? std::optional<double>(shown_measured) : std::nullopt,
                                   .shown = measured_text[ch],
                                   .passes = passes,
                                   .reply = measured_replies});
    app::Measurement channel_ratio = ratio;
    channel_ratio.name = "ratio";
    app::RecordReading(channel_ratio, {.channel = ch,
                                       .setting = frequency + " MHz",
                                       .value = unread ? std::nullopt : std::optional<double>(shown_ratio),
                                       .passes = passes});
    app::Send("VMO CH" + digit + ":OFF");
    app::Send("RUN ACQ");
    if (ch == 1) {
      app::Send("VMO CH1:OFF;HOR ASEC:5E-6");
      app::Message("MESS CLR,9:", "           MOVE SIGNAL TO CH2");
      app::Send(app::PromptWhenReady);
      app::WaitBezel();
      app::Send("VMO CH2;ATR SOU:CH2");
      app::Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO 50 \\4H\\&");
      app::Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVS");
    }
  }

  app::Verdict("MESS CLR,12:", std::string(12, ' ') + app::SmallLetters(ratio.name) + std::string(11, ' '),
               app::Result(3, 1));
  // A backslash and a blank after "limit", where the other words have "\0".
  app::Message("MESS 10:", "            " + app::SmallLetters("limit") + "\\    " + app::SmallLetters("measured"));
  for (int16_t ch = 1; ch <= 2; ++ch) {
    app::Message(
        "MESS " + app::Digits(static_cast<int16_t>(9 - ch)) + ":",
        "    CH" + app::Digits(ch) + ":   " + limit_text[ch] + " \\;V" + measured_text[ch] + " \\;V    " + verdict[ch]);
  }
  app::Send(app::PromptMainMenu);
  app::WaitBezel();
}

}  // namespace procedures
