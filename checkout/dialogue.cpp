#include "checkout/dialogue.h"

#include <cfloat>
#include <cmath>

#include "checkout/checkout_state.h"
#include "gpiblib/check_error.h"
#include "gpiblib/message_exchange.h"
#include "gpiblib/srq_wait.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/gpib.h"
#include "platform/number_text.h"
#include "results/recorder.h"

namespace checkout {

void Send(const std::string& command) { gpiblib::WriteDevice(ScopeDev, command); }

void Message(const std::string& prefix, const std::string& text) { Send(prefix + Quote + text + Quote); }

std::string Ask(const std::string& query) { return gpiblib::AskDevice(ScopeDev, query); }

std::string ReadReply(const std::string& query) {
  Send(query);
  std::string reply;
  gpiblib::ReadDevice(ScopeDev, reply);
  return reply;
}

void Verdict(const std::string& prefix, const std::string& text, float fail) {
  results::CheckVerdict(fail > 0 ? results::Verdict::Fail : results::Verdict::Pass);
  Send(prefix + Quote + text + PassFail(fail) + Quote + (fail != 0 ? ";BELL" : ""));
}

void WaitBezel() {
  platform::AtInstrument();
  // Status bytes left from earlier requests would end the wait at once; 16
  // is the oscilloscope's quiet state. A poll that fails ends the draining,
  // as the first one does, rather than repeating forever with a stale byte.
  // A byte that never clears (an instrument stuck in an error) is polled
  // for as long as it lasts, but after the first polls only once each
  // kStuckPollPause, so that it costs neither the processor nor the trace.
  uint8_t status_byte = 0;
  int polls = 0;
  do {
    if (++polls > kPollsAtOnce) platform::CurrentClock().Pass(kStuckPollPause);
    status_byte = 0;
    platform::ibrsp(ScopeDev, status_byte);
    gpiblib::CheckError();
    if (platform::ibsta & platform::ERR) break;
  } while (status_byte != 0 && status_byte != 16);
  int16_t dev = ScopeDev;
  gpiblib::WaitForSRQ(dev);
}

void WaitPress() {
  platform::AtInstrument();
  int16_t dev = ScopeDev;
  gpiblib::WaitForSRQ(dev);
}

WaitNote::WaitNote(const std::string& what, double seconds) { platform::ShowWaitNote(what, seconds); }

WaitNote::~WaitNote() { platform::ShowWaitNote("", 0); }

void ReadEvent(int16_t& value) {
  gpiblib::WriteDevice(ScopeDev, "EVE?");
  gpiblib::CheckError();
  std::string reply;
  gpiblib::ReadDevice(ScopeDev, reply);
  // Halves go to the even neighbour; values past 16 bits are held at its
  // ends, where they still read as a temporary exit or as no button.
  double event = std::nearbyint(platform::TextToNumber(reply) - 449);
  value = static_cast<int16_t>(std::fmax(-32768.0, std::fmin(32767.0, event)));
}

void ShowProgressBar(int16_t seconds, int16_t indent, int16_t line, const std::string& text) {
  const std::string mark = "\\M";
  std::string bar;
  const std::string prefix = "MESS" + platform::IntegerText(line) + ":";
  for (int step = 1; step <= seconds; ++step) {
    int blanks = seconds - static_cast<int>(bar.size() / mark.size()) - 1;
    Message(prefix, std::string(std::max<int>(indent, 0), ' ') + text + bar + std::string(blanks, ' ') + mark);
    bar += mark;
    platform::Sleep(1);
  }
}

std::string FormatReading(float& value, float& format) {
  const double magnitude_format = std::fabs(format);
  const double w = std::trunc(magnitude_format);
  const int d = static_cast<int>(std::lround((magnitude_format - w) * 10));
  const bool negative = value < 0;
  // A format of 0 has no sign to choose by; it rounds like a positive one.
  const double r = format < 0 ? 0 : 0.5;
  format = static_cast<float>(magnitude_format);
  std::string fallback = Digits(value);
  const double scale = std::pow(10.0, d);
  value = static_cast<float>(std::floor(std::fabs(static_cast<double>(value)) * scale + r) / scale);

  std::string i = Digits(std::trunc(value));
  if (static_cast<double>(i.size() + (negative ? 1 : 0)) > w) return fallback;
  std::string text = Digits(value);
  std::string f = text.size() > i.size() ? text.substr(i.size()) : "";
  if (negative) i = "-" + i;
  if (static_cast<double>(i.size()) < w) i = std::string(static_cast<std::size_t>(w) - i.size(), ' ') + i;
  if (d != 0) {
    // The number text of a value below 1 has no "0" before its point, so
    // its fraction lost the point to the integer part's length.
    if (f.empty() || platform::TextToNumber(i) == 0) f = "." + f;
    while (f.size() < static_cast<std::size_t>(d) + 1) f += "0";
  }
  return i + f;
}

std::string PassFail(float flag) { return flag > 0 ? SmallLetters("fail") : "PASS"; }

std::string SmallLetters(const std::string& words) {
  std::string text;
  for (char c : words) {
    text += '\\';
    text += c == ' ' ? '0' : c == '/' ? '?' : c;
  }
  return text;
}

std::string Digits(const std::string& number_text) {
  return !number_text.empty() && number_text[0] == ' ' ? number_text.substr(1) : number_text;
}

std::string Digits(float value) { return Digits(platform::SingleText(value)); }

std::string Digits(int16_t value) { return Digits(platform::IntegerText(value)); }

std::optional<double> ReadingOf(const std::string& reply) {
  std::optional<double> number = platform::LeadingNumber(reply);
  if (!number || !(std::fabs(*number) <= FLT_MAX)) return std::nullopt;
  return number;
}

}  // namespace checkout
