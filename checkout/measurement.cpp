/*
 * Judges readings against a declaration's limits and writes those same limits as screen text
 * through FormatReading.
 */
#include "checkout/measurement.h"

#include <cmath>

#include "checkout/dialogue.h"

namespace checkout {

namespace {

std::string Number(double limit, float format) {
  // FormatReading overwrites both of its arguments, so it works on local copies here.
  float value = static_cast<float>(limit);
  return FormatReading(value, format);
}

}  // namespace

bool Measurement::Passes(double reading) const {
  const double judged = share_of ? Share(reading, *share_of) : reading;
  if (finite_only && !std::isfinite(judged)) return false;
  // Written as a negation so that NaN, which compares false with both limits, passes unless
  // finite_only is set.
  return !(judged < low || judged > high);
}

double Share(double part, double whole) { return whole == 0 ? 0.0 : part / whole; }

std::string LimitText(const Measurement& measurement) {
  const bool has_low = std::isfinite(measurement.low), has_high = std::isfinite(measurement.high);
  const std::string unit = UnitText(measurement.unit);
  if (has_low && has_high) {
    return Number(measurement.low, measurement.format) + " - " + Number(measurement.high, measurement.format) + " " +
           unit;
  }
  return Number(has_low ? measurement.low : measurement.high, measurement.format) + unit;
}

std::string UnitText(const std::string& unit) {
  // Only two-character units qualify: "mV" gives "\;V", while "m" or "mHz" stays unchanged.
  if (unit.size() == 2 && unit[0] == 'm') return "\\;" + unit.substr(1);
  return unit;
}

}  // namespace checkout
