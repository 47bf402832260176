#pragma once
// A measured quantity of a check, declared once beside the check with the
// limits it must lie within: the same declaration judges every reading and
// writes the limit's text on the oscilloscope's screen, so the two cannot
// drift apart.
#include <limits>
#include <string>

namespace checkout {

inline constexpr double NoLimit = std::numeric_limits<double>::infinity();

struct Measurement {
  std::string name;       // plain words: "calibrator signal"
  std::string unit;       // plain unit of readings and limits: "mV", "%"; "" for a ratio
  double low = -NoLimit;  // the lowest reading that passes
  double high = NoLimit;  // the highest reading that passes
  float format = 0;       // the FormatReading format of the limit's numbers

  // A reading on a limit passes. Only a reading beyond one fails, so a
  // value that compares with nothing is not failed here.
  bool Passes(double reading) const { return !(reading < low || reading > high); }
};

// The limit as the oscilloscope shows it after "LIMIT:": both numbers of a
// range with the unit after a blank ("396.0 - 404.0 \;V"), a single limit
// with the unit right after it (" 4.0%").
std::string LimitText(const Measurement& measurement);

// The oscilloscope's text of a unit: its milli sign before a base unit
// ("mV" is "\;V"); other units as they stand.
std::string UnitText(const std::string& unit);

}  // namespace checkout
