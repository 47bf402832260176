#pragma once
// A seeded generator of mutations: a valid file of its kind, changed a few
// times in the ways damage and forgery change files (bytes flipped, cut,
// doubled or dropped; lines swapped; values replaced by others of the wrong
// type or beyond every range; deep nesting, invalid UTF-8, control bytes,
// huge tokens).
#include <algorithm>
#include <random>
#include <string>
#include <vector>

class Mutator {
 public:
  explicit Mutator(unsigned seed) : rng_(seed) {}

  int Between(int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng_) < p; }

  // `base` changed 1 to `most` times; `tokens` are the kind's own words to
  // put in (keys, values, names).
  std::string Mutate(std::string text, const std::vector<std::string>& tokens, int most = 6) {
    for (int n = Between(1, most); n > 0; --n) Once(text, tokens);
    return text;
  }

  std::string Hostile() {
    switch (Between(0, 13)) {
      case 0:
        return std::string(static_cast<std::size_t>(Between(17, 3000)), '[');
      case 1:
        return "\xff";
      case 2:
        return "\n";
      case 3:
        return "\\u0000";
      case 4:
        return "\\n";
      case 5:
        return Pick({"1e308", "-1e308", "1e400", "-0", "NaN", "99999999999999999999", "-9223372036854775809"});
      case 6:
        return Pick({"null", "true", "[]", "{}", "\"\"", "[1,2]", "{\"a\":{}}"});
      case 7:
        return "\x1b[2J";
      case 8:
        return std::string(static_cast<std::size_t>(Between(1000, 80000)), 'x');
      case 9:
        return std::to_string(Between(-100000, 100000));
      case 10:
        return Pick({"\"", "\\", "}", "]", ",", ":", "\r", "\t", "#", ";", "?", "/*", "*/", "//"});
      case 11:
        return std::string(1, static_cast<char>(Between(0, 255)));
      case 12:
        return "\xc2\x9b"
               "2J";
      default:
        return "\xe2\x82";
    }
  }

 private:
  std::string Pick(std::initializer_list<const char*> choices) {
    return *(choices.begin() + Between(0, static_cast<int>(choices.size()) - 1));
  }

  std::size_t At(const std::string& text) {
    return text.empty() ? 0 : static_cast<std::size_t>(Between(0, static_cast<int>(text.size())));
  }

  void Once(std::string& text, const std::vector<std::string>& tokens) {
    const std::size_t at = At(text);
    const std::size_t length = std::min<std::size_t>(static_cast<std::size_t>(Between(1, 64)), text.size() - at);
    switch (Between(0, 9)) {
      case 0:  // a byte flipped
        if (at < text.size()) text[at] = static_cast<char>(text[at] ^ (1 << Between(0, 7)));
        break;
      case 1:
        text.erase(at, length);
        break;
      case 2:
        text.insert(at, text.substr(at, length));
        break;
      case 3:
        text.resize(at);
        break;
      case 4:
      case 5:
        text.insert(at, Hostile());
        break;
      case 6:
        if (!tokens.empty())
          text.insert(at, tokens[static_cast<std::size_t>(Between(0, static_cast<int>(tokens.size()) - 1))]);
        break;
      case 7: {  // a value replaced: what follows a ':' or '=' up to the next ',' or blank
        std::size_t colon = text.find_first_of(":=", at);
        if (colon == std::string::npos) break;
        std::size_t end = text.find_first_of(",} \n", colon + 1);
        if (end == std::string::npos) end = text.size();
        text.replace(colon + 1, end - colon - 1, Chance(0.5) || tokens.empty() ? Hostile() : tokens[0]);
        break;
      }
      case 8: {  // two lines swapped
        std::vector<std::string> lines;
        for (std::size_t s = 0; s <= text.size();) {
          std::size_t e = std::min(text.find('\n', s), text.size());
          lines.push_back(text.substr(s, e - s));
          s = e + 1;
        }
        if (lines.size() > 2) {
          std::swap(lines[static_cast<std::size_t>(Between(0, static_cast<int>(lines.size()) - 1))],
                    lines[static_cast<std::size_t>(Between(0, static_cast<int>(lines.size()) - 1))]);
          std::string joined;
          for (std::size_t i = 0; i < lines.size(); ++i) joined += lines[i] + (i + 1 < lines.size() ? "\n" : "");
          text = joined;
        }
        break;
      }
      default:  // a line doubled
      {
        std::size_t s = text.rfind('\n', at);
        s = s == std::string::npos ? 0 : s + 1;
        std::size_t e = std::min(text.find('\n', at), text.size());
        text.insert(s, text.substr(s, e - s) + "\n");
        break;
      }
    }
  }

  std::mt19937 rng_;
};
