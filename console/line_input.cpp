#include "console/line_input.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include "console/help.h"
#include "console/settings.h"
#include "platform/console.h"
#include "platform/key_codes.h"

namespace console {

namespace {

using platform::kBackspace;
using platform::kCursorLeft;
using platform::kEnter;
using platform::kTab;

// The number an option string begins with: blanks, tabs and line feeds are
// skipped wherever they stand, then a sign, digits and one decimal point;
// reading stops at any other character and no digits give 0.
double LeadingNumber(const std::string& text) {
  std::string number;
  bool digits = false;
  bool point = false;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\n') continue;
    if ((c == '+' || c == '-') && number.empty()) {
      number += c;
    } else if (c >= '0' && c <= '9') {
      number += c;
      digits = true;
    } else if (c == '.' && !point) {
      number += c;
      point = true;
    } else {
      break;
    }
  }
  return digits ? std::strtod(number.c_str(), nullptr) : 0.0;
}

// Rounded to the nearest integer, halves to even. A length beyond 16 bits
// is held at the nearest 16-bit value rather than overflowing.
int16_t RoundedLimit(double value) {
  double rounded = std::nearbyint(value);
  constexpr double kLow = std::numeric_limits<int16_t>::min();
  constexpr double kHigh = std::numeric_limits<int16_t>::max();
  if (rounded < kLow) rounded = kLow;
  if (rounded > kHigh) rounded = kHigh;
  return static_cast<int16_t>(rounded);
}

std::size_t DecimalDigits(int16_t value) { return std::to_string(std::abs(static_cast<int>(value))).size(); }

int16_t FloorTenth(int16_t value) { return static_cast<int16_t>(std::floor(static_cast<double>(value) / 10.0)); }

struct Options {
  bool FinalNewline = true;
  bool Echo = true;
  int ArrowMode = 0;
  bool Numeric = false;
  int16_t Limit = 0;
  std::string KeyChars;
};

// Takes the options off the front of the option string, in their fixed order.
Options ParseMode(const std::string& Mode0) {
  Options o;
  std::string M = Mode0;
  if (!M.empty() && M[0] == ';') {
    M.erase(0, 1);
    o.FinalNewline = false;
  }
  if (!M.empty() && M[0] == '-') {
    o.Limit = 1;
    o.Echo = false;
    M.erase(0, 1);
    if (M.empty()) M = "1";
  }
  if (!M.empty() && M[0] == '^') {
    o.ArrowMode = 1;
    M.erase(0, 1);
    if (M.empty()) {
      o.ArrowMode = -1;
      o.Echo = false;
    }
  }
  if (!M.empty() && M[0] == '#') {
    o.Limit = 1;
    o.Numeric = true;
    M.erase(0, 1);
  }
  if (!M.empty() && M[0] == '|' && o.Limit == 0) {
    o.Limit = 1;
    M.erase(0, 1);
    if (M.empty()) M = "1";
  }
  if (o.Limit != 0) {
    if (!M.empty() && M[0] == ' ') {
      o.Limit = 0;
    } else {
      o.Limit = RoundedLimit(LeadingNumber(M));
    }
    if (o.Limit != 0) M.erase(0, DecimalDigits(o.Limit));
    // A number left after the length means its last digit was a key
    // character ("|4 3": length 4, key "3").
    if (LeadingNumber(M) != 0) o.Limit = FloorTenth(o.Limit);
  }
  if (M != " ") M.erase(0, std::min(M.find_first_not_of(' '), M.size()));
  o.KeyChars = M;
  return o;
}

void Write(const std::string& text) { platform::PrintText(text, false); }

void DrawCursor() {
  platform::SetColor(console::ForeColor + platform::kBlink, console::BackColor);
  Write(console::ShadeChar + kCursorLeft);
  platform::SetColor(console::ForeColor, console::BackColor);
}

bool Contains(const std::string& text, char c) { return text.find(c) != std::string::npos; }

}  // namespace

void LineInput(const std::string& Mode0, std::string& X) {
  if (console::HelpMode != 0) {
    PrintHelp("lineinput");
    return;
  }
  Options o = ParseMode(Mode0);
  X = "";

  while (!platform::ReadKey().empty()) {
  }

  for (;;) {
    if (o.Echo) DrawCursor();
    std::string key = platform::WaitKey();
    if (key.empty()) continue;

    if (key.size() >= 2) {
      if (X.empty() && o.ArrowMode != 0) {
        if (o.ArrowMode == 1) Write(std::string(" ") + kCursorLeft);
        X = key;
        return;
      }
      continue;
    }
    if (o.ArrowMode == -1) continue;

    char c = key[0];
    bool ends = false;
    if (c == kEnter) {
      Write(std::string(" ") + kCursorLeft);
      if (o.FinalNewline) platform::PrintText("", true);
      return;
    } else if (c == kTab) {
      if (!X.empty() || !Contains(Mode0, kTab)) continue;
      ends = true;
    } else if (c == kBackspace) {
      if (X.empty()) continue;
      if (o.Numeric && o.Limit > 0 && Contains(".-+", X.back())) --o.Limit;
      // Hidden input has no cursor and no characters to take back: moving
      // back would only walk the writing position into the prompt.
      if (o.Echo) Write(std::string(" ") + kCursorLeft + kCursorLeft);
      X.pop_back();
      continue;
    } else if (X.empty() && Contains(o.KeyChars, c)) {
      ends = true;
    } else if (o.Numeric) {
      if (c == ',') c = '.';
      if (!Contains("1234567890 .+-", c)) continue;
      if (c == '.' || c == '+' || c == '-') {
        if (Contains(X, c)) continue;
        // Signs and the point are not counted against the length.
        if (o.Limit != 0 && o.Limit < std::numeric_limits<int16_t>::max()) ++o.Limit;
      }
      key = std::string(1, c);
    }

    if (o.Echo) Write(key);
    X += key;
    if (ends || (o.Limit > 0 && X.size() == static_cast<std::size_t>(o.Limit))) {
      if (o.FinalNewline) platform::PrintText("", true);
      return;
    }
  }
}

}  // namespace console
