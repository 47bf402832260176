/*
 * Reads a scenario text into a Scenario and furnishes a bench from it. LoadScenario gets the text
 * from a file and ParseScenario runs a Parser over it line by line; ApplySimOptions then lays
 * command-line choices over the result, and Furnish uses it up to place the instruments and hand
 * over the actions. Inside the Parser, Directive puts the current line's first word and the
 * remaining text into members that its helpers read, so they work only after it has set them. The
 * first mistake ends the parse with a ScenarioError that names the source and the line.
 */
#include "sim/scenario.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/cp437.h"
#include "platform/input_file.h"
#include "platform/visible_text.h"
#include "sim/oscilloscope.h"
#include "sim/simple_instrument.h"

namespace sim {

namespace {

std::string Lower(std::string text) {
  // Goes through unsigned char because tolower is undefined for the negative values that bytes
  // above 127 may have as char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

std::string SkipBlanks(const std::string& text) {
  std::size_t start = 0;
  while (start < text.size() && IsBlank(text[start])) ++start;
  return text.substr(start);
}

// The bytes of a UTF-8 character starting with byte b.
std::size_t Utf8Length(unsigned char b) {
  if (b < 0x80) return 1;
  if ((b & 0xE0) == 0xC0) return 2;
  if ((b & 0xF0) == 0xE0) return 3;
  if ((b & 0xF8) == 0xF0) return 4;
  // A stray continuation byte or an impossible first byte counts as one, so that a scan over the
  // text moves on whatever it meets.
  return 1;
}

// A word of the file in a message: control bytes as escapes, cut to a length.
std::string Quoted(const std::string& word) { return platform::VisibleText(word); }

// Good for one text: Parse moves the scenario out, and neither the line count nor the record of
// directives already given is reset.
class Parser {
 public:
  explicit Parser(std::string name) : name_(std::move(name)) {}

  Scenario Parse(const std::string& text) {
    for (std::size_t start = 0; start < text.size();) {
      // Without a further line feed, find gives npos and the minimum turns it into the text's end,
      // so the last line needs no line feed.
      std::size_t end = std::min(text.find('\n', start), text.size());
      // Counted before anything can fail, so messages name the line being read, starting from 1.
      ++line_;
      // Checked before the line is copied, and so with a byte order mark or a trailing CR still
      // counted.
      if (end - start > kMaxScenarioLine)
        Fail("the line is longer than " + std::to_string(kMaxScenarioLine) + " bytes");
      // The minimum is the number of bytes used up to and including this line, so the error names
      // the line that crosses the limit.
      if (std::min(end + 1, text.size()) > kMaxScenarioBytes)
        Fail("the file is longer than " + std::to_string(kMaxScenarioBytes >> 20) + " MiB");
      std::string line = text.substr(start, end - start);
      start = end + 1;
      // A byte order mark would otherwise become part of the first directive's word and make it
      // unknown.
      if (line_ == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      Directive(line);
      // Checked after each line and not at each addition, because one "type" line adds an action
      // for every character.
      if (scenario_.actions.size() + scenario_.replies.size() + scenario_.faults.size() > kMaxScenarioEntries) {
        Fail("more than " + std::to_string(kMaxScenarioEntries) + " actions, replies and faults");
      }
    }
    // Waits for the end of the text, since "address" may stand after "device", and without it the
    // default address counts.
    for (const SimpleDevice& device : scenario_.devices) {
      if (device.address == scenario_.address) {
        // Moved back so that Fail names the device's line and not the last one.
        line_ = device.line;
        Fail("address " + std::to_string(device.address) + " is the oscilloscope's");
      }
    }
    // A member is not moved on return by itself; without this the scenario would be copied.
    return std::move(scenario_);
  }

 private:
  [[noreturn]] void Fail(const std::string& message) const {
    throw ScenarioError(platform::VisibleText(name_, 4096) + ":" + std::to_string(line_) + ": " + message);
  }

  void Directive(const std::string& line) {
    std::string body = SkipBlanks(line);
    // A "#" here drops the whole line. After a directive it starts a comment just where Words
    // reads the arguments; texts such as an identity or a reply keep it.
    if (body.empty() || body[0] == '#') return;
    std::size_t end = 0;
    while (end < body.size() && !IsBlank(body[end])) ++end;
    word_ = Lower(body.substr(0, end));
    // The text after the one blank or tab that ends the directive word.
    rest_ = end < body.size() ? body.substr(end + 1) : "";
    if (word_ == "model") {
      Once(model_line_);
      std::vector<std::string> words = Words(1, 1);
      scenario_.model = words[0];
    } else if (word_ == "identity") {
      Once(identity_line_);
      if (rest_.empty()) Fail("identity needs the whole reply text");
      // Kept as it stands, further blanks included: two blanks after the word "identity" leave one
      // at the start of the text.
      scenario_.identity = rest_;
    } else if (word_ == "serial") {
      RunText(serial_line_, scenario_.recorded.serial);
    } else if (word_ == "operator") {
      RunText(operator_line_, scenario_.recorded.operator_name);
    } else if (word_ == "station") {
      RunText(station_line_, scenario_.recorded.station);
    } else if (word_ == "address") {
      Once(address_line_);
      scenario_.address = Address(Words(1, 1)[0]);
    } else if (word_ == "device") {
      Device();
    } else if (word_ == "fault") {
      std::string fault = Words(1, 1)[0];
      if (!Oscilloscope::IsFault(fault))
        Fail("unknown fault \"" + Quoted(fault) + "\" (known: " + Oscilloscope::FaultNames() + ")");
      scenario_.faults.push_back(fault);
    } else if (word_ == "reply") {
      Reply();
    } else if (word_ == "silent") {
      std::string query = Words(1, 1)[0];
      CheckQuery(query);
      // No text at all means silence, unlike a "reply" with nothing after the query, whose text is
      // an empty string.
      scenario_.replies.push_back(ScriptedReply{query, std::nullopt});
    } else if (word_ == "press") {
      std::vector<std::string> words = Words(1, 3);
      int button = Integer(words[0], "button");
      if (button < 1 || button > 5) Fail("button " + Quoted(words[0]) + " is outside 1 to 5");
      // The 1 is the index at which "after" may stand, behind the button: "press 3 after 2.5"
      // gives code 3 and a delay of 2.5 seconds.
      Add(ActionKind::Press, button, "", words, 1);
    } else if (word_ == "event") {
      std::vector<std::string> words = Words(1, 3);
      int code = Integer(words[0], "event code");
      if (code < 0 || code > 32767) Fail("event code " + Quoted(words[0]) + " is outside 0 to 32767");
      Add(ActionKind::Event, code, "", words, 1);
    } else if (word_ == "key") {
      std::vector<std::string> words = Words(1, 3);
      std::optional<std::string> key = KeyCode(words[0]);
      if (!key) Fail("unknown key \"" + Quoted(words[0]) + "\"");
      Add(ActionKind::Key, 0, *key, words, 1);
    } else if (word_ == "type") {
      Type();
    } else if (word_ == "set" || word_ == "connect" || word_ == "disconnect") {
      BenchAction();
    } else if (word_ == "off" || word_ == "on") {
      std::vector<std::string> words = Words(0, 2);
      // With no argument of their own, these two may have "after" as the first word, hence index
      // 0.
      Add(word_ == "off" ? ActionKind::Off : ActionKind::On, 0, "", words, 0);
    } else {
      // Quotes the word from body, as the file spells it; word_ is already in lower case.
      Fail("unknown directive \"" + Quoted(body.substr(0, end)) + "\"");
    }
  }

  // A text of the recorded run: the rest of the line, once.
  void RunText(int& first_line, std::string& text) {
    Once(first_line);
    if (rest_.empty()) Fail(word_ + " needs a text");
    text = rest_;
  }

  // A directive that may stand only once.
  void Once(int& first_line) {
    // Lines count from 1, so 0 stands for a directive not given yet.
    if (first_line != 0) Fail(word_ + " given twice (first on line " + std::to_string(first_line) + ")");
    first_line = line_;
  }

  // The blank-separated words of the arguments, up to a "#" that starts a
  // trailing comment (the first word may be "#" itself: the key).
  std::vector<std::string> Words(std::size_t least, std::size_t most) const {
    std::vector<std::string> words;
    words.reserve(most + 1);
    // White space as a stream's ">>" skips it in the "C" locale.
    auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    for (std::size_t i = 0; i < rest_.size();) {
      if (space(rest_[i])) {
        ++i;
        continue;
      }
      std::size_t end = i;
      while (end < rest_.size() && !space(rest_[end])) ++end;
      std::string word = rest_.substr(i, end - i);
      i = end;
      // Just the first character of a word counts: "model X #1" drops "#1", but "X#1" is one word.
      // In "key # after 2" the first "#" is the key, while in "key a # note" it starts the
      // comment.
      if (word[0] == '#' && !(words.empty() && word == "#" && word_ == "key")) break;
      words.push_back(std::move(word));
    }
    if (words.size() < least) Fail(word_ + " needs " + Needs());
    // words[most] is the first word too many: "press 1 after 2 x" complains of "x".
    if (words.size() > most) Fail("unexpected \"" + Quoted(words[most]) + "\" after " + word_);
    return words;
  }

  std::string Needs() const {
    if (word_ == "model") return "a model name";
    if (word_ == "address") return "an address";
    if (word_ == "fault") return "a fault name (" + Oscilloscope::FaultNames() + ")";
    if (word_ == "silent") return "a query";
    if (word_ == "press") return "a button number";
    if (word_ == "event") return "an event code";
    if (word_ == "key") return "a key";
    if (word_ == "set") return "a source and a setting";
    if (word_ == "connect") return "a source and an input";
    if (word_ == "disconnect") return "an input";
    return "an argument";
  }

  // The whole text has to be the number, so "12x", "+5" and a value that overflows an int all
  // fail; `what` names the value in the message.
  int Integer(const std::string& text, const std::string& what) const {
    int value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) Fail("bad " + what + " \"" + Quoted(text) + "\"");
    return value;
  }

  int Address(const std::string& text) const {
    int address = Integer(text, "address");
    if (address < 1 || address > 30) Fail("address " + Quoted(text) + " is outside 1 to 30");
    return address;
  }

  double Seconds(const std::string& text) const {
    double seconds = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    // from_chars also accepts "inf" and "nan", which the finiteness test keeps out.
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(seconds) || seconds < 0) {
      Fail("bad number of seconds \"" + Quoted(text) + "\"");
    }
    // So that no sum of them, nor the clock that runs to them, leaves the numbers.
    if (seconds > kMaxAfterSeconds) {
      Fail("after " + Quoted(text) + " is more than " + std::to_string(static_cast<int>(kMaxAfterSeconds)) +
           " seconds (one day)");
    }
    return seconds;
  }

  // An action; words[first] onwards may be "after S".
  void Add(ActionKind kind, int code, const std::string& key, const std::vector<std::string>& words,
           std::size_t first) {
    // Without "after" the delay stays empty, which remains distinct from "after 0".
    Action action{kind, code, key, std::nullopt, line_};
    if (words.size() > first) {
      if (Lower(words[first]) != "after") Fail("unexpected \"" + Quoted(words[first]) + "\" after " + word_);
      // Nothing can follow the number, because the callers let Words pass no more than first + 2
      // words.
      if (words.size() == first + 1) Fail("after needs a number of seconds");
      action.after = Seconds(words[first + 1]);
    }
    scenario_.actions.push_back(std::move(action));
  }

  // "set SOURCE SETTING [VALUE]", "connect SOURCE INPUT [via PROBE]",
  // "disconnect INPUT", each with an optional "after S".
  void BenchAction() {
    // Six words is the longest form: "connect SOURCE INPUT via PROBE after S" without its
    // directive.
    std::vector<std::string> words = Words(1, 6);
    std::vector<std::string> change{word_};
    std::size_t end = words.size();
    // Looks for "after" from the end because the forms differ in length. For "set A B after 2" the
    // four words shrink to end = 2, the change becomes "set A B", and the delay is read from
    // words[3].
    if (end >= 2 && Lower(words[end - 2]) == "after") end -= 2;
    change.insert(change.end(), words.begin(), words.begin() + static_cast<std::ptrdiff_t>(end));
    Action action{ActionKind::Bench, 0, "", std::nullopt, line_};
    // Parsed now and not when the action falls due, so that a mistake is reported with its line in
    // the scenario.
    try {
      action.change = std::make_shared<const BenchChange>(ParseBenchChange(change));
    } catch (const std::invalid_argument& e) {
      Fail(e.what());
    }
    if (end < words.size()) action.after = Seconds(words[end + 1]);
    // Bench changes have a limit of their own, on top of the one for all entries in Parse.
    if (++bench_changes_ > kMaxScenarioBenchChanges)
      Fail("more than " + std::to_string(kMaxScenarioBenchChanges) + " changes at the bench");
    scenario_.actions.push_back(std::move(action));
  }

  // The first word of the arguments, and the text after the one blank or
  // tab that ends it (kept as it stands).
  std::pair<std::string, std::string> WordAndText() const {
    // Blanks before the word are dropped, but just one after it: "device 5", two blanks and "X"
    // gives the identity " X".
    std::string args = SkipBlanks(rest_);
    std::size_t end = 0;
    while (end < args.size() && !IsBlank(args[end])) ++end;
    return {args.substr(0, end), end < args.size() ? args.substr(end + 1) : ""};
  }

  // "device N TEXT".
  void Device() {
    auto [word, identity] = WordAndText();
    if (word.empty()) Fail("device needs an address and an identity text");
    int address = Address(word);
    if (identity.empty()) Fail("device needs an identity text after the address");
    // Devices are compared with each other here; a clash with the oscilloscope is found at the end
    // of Parse.
    for (const SimpleDevice& other : scenario_.devices) {
      if (other.address == address) {
        Fail("address " + std::to_string(address) + " already has a device (line " + std::to_string(other.line) + ")");
      }
    }
    scenario_.devices.push_back(SimpleDevice{address, identity, line_});
  }

  // A query unit of the program's command texts: one unit, holding "?".
  void CheckQuery(const std::string& query) const {
    if (query.find('?') == std::string::npos) Fail("\"" + Quoted(query) + "\" is no query (it holds no \"?\")");
    if (query.find(';') != std::string::npos) Fail("\"" + Quoted(query) + "\" is more than one unit (it holds \";\")");
  }

  // "reply QUERY TEXT", TEXT possibly empty.
  void Reply() {
    auto [query, text] = WordAndText();
    if (query.empty()) Fail("reply needs a query");
    CheckQuery(query);
    // An empty text is stored as a reply of its own, not as silence.
    scenario_.replies.push_back(ScriptedReply{query, text});
  }

  void Type() {
    if (rest_.empty()) Fail("type needs a text");
    // One key action for each character, none with a delay: "type Hi" adds two. Blanks and "#" are
    // typed like the rest.
    for (std::size_t i = 0; i < rest_.size();) {
      // A character cut short by the end of the line is held to the bytes there; KeyCode then
      // knows no such key and the line is refused.
      std::size_t length = std::min(Utf8Length(static_cast<unsigned char>(rest_[i])), rest_.size() - i);
      std::string character = rest_.substr(i, length);
      std::optional<std::string> key = KeyCode(character);
      if (!key) Fail("\"" + Quoted(character) + "\" is no key of the PC keyboard (code page 437)");
      scenario_.actions.push_back(Action{ActionKind::Key, 0, *key, std::nullopt, line_});
      i += length;
    }
  }

  std::string name_;
  int line_ = 0;
  // The current directive in lower case and its arguments as written, replaced at each directive.
  std::string word_;
  std::string rest_;
  // For each directive that may stand once, the line of its first use; Once reads and sets them.
  int model_line_ = 0;
  int identity_line_ = 0;
  int serial_line_ = 0;
  int operator_line_ = 0;
  int station_line_ = 0;
  int address_line_ = 0;
  std::size_t bench_changes_ = 0;
  Scenario scenario_;
};

}  // namespace

// Gives one byte for a character or a plain named key, and two for an extended key: a zero and
// then the scan code. An empty optional means that there is no such key.
std::optional<std::string> KeyCode(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // True when the whole name is one character. This comes before the lookup in lower case, so "a"
  // and "A" stay different keys while "Enter" and "enter" are the same.
  if (Utf8Length(static_cast<unsigned char>(name[0])) == name.size()) {
    std::string code = platform::Utf8ToCp437(name);
    // A character that code page 437 lacks comes back as "?".
    if (code.size() != 1 || (code == "?" && name != "?")) return std::nullopt;
    return code;
  }
  static const std::map<std::string, std::string> named = [] {
    std::map<std::string, std::string> keys = {
        {"enter", "\r"},
        {"esc", "\x1b"},
        {"tab", "\t"},
        {"backspace", "\b"},
        {"ctrl+l", "\f"},
        // Not among the PC's named keys of the scenario language, but a lone blank cannot be written otherwise.
        {"space", " "},
    };
    // Built from a list of characters because a string made from a literal would end at the zero
    // byte.
    auto extended = [](int scan) { return std::string{'\0', static_cast<char>(scan)}; };
    keys["left"] = extended(75);
    keys["right"] = extended(77);
    keys["up"] = extended(72);
    keys["down"] = extended(80);
    keys["home"] = extended(71);
    keys["end"] = extended(79);
    keys["insert"] = extended(82);
    keys["delete"] = extended(83);
    // Runs from f1 at 59 to f10 at 68.
    for (int f = 1; f <= 10; ++f) keys["f" + std::to_string(f)] = extended(58 + f);
    return keys;
  }();
  // Names are matched without regard to case: no name is a single character.
  auto it = named.find(Lower(name));
  if (it == named.end()) return std::nullopt;
  return it->second;
}

Scenario ParseScenario(const std::string& text, const std::string& name) { return Parser(name).Parse(text); }

Scenario LoadScenario(const std::string& path) {
  // A pipe whose writer gives the text is as good as a file.
  static const platform::InputKind kScenarioFile{"scenario file", true, kMaxScenarioBytes, kMaxScenarioLine};
  std::string text;
  // The reader's error is turned into a ScenarioError, so a caller handles one type for an
  // unreadable file and for a bad line.
  try {
    text = platform::ReadInputFile(path, kScenarioFile);
  } catch (const platform::InputFileError& e) {
    throw ScenarioError(e.what());
  }
  // Parse checks the size limits itself as well, since ParseScenario can be given text that did
  // not come through the reader. The path serves as the name in messages.
  return ParseScenario(text, path);
}

void ApplySimOptions(Scenario& scenario, const std::string& model, const std::vector<std::string>& faults) {
  // Every name is checked before anything changes, so an unknown fault leaves the scenario as it
  // was.
  for (const std::string& fault : faults) {
    if (!Oscilloscope::IsFault(fault)) {
      throw ScenarioError("--sim-fault: unknown fault \"" + fault + "\" (known: " + Oscilloscope::FaultNames() + ")");
    }
  }
  if (!model.empty()) {
    scenario.model = model;
    // The identity text was written for the model being replaced; once it is dropped, Furnish
    // leaves the new model's identity alone.
    scenario.identity.reset();
  }
  // Added behind the scenario's own faults, which stay in force.
  scenario.faults.insert(scenario.faults.end(), faults.begin(), faults.end());
}

Oscilloscope& Furnish(Bench& bench, Scenario scenario) {
  auto scope = std::make_unique<Oscilloscope>(scenario.model);
  // Taken before the pointer moves into the bench. The object itself stays where it is, so the
  // returned reference holds for as long as the bench keeps the oscilloscope.
  Oscilloscope& ref = *scope;
  if (scenario.identity) ref.SetIdentity(*scenario.identity);
  for (const std::string& fault : scenario.faults) ref.AddFault(fault);
  // Queued in the order of the file, so several replies to one query keep their sequence.
  for (const ScriptedReply& reply : scenario.replies) ref.QueueReply(reply.query, reply.text);
  bench.Place(scenario.address, std::move(scope));
  // This is also the address that a plain ++srq waits on in the simulated adapter.
  bench.SetOperatedAddress(scenario.address);
  bench.Sources().SetManual(scenario.manual_bench);
  ref.UseBench(&bench.Sources());
  for (const SimpleDevice& device : scenario.devices) {
    // Parse has already ruled out two devices at one address and a device at the oscilloscope's.
    bench.Place(device.address, std::make_unique<SimpleInstrument>(device.identity));
  }
  // Comes after the instruments are placed, and empties the list, which is this function's own
  // copy.
  bench.AddAll(std::move(scenario.actions));
  return ref;
}

}  // namespace sim
