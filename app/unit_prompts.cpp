#include "app/unit_prompts.h"

#include <cstdlib>

#include "app/options.h"

#include "console/line_input.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "results/name_limits.h"

namespace app {

namespace {

// Names and serials longer than the record's names are not names.
constexpr std::size_t kLongest = results::kNameLength;

std::string Ask(const std::string& prompt) {
  platform::PrintText(prompt, false);
  std::string typed;
  console::LineInput("|" + std::to_string(kLongest), typed);
  return typed;
}

std::optional<double> AskNumber(const std::string& prompt, double low, double high) {
  for (;;) {
    const std::string typed = CleanAnswer(Ask(prompt), kLongest);
    if (typed.empty()) return std::nullopt;
    if (std::optional<double> value = NumberAnswer(typed, low, high)) return value;
    platform::PrintText("   a number from " + std::to_string(static_cast<int>(low)) + " to " +
                        std::to_string(static_cast<int>(high)) + ", or Enter for none");
  }
}

}  // namespace

std::string CleanAnswer(const std::string& typed, std::size_t limit) {
  std::string kept;
  for (char c : typed) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte != 0x7F) kept += c;
  }
  const std::size_t first = kept.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  kept = kept.substr(first, kept.find_last_not_of(' ') - first + 1);
  if (kept.size() > limit) kept.resize(limit);
  // The keyboard types the PC's characters; the record keeps Unicode.
  return platform::Cp437ToUtf8(kept);
}

std::optional<double> NumberAnswer(const std::string& typed, double low, double high) {
  std::string text = typed;
  for (char& c : text) c = c == ',' ? '.' : c;
  return NumberWithin(text, low, high);
}

UnitAnswers AskForTheUnit(const std::string& operator_now) {
  UnitAnswers answers;
  platform::ClearScreen();
  platform::PrintText("");
  platform::PrintText(" THE UNIT AND THE OPERATOR, FOR THE RUN'S RECORD");
  platform::PrintText(" Type each and press Enter; Enter alone leaves it as it stands.");
  platform::PrintText("");
  answers.serial = CleanAnswer(Ask("   Serial number of the unit (not given): "), kLongest);
  answers.operator_name = CleanAnswer(Ask("   Operator (" + operator_now + "): "), kLongest);
  answers.customer = CleanAnswer(Ask("   Customer (none): "), kLongest);
  answers.temperature = AskNumber("   Ambient temperature in degrees C (none): ", -40, 80);
  answers.humidity = AskNumber("   Relative humidity in % (none): ", 0, 100);
  platform::ClearScreen();
  return answers;
}

}  // namespace app
