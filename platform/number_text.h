#pragma once
// The PC's number texts: how a number is written on the screen and in the
// commands sent to an instrument, and how a reply is read back as a number.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

// Seven significant digits, rounded half up from the exact binary value,
// trailing zeros dropped; fixed form (".15", "511") while it fits in seven
// digit places, else "d.ddddddE+XX". A blank leads values >= 0, "-" negative.
std::string SingleText(float value);
// The same with sixteen digits and "D" for the exponent.
std::string DoubleText(double value);
// "-" or a blank, then the digits.
std::string IntegerText(int16_t value);

// The longest leading decimal number after leading blanks (sign, digits,
// point, exponent with E or D); 0 when the text does not start with one.
double TextToNumber(std::string_view text);
// The same, telling apart a text that holds no number (nothing).
std::optional<double> LeadingNumber(std::string_view text);

}  // namespace platform
