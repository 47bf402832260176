#include "platform/number_text.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace platform {

namespace {

// Enough fraction digits for the exact decimal expansion of any float
// (at most 112 significant digits) and of any double (at most 767).
constexpr int kExactFloat = 120;
constexpr int kExactDouble = 770;

std::string NumberText(double value, int digits, int exact, char letter) {
  // No instrument reply or computed reading should be one of these; a
  // readable word is better than digits that look like a measurement.
  if (std::isnan(value)) return " NaN";
  if (std::isinf(value)) return value < 0 ? "-Inf" : " Inf";
  if (value == 0) return " 0";  // -0 too: it is not below zero
  std::string out = value < 0 ? "-" : " ";

  // to_chars rather than printf: exact for any precision and deaf to the
  // locale's decimal comma.
  char buffer[kExactDouble + 16];
  auto written = std::to_chars(buffer, buffer + sizeof buffer, std::fabs(value), std::chars_format::scientific, exact);
  std::string_view expansion(buffer, written.ptr - buffer);  // d.ddd...e-XX
  size_t e_at = expansion.find('e');
  std::string all_digits = std::string(1, expansion[0]) + std::string(expansion.substr(2, e_at - 2));
  int power = std::atoi(std::string(expansion.substr(e_at + 1)).c_str());

  // Half up on the exact value: the first dropped digit alone decides, since
  // a 5 there means at least halfway.
  std::string kept = all_digits.substr(0, digits);
  if (all_digits[digits] >= '5') {
    int i = digits - 1;
    while (i >= 0 && kept[i] == '9') kept[i--] = '0';
    if (i < 0) {
      kept.insert(kept.begin(), '1');
      kept.pop_back();
      ++power;
    } else {
      ++kept[i];
    }
  }
  while (kept.size() > 1 && kept.back() == '0') kept.pop_back();

  int n = static_cast<int>(kept.size());
  int last = power - (n - 1);  // power of ten of the last kept digit
  if (std::abs(last) <= digits && n + last <= digits) {
    int whole = n + last;  // digits before the point
    if (last >= 0) {
      out += kept + std::string(last, '0');
    } else if (whole > 0) {
      out += kept.substr(0, whole) + "." + kept.substr(whole);
    } else {
      out += "." + std::string(-whole, '0') + kept;
    }
    return out;
  }
  out += kept[0];
  if (n > 1) out += "." + kept.substr(1);
  out += letter;
  out += power < 0 ? '-' : '+';
  std::string exponent = std::to_string(std::abs(power));
  if (exponent.size() < 2) exponent.insert(0, "0");
  return out + exponent;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string SingleText(float value) { return NumberText(value, 7, kExactFloat, 'E'); }

std::string DoubleText(double value) { return NumberText(value, 16, kExactDouble, 'D'); }

std::string IntegerText(int16_t value) {
  return (value < 0 ? "-" : " ") + std::to_string(std::abs(static_cast<int>(value)));
}

std::optional<double> LeadingNumber(std::string_view text) {
  size_t i = 0;
  // Tabs count as blanks too: a reply padded with them still reads.
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  auto digits_from = [&](size_t from) {
    size_t end = from;
    while (end < text.size() && IsDigit(text[end])) ++end;
    return end;
  };

  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  size_t int_begin = i;
  i = digits_from(i);
  size_t int_end = i, frac_begin = i, frac_end = i;
  if (i < text.size() && text[i] == '.') {
    frac_begin = i + 1;
    frac_end = i = digits_from(i + 1);
  }
  if (int_end == int_begin && frac_end == frac_begin) return std::nullopt;

  // from_chars takes no "+" and no "D": the part is rebuilt in its syntax.
  std::string part = negative ? "-" : "";
  part += text.substr(int_begin, i - int_begin);
  long exponent = 0;
  if (i < text.size() && std::string_view("EeDd").find(text[i]) != std::string_view::npos) {
    size_t j = i + 1;
    bool exp_negative = false;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) exp_negative = text[j++] == '-';
    size_t exp_end = digits_from(j);
    if (exp_end > j) {  // "1E" is the number 1 followed by a letter
      part += 'e';
      part += exp_negative ? "-" : "";
      part += text.substr(j, exp_end - j);
      for (size_t k = j; k < exp_end && exponent < 100000; ++k) exponent = exponent * 10 + (text[k] - '0');
      if (exp_negative) exponent = -exponent;
    }
  }

  double value = 0;
  auto result = std::from_chars(part.data(), part.data() + part.size(), value);
  if (result.ec == std::errc::result_out_of_range) {
    // Beyond double range: overflow reads as infinity, underflow as zero,
    // as strtod gives them. The order of the first nonzero digit tells which.
    size_t first = text.substr(int_begin, int_end - int_begin).find_first_not_of('0');
    long order;
    if (first != std::string_view::npos) {
      order = static_cast<long>(int_end - int_begin - first) - 1 + exponent;
    } else {
      size_t lead = text.substr(frac_begin, frac_end - frac_begin).find_first_not_of('0');
      order = -static_cast<long>(lead) - 1 + exponent;
    }
    value = order > 0 ? HUGE_VAL : 0.0;
    if (negative) value = -value;
  }
  return value;
}

double TextToNumber(std::string_view text) { return LeadingNumber(text).value_or(0); }

}  // namespace platform
