/*
 * Breaks a message into units, a unit into header and arguments, and judges single words and
 * numbers. SplitUnits comes first, ParseUnit takes one of its pieces, and Spells and DecimalNumber
 * then interpret the parts. Malformed text is reported by an empty optional or false, not by an
 * exception.
 */
#include "sim/scope_units.h"

#include <cctype>
#include <cmath>
#include <cstdlib>

namespace sim {

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Trim(const std::string& text) {
  const char* blanks = " \t\r\n";
  std::size_t first = text.find_first_not_of(blanks);
  if (first == std::string::npos) return "";
  std::size_t last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::vector<std::string> SplitUnits(const std::string& message) {
  std::vector<std::string> units;
  std::string unit;
  bool quoted = false;
  auto finish = [&] {
    std::string trimmed = Trim(unit);
    if (!trimmed.empty()) units.push_back(trimmed);
    unit.clear();
  };
  for (char c : message) {
    // A semicolon inside quotes is kept as text. An unclosed quote therefore draws the remainder
    // of the message into one unit.
    if (c == '"') quoted = !quoted;
    if (c == ';' && !quoted) {
      finish();
    } else {
      unit += c;
    }
  }
  finish();
  return units;
}

// A question mark after the first quote is text and does not make a query.
bool IsQueryUnit(const std::string& unit) { return unit.substr(0, unit.find('"')).find('?') != std::string::npos; }

namespace {

// Splits at `separator`, blanks around each piece removed.
std::vector<std::string> Pieces(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  std::size_t start = 0;
  for (;;) {
    std::size_t end = text.find(separator, start);
    // For the last piece `end` is npos, and substr cuts the excess length at the end of the text.
    // Empty pieces are kept: "VOL:" gives "VOL" and "".
    pieces.push_back(Trim(text.substr(start, end - start)));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

std::optional<Unit> ParseUnit(const std::string& text) {
  std::string unit = Trim(text);
  std::size_t end = 0;
  while (end < unit.size() && std::isalnum(static_cast<unsigned char>(unit[end]))) ++end;
  if (end == 0) return std::nullopt;
  Unit parsed;
  parsed.header = Upper(unit.substr(0, end));
  parsed.query = IsQueryUnit(unit);
  std::size_t rest = end;
  if (parsed.query) {
    // The mark must follow the header directly: "CH1? VOL" parses, "CH1 VOL?" does not.
    if (rest >= unit.size() || unit[rest] != '?') return std::nullopt;
    ++rest;
  } else if (rest < unit.size() && unit[rest] != ' ' && unit[rest] != '\t') {
    return std::nullopt;  // "CH1X" or "MESS:..." is no header
  }
  parsed.rest = Trim(unit.substr(rest));
  // "CH1 vol:1,cou:dc" gives {VOL,1} and {COU,DC}, while `rest` keeps its case. Without this test
  // a bare header would get one empty item instead of none.
  if (!parsed.rest.empty()) {
    for (const std::string& item : Pieces(Upper(parsed.rest), ',')) parsed.items.push_back(Pieces(item, ':'));
  }
  return parsed;
}

bool Spells(const std::string& word, const std::string& keyword) {
  // The capitals that lead the keyword are its shortest form: VOLts accepts VOL, VOLT and VOLTS,
  // but neither VO nor VOLTSX.
  std::size_t required = 0;
  while (required < keyword.size() && !std::islower(static_cast<unsigned char>(keyword[required]))) ++required;
  std::string w = Upper(word);
  std::string k = Upper(keyword);
  return w.size() >= required && w.size() <= k.size() && k.compare(0, w.size(), w) == 0;
}

std::optional<double> DecimalNumber(const std::string& text) {
  std::size_t i = 0;
  auto digits = [&] {
    std::size_t from = i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  // Accepts "5." and ".5" but not "." alone.
  if (mantissa == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'E' || text[i] == 'e')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() == 0) return std::nullopt;
  }
  if (i != text.size()) return std::nullopt;
  // The text is checked before this because strtod alone would also take hexadecimal, "inf" and
  // leading blanks. An overflow such as 1E999 becomes infinite and is refused next.
  double value = std::strtod(text.c_str(), nullptr);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace sim
