#pragma once
// The K9XX command syntax: a command text is a list of units separated by
// ";" outside double quotes; a unit is a header, a "?" when it is a query,
// and arguments "KEY:VALUE:VALUE,KEY,..." (message units carry a quoted text
// instead). Keywords may be shortened down to their required part.
#include <optional>
#include <string>
#include <vector>

namespace sim {

// The units of a command text, blanks and line ends around each removed;
// units that are empty after that are left out.
std::vector<std::string> SplitUnits(const std::string& message);

// A unit is a query when its part before any double quote holds "?".
bool IsQueryUnit(const std::string& unit);

struct Unit {
  std::string header;  // upper case
  bool query = false;
  // What follows the header (and its "?"), blanks around it removed, as received.
  std::string rest;
  // rest in upper case, split at "," and then at ":".
  std::vector<std::vector<std::string>> items;
};

// Nothing when the unit has no header or its "?" does not follow the header.
std::optional<Unit> ParseUnit(const std::string& text);

// Does `word` spell `keyword`? The keyword's upper-case part is required,
// its lower-case tail may be left off from the end: "MOD" and "MODE" spell
// "MODe", "MO" does not. Case-insensitive.
bool Spells(const std::string& word, const std::string& keyword);

// A decimal number in full: sign, digits, point, exponent ("+.5", "1E-3",
// "-2.980232E-08"); nothing for anything else.
std::optional<double> DecimalNumber(const std::string& text);

std::string Upper(std::string text);
std::string Trim(const std::string& text);

}  // namespace sim
