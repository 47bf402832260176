#include "checkout/record_reading.h"

#include <charconv>
#include <cmath>

#include "results/recorder.h"

namespace checkout {

namespace {

// A single-precision value as the decimal number that it reads as (2.1, not
// 2.0999999046325684): the record keeps what the check computed.
std::optional<double> AsRead(std::optional<double> value) {
  if (!value || !std::isfinite(*value) || static_cast<double>(static_cast<float>(*value)) != *value) return value;
  char text[32];
  auto [end, ec] = std::to_chars(text, text + sizeof text, static_cast<float>(*value));
  double decimal = *value;
  if (ec == std::errc()) std::from_chars(text, end, decimal);
  return decimal;
}

results::Measurement Plain(const std::string& name, const Reading& reading, const std::string& unit) {
  results::Measurement m;
  m.name = name;
  m.channel = reading.channel;
  m.setting = reading.setting;
  m.value = AsRead(reading.value);
  // The screen's texts are padded to their columns; the record keeps the text.
  const std::size_t start = reading.shown.find_first_not_of(' ');
  m.shown = start == std::string::npos ? "" : reading.shown.substr(start);
  m.unit = unit;
  m.reply = reading.reply;
  return m;
}

bool Passes(const Measurement& declared, const Reading& reading) {
  if (declared.judged_as) return declared.judged_as->Passes(reading.judged.value_or(*reading.value));
  return declared.Passes(*reading.value);
}

}  // namespace

void RecordReading(const Measurement& declared, const Reading& reading) {
  results::Measurement m = Plain(declared.name, reading, declared.unit.empty() ? "ratio" : declared.unit);
  // A share's limits are recorded as the amounts they come to.
  const double whole = declared.share_of.value_or(1);
  if (std::isfinite(declared.low * whole)) m.low = AsRead(declared.low * whole);
  if (std::isfinite(declared.high * whole)) m.high = AsRead(declared.high * whole);
  m.verdict = !reading.value              ? results::Verdict::NoReading
              : Passes(declared, reading) ? results::Verdict::Pass
                                          : results::Verdict::Fail;
  results::Measure(m);
}

void RecordValue(const std::string& name, const Reading& reading, const std::string& unit) {
  results::Measurement m = Plain(name, reading, unit);
  if (!reading.value) m.verdict = results::Verdict::NoReading;
  results::Measure(m);
}

void RecordStep(const std::string& step) {
  results::Measurement m;
  m.name = "step";
  m.setting = step;
  results::Measure(m);
}

}  // namespace checkout
