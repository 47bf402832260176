#pragma once
// The unit and the operator, asked on the PC's screen before the banner of
// a recorded run at a terminal that was not given --serial: a record that
// says "serial not given" identifies nothing, and nothing can correct it
// afterwards.
#include <optional>
#include <string>

namespace app {

struct UnitAnswers {
  std::string serial;
  std::string operator_name;
  std::string customer;
  std::optional<double> temperature;  // ambient, degrees Celsius
  std::optional<double> humidity;     // relative, %
};

// Asks, line by line; an empty answer keeps what was there (the serial
// "not given", the login name as operator, no customer or conditions).
UnitAnswers AskForTheUnit(const std::string& operator_now);

// An answer as the record keeps it: UTF-8, without control characters or
// the blanks around it, at most `limit` characters.
std::string CleanAnswer(const std::string& typed, std::size_t limit);
// A number within [low, high] ("21,5" as "21.5"); none for "" or anything else.
std::optional<double> NumberAnswer(const std::string& typed, double low, double high);

}  // namespace app
