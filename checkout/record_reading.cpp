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

}  // namespace

void RecordReading(const Measurement& declared, const Reading& reading) {
  results::Measurement m = Plain(declared.name, reading, declared.unit.empty() ? "ratio" : declared.unit);
  if (std::isfinite(declared.low)) m.low = AsRead(declared.low);
  if (std::isfinite(declared.high)) m.high = AsRead(declared.high);
  m.verdict = !reading.value   ? results::Verdict::NoReading
              : reading.passes ? results::Verdict::Pass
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
