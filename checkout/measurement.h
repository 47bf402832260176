#pragma once
// A measured quantity of a check, declared once beside the check with the
// limits it must lie within: the same declaration judges every reading and
// writes the limit's text on the oscilloscope's screen, so the two cannot
// drift apart.
#include <limits>
#include <optional>
#include <string>

namespace checkout {

inline constexpr double NoLimit = std::numeric_limits<double>::infinity();

struct Measurement {
  std::string name;       // plain words: "calibrator signal"
  std::string unit;       // plain unit of readings and limits: "mV", "%"; "" for a ratio
  double low = -NoLimit;  // the lowest reading that passes
  double high = NoLimit;  // the highest reading that passes
  float format = 0;       // the FormatReading format of the limit's numbers
  // Where a check judges a reading otherwise than by its value within the
  // limits, the declaration says how (as the check's own table judges it):
  // the reading is judged as its share of this amount (the test amplitude
  // as a share of the reference amplitude), and the limits are shares;
  std::optional<double> share_of{};
  // a reading (or share) that is not a finite number fails, where an
  // amplitude that overflowed must not pass;
  bool finite_only = false;
  // the reading is another view of a quantity that this declaration judges
  // (the vertical accuracy check's error in percent, judged as its reading
  // in volts): the record's verdict is that declaration's of the
  // quantity's value, given with the reading.
  const Measurement* judged_as = nullptr;

  // A reading on a limit passes. Only a reading beyond one fails, so a
  // value that compares with nothing is not failed here unless the
  // declaration says so.
  bool Passes(double reading) const;
};

// `part` as a share of `whole`; a whole of 0 gives no share to pass with,
// and counts as 0.
double Share(double part, double whole);

// The limit as the oscilloscope shows it after "LIMIT:": both numbers of a
// range with the unit after a blank ("396.0 - 404.0 \;V"), a single limit
// with the unit right after it (" 4.0%").
std::string LimitText(const Measurement& measurement);

// The oscilloscope's text of a unit: its milli sign before a base unit
// ("mV" is "\;V"); other units as they stand.
std::string UnitText(const std::string& unit);

}  // namespace checkout
