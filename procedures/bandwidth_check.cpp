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

// The peak-to-peak amplitude of the data source: (maximum - minimum) x 4.
// Nothing when either reply holds no number. `replies` gets both replies.
std::optional<float> Amplitude(std::string& replies) {
  const std::string max_reply = checkout::Ask("MAX?");
  const std::string min_reply = checkout::Ask("MINI?");
  replies = max_reply + " / " + min_reply;
  std::optional<double> maximum = checkout::ReadingOf(max_reply);
  std::optional<double> minimum = checkout::ReadingOf(min_reply);
  if (!maximum || !minimum) return std::nullopt;
  return static_cast<float>((*maximum - *minimum) * 4.0);
}

// The ratio limit is a single-precision constant. A ratio that is not a
// finite number (an amplitude that overflowed) fails.
const checkout::Measurement kRatio{.name = "ratio", .unit = "", .low = 0.7f, .finite_only = true};

// The generator and test frequency of the model: the fast models' at 300 MHz.
struct TestSignal {
  std::string generator, frequency, time_base;
};

// A channel's line of the result: its limit and measured texts and its
// verdict, made when measured.
struct ChannelLine {
  std::string limit, measured, verdict;
};

// An amplitude as measured: nothing when a reply held no number.
struct Measured {
  std::optional<float> amplitude;
  std::string replies;
};

// The channel's line judges the amplitudes as shown, so at the very edge
// of the limit it may differ from the overall verdict. Recorded as made.
ChannelLine JudgeChannel(int16_t ch, const TestSignal& signal, const Measured& reference, const Measured& test) {
  const bool unread = !reference.amplitude || !test.amplitude;
  ChannelLine line;
  float shown_reference = checkout::Result(1, ch), format = 2.1f;
  checkout::FormatReading(shown_reference, format);
  float limit_value = static_cast<float>(kRatio.low * static_cast<double>(shown_reference));
  format = 4.0f;
  line.limit = checkout::FormatReading(limit_value, format);
  float shown_measured = checkout::Result(2, ch);
  format = 7.0f;
  line.measured = checkout::FormatReading(shown_measured, format);
  const double shown_ratio = checkout::Share(shown_measured, shown_reference);
  const bool passes = !unread && kRatio.Passes(shown_ratio);
  line.verdict = checkout::PassFail(passes ? 0.0f : 1.0f);
  checkout::RecordValue("reference amplitude",
                        {.channel = ch,
                         .setting = "50 kHz",
                         .value = reference.amplitude ? std::optional<double>(shown_reference) : std::nullopt,
                         .reply = reference.replies},
                        "mV");
  // The test amplitude is judged as a share of the reference as shown; an
  // unread reference shows as 0 and fails it.
  const checkout::Measurement amplitude{
      .name = "test amplitude", .unit = "mV", .low = kRatio.low, .share_of = shown_reference, .finite_only = true};
  checkout::RecordReading(amplitude, {.channel = ch,
                                      .setting = signal.frequency + " MHz",
                                      .value = test.amplitude ? std::optional<double>(shown_measured) : std::nullopt,
                                      .shown = line.measured,
                                      .reply = test.replies});
  checkout::RecordReading(kRatio, {.channel = ch,
                                   .setting = signal.frequency + " MHz",
                                   .value = unread ? std::nullopt : std::optional<double>(shown_ratio)});
  return line;
}

// Channel `ch` at 50 kHz and at the test frequency; its amplitudes go into
// the result table, a failure into the overall verdict.
ChannelLine MeasureChannel(int16_t ch, const TestSignal& signal) {
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("DAT SOU:CH" + checkout::Digits(ch));
  Measured reference, test;
  reference.amplitude = Amplitude(reference.replies);
  checkout::Result(1, ch) = reference.amplitude.value_or(0);
  checkout::Send("HOR ASEC:" + signal.time_base + "E-9;ACQ REP:OFF");
  checkout::Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO " + signal.frequency + " MH\\&");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("MESS CLR;ACQ REP:ON");
  checkout::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
  if (checkout::ModelIndex == 1) checkout::ShowProgressBar(6, 9, 16, "PLEASE WAIT ");
  checkout::Send("RUN SAVE");
  test.amplitude = Amplitude(test.replies);
  checkout::Result(2, ch) = test.amplitude.value_or(0);
  // A reply without a number fails its channel, whatever the amplitudes say.
  const bool unread = !reference.amplitude || !test.amplitude;
  if (unread || !kRatio.Passes(checkout::Share(checkout::Result(2, ch), checkout::Result(1, ch)))) {
    checkout::Result(3, 1) = 1;
  }
  return JudgeChannel(ch, signal, reference, test);
}

void MoveSignalToChannel2() {
  checkout::Send("VMO CH1:OFF;HOR ASEC:5E-6");
  checkout::Message("MESS CLR,9:", "           MOVE SIGNAL TO CH2");
  checkout::Send(checkout::PromptWhenReady);
  checkout::WaitBezel();
  checkout::Send("VMO CH2;ATR SOU:CH2");
  checkout::Message("MESS CLR,16:", "CHANGE THE FREQUENCY TO 50 \\4H\\&");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVS");
}

void ShowResult(const ChannelLine (&line)[3]) {
  checkout::Verdict("MESS CLR,12:", std::string(12, ' ') + checkout::SmallLetters("bandwidth") + std::string(11, ' '),
                    checkout::Result(3, 1));
  // A backslash and a blank after "limit", where the other words have "\0".
  checkout::Message("MESS 10:",
                    "            " + checkout::SmallLetters("limit") + "\\    " + checkout::SmallLetters("measured"));
  for (int16_t ch = 1; ch <= 2; ++ch) {
    checkout::Message("MESS " + checkout::Digits(static_cast<int16_t>(9 - ch)) + ":",
                      "    CH" + checkout::Digits(ch) + ":   " + line[ch].limit + " \\;V" + line[ch].measured +
                          " \\;V    " + line[ch].verdict);
  }
  checkout::Send(checkout::PromptMainMenu);
  checkout::WaitBezel();
}

}  // namespace

// The amplitude at the test frequency must keep at least 0.7 of the
// amplitude at 50 kHz, on both channels.
void BandwidthCheck() {
  checkout::Message("MESS CLR,9:", "         *** BANDWIDTH CHECK ***");
  platform::Sleep(2);
  const bool fast = checkout::ModelIndex >= 3;
  const TestSignal signal{
      .generator = fast ? "LV 260" : "LV 215", .frequency = fast ? "300" : "150", .time_base = fast ? "2" : "5"};

  checkout::Send("MESS CLR;VMO CH1;CH1 FIF;CH2 FIF");
  checkout::Send("HOR ASEC:5E-6;ACQ REP:ON;DAT SOU:CH1");
  checkout::Message("MESS CLR,16:", "CONNECT " + signal.generator + ", 50 \\4H\\&, TO CH1");
  checkout::Message("MESS 15:", "ADJUST AMPLITUDE FOR 6 DIVISIONS P-P");

  ChannelLine line[3];
  for (int16_t ch = 1; ch <= 2; ++ch) {
    line[ch] = MeasureChannel(ch, signal);
    checkout::Send("VMO CH" + checkout::Digits(ch) + ":OFF");
    checkout::Send("RUN ACQ");
    if (ch == 1) MoveSignalToChannel2();
  }
  ShowResult(line);
}

}  // namespace procedures
