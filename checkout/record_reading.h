#pragma once
// What the procedures put in the run's record, beside what they show: each
// reading with the declaration that judged it, plain values, and the steps
// of the guided checks. Each goes to the record at once, before the next
// command goes to the oscilloscope. Without a record nothing happens.
#include <optional>
#include <string>

#include "checkout/measurement.h"

namespace checkout {

struct Reading {
  int channel = 0;
  // Where the check has several: "2 mV/div", "lower", "CH1 inverted, CH2 normal".
  std::string setting{};
  // The value that decided the verdict; none when the reply held no number.
  std::optional<double> value{};
  // The text of the value on the oscilloscope's screen ("" where it shows none).
  std::string shown{};
  // Where the declaration judges the reading as another quantity: that
  // quantity's value.
  std::optional<double> judged{};
  // The reply (or replies, joined by " / ") that the value came from.
  std::string reply{};
};

// A reading judged by `declared`, which gives its verdict (none without a
// value); its name, unit and limits go with it.
void RecordReading(const Measurement& declared, const Reading& reading);
// A value that is not judged by itself (a reference amplitude).
void RecordValue(const std::string& name, const Reading& reading, const std::string& unit);
// A step of a check that the operator reached ("DC coupling").
void RecordStep(const std::string& step);

}  // namespace checkout
