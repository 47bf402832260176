#include "platform/gpib_conf.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "platform/input_file.h"
#include "platform/visible_text.h"

namespace platform {

namespace {

// The board types of the Linux GPIB driver's kernel modules, as its
// documentation's table of boards names them.
const char* const kBoardTypes[] = {
    "agilent_82350b",
    "agilent_82357a",
    "cbi_isa",
    "cbi_isa_unaccel",
    "cbi_pci",
    "cbi_pci_unaccel",
    "cbi_pcmcia",
    "cbi_pcmcia_unaccel",
    "cec_pci",
    "fmh_gpib",
    "fmh_gpib_core",
    "fmh_gpib_unaccel",
    "gpib_bitbang",
    "hp82335",
    "hp_82341",
    "ines_isa",
    "ines_pci",
    "ines_pci_unaccel",
    "ines_pcmcia",
    "ines_pcmcia_unaccel",
    "lpvo_usb_gpib",
    "ni_isa",
    "ni_isa_accel",
    "ni_nat4882_isa",
    "ni_nat4882_isa_accel",
    "ni_nec_isa",
    "ni_nec_isa_accel",
    "ni_pci",
    "ni_pcmcia",
    "ni_pcmcia_accel",
    "ni_usb_b",
    "pcII",
    "pcII_IIa",
    "pcIIa",
    "pcIIa_cb7210",
};

// The driver's library keeps a name in 100 bytes, and reads at most 63
// blocks; it has 16 boards.
constexpr std::size_t kNameBytes = 100;
constexpr int kMaxBlocks = 63;
constexpr int kBoards = 16;

const char* const kTimeoutCodes[] = {"TNONE", "T10us", "T30us", "T100us", "T300us", "T1ms",
                                     "T3ms",  "T10ms", "T30ms", "T100ms", "T300ms", "T1s",
                                     "T3s",   "T10s",  "T30s",  "T100s",  "T300s",  "T1000s"};
// The driver's plain time-outs (timeout = 3s), by the code they stand for:
// its "10s" is one second, as the library has it.
const struct {
  const char* word;
  int code;
} kTimeouts[] = {{"none", 0}, {"10us", 1}, {"30us", 2}, {"100us", 3}, {"300us", 4},  {"1ms", 5},
                 {"3ms", 6},  {"10ms", 7}, {"30ms", 8}, {"100ms", 9}, {"300ms", 10}, {"1s", 11},
                 {"3s", 12},  {"10s", 11}, {"30s", 14}, {"100s", 15}, {"300s", 16},  {"1000s", 17}};

// The library's words, with the spellings it takes for one.
const std::map<std::string, std::string>& Keywords() {
  static const std::map<std::string, std::string> words = {
      {"interface", "interface"},
      {"device", "device"},
      {"base", "base"},
      {"irq", "irq"},
      {"dma", "dma"},
      {"pci_bus", "pci_bus"},
      {"pci_slot", "pci_slot"},
      {"name", "name"},
      {"board_type", "board_type"},
      {"minor", "minor"},
      {"sysfs_device_path", "sysfs_device_path"},
      {"serial_number", "serial_number"},
      {"pad", "pad"},
      {"sad", "sad"},
      {"eos", "eos"},
      {"timeout", "timeout"},
      {"timo", "timeout"},
      {"set-reos", "set-reos"},
      {"set-bin", "set-bin"},
      {"set-xeos", "set-xeos"},
      {"set-eot", "set-eot"},
      {"init-string", "init-string"},
      {"init-flags", "init-flags"},
      {"set-clear", "DCL"},
      {"LLO", "LLO"},
      {"DCL", "DCL"},
      {"EXCL", "EXCL"},
      {"controller", "master"},
      {"master", "master"},
      {"autopoll", "autopoll"},
  };
  return words;
}

struct Token {
  // Key: one of the library's words; Number: a number or a T-code; Timeout:
  // a plain time-out; Bool: yes or no; Text: in quotes, or a bare word;
  // Char: any other character; End: the end of what the library reads.
  enum Kind { Key, Number, Timeout, Bool, Text, Char, End } kind = End;
  std::string text;
  long value = 0;
  int line = 1;
};

bool WordChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

bool AllOf(const std::string& s, std::size_t from, const char* set) {
  if (from >= s.size()) return false;
  for (std::size_t i = from; i < s.size(); ++i)
    if (!std::strchr(set, s[i])) return false;
  return true;
}

// The library's lexer: its longest match, its first rule on a tie. A word
// that is not one of its words is a text, as if quoted.
class Lexer {
 public:
  Lexer(const std::string& text, const std::string& name, std::vector<std::string>& warnings)
      : text_(text), name_(name), warnings_(warnings) {}

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw GpibConfError(VisibleText(name_, 4096) + ":" + std::to_string(line) + ": " + VisibleMessage(message));
  }
  void Warn(int line, const std::string& message) const {
    warnings_.push_back(VisibleText(name_, 4096) + ":" + std::to_string(line) + ": " + VisibleMessage(message));
  }

  Token Peek() {
    const std::size_t at = at_, warned = warnings_.size();
    const int line = line_;
    const bool ended = ended_;
    const std::string stop = stop_;
    Token t = Next();
    at_ = at;
    line_ = line;
    ended_ = ended;
    stop_ = stop;
    warnings_.resize(warned);
    return t;
  }

  Token Next() {
    if (ended_) return EndToken();
    while (at_ < text_.size()) {
      const char c = text_[at_];
      if (c == '\n') {
        ++line_;
        ++at_;
      } else if (c == ' ' || c == '\t') {
        ++at_;
      } else if (text_.compare(at_, 2, "/*") == 0) {
        std::size_t close = text_.find("*/", at_ + 2);
        if (close == std::string::npos) {
          Warn(line_, "a comment without its closing */: the driver's library reads nothing after it");
          return Stop("the comment without its closing */ on line " + std::to_string(line_));
        }
        Lines(at_, close);
        at_ = close + 2;
      } else {
        break;
      }
    }
    Token t;
    t.line = line_;
    if (at_ >= text_.size()) return EndToken();
    const char c = text_[at_];
    // Its lexer hands such a byte on as a character the parser takes for
    // the end: the rest of the file is lost without a word.
    if (c == '\0' || static_cast<unsigned char>(c) >= 0x80) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(c));
      const std::string byte = c == '\0' ? std::string("a NUL byte") : std::string("a byte ") + hex + " (not ASCII)";
      Warn(line_, byte + " outside a text or comment: the driver's library reads nothing from here on");
      return Stop(byte + " on line " + std::to_string(line_));
    }
    if (c == '"') {
      std::size_t close = text_.find('"', at_ + 1);
      if (close == std::string::npos) {
        Warn(line_, "a text without its closing \": the driver's library reads nothing after it");
        return Stop("the text without its closing \" on line " + std::to_string(line_));
      }
      t.kind = Token::Text;
      t.text = text_.substr(at_ + 1, close - at_ - 1);
      Lines(at_, close);
      at_ = close + 1;
      return t;
    }
    if (!WordChar(c)) {
      t.kind = Token::Char;
      t.text = std::string(1, c);
      ++at_;
      // No setting of the grammar takes any other character.
      if (c == '\r') Fail(t.line, "a carriage return: the driver's library takes only Unix line ends");
      if (!std::strchr("{}=,", c)) Fail(t.line, "unexpected character '" + t.text + "'");
      return t;
    }
    std::size_t end = at_;
    while (end < text_.size() && WordChar(text_[end])) ++end;
    t.text = text_.substr(at_, end - at_);
    at_ = end;
    Classify(t);
    return t;
  }

 private:
  Token EndToken() const {
    Token t;
    t.line = line_;
    return t;
  }
  Token Stop(const std::string& why) {
    ended_ = true;
    stop_ = why;
    return EndToken();
  }
  void Lines(std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) line_ += text_[i] == '\n';
  }

  static void Classify(Token& t) {
    const std::string& w = t.text;
    auto key = Keywords().find(w);
    if (key != Keywords().end()) {
      t.kind = Token::Key;
      t.text = key->second;
      return;
    }
    if (w == "yes" || w == "no") {
      t.kind = Token::Bool;
      t.value = w == "yes";
      return;
    }
    for (const auto& timeout : kTimeouts) {
      if (w == timeout.word) {
        t.kind = Token::Timeout;
        t.value = timeout.code;
        return;
      }
    }
    for (int code = 0; code < 18; ++code) {
      if (w == kTimeoutCodes[code]) {
        t.kind = Token::Number;
        t.value = code;
        return;
      }
    }
    // Hexadecimal with 0x, else digits; read as C reads them (a leading 0
    // is octal, and reading stops at a digit that does not belong), and
    // kept in an int.
    const bool hex =
        w.size() > 2 && w[0] == '0' && (w[1] == 'x' || w[1] == 'X') && AllOf(w, 2, "0123456789abcdefABCDEF");
    if (hex || AllOf(w, 0, "0123456789")) {
      t.kind = Token::Number;
      t.value = static_cast<int>(std::strtol(w.c_str(), nullptr, 0));
      return;
    }
    t.kind = Token::Text;
  }

  const std::string& text_;
  const std::string& name_;
  std::vector<std::string>& warnings_;
  std::size_t at_ = 0;
  int line_ = 1;
  bool ended_ = false;
  std::string stop_;

 public:
  // What ended the text early, for a message about its end ("" at the real end).
  const std::string& StopReason() const { return stop_; }
};

std::string Describe(const Token& t, const Lexer& lexer) {
  switch (t.kind) {
    case Token::End:
      return lexer.StopReason().empty() ? "the end of the file"
                                        : "the end of what the driver's library reads (at " + lexer.StopReason() + ")";
    case Token::Char:
      return "'" + t.text + "'";
    case Token::Text:
      return t.text.empty() ? "\"\"" : t.text;
    default:
      return t.text;
  }
}

// Where each setting belongs in the library's grammar.
enum Place { kInterface = 1, kDevice = 2, kBoth = 3 };
const std::map<std::string, int>& Places() {
  static const std::map<std::string, int> places = {
      {"pad", kBoth},
      {"sad", kBoth},
      {"eos", kBoth},
      {"set-reos", kBoth},
      {"set-bin", kBoth},
      {"set-xeos", kBoth},
      {"set-eot", kBoth},
      {"timeout", kBoth},
      {"name", kBoth},
      {"base", kInterface},
      {"irq", kInterface},
      {"dma", kInterface},
      {"pci_bus", kInterface},
      {"pci_slot", kInterface},
      {"master", kInterface},
      {"board_type", kInterface},
      {"sysfs_device_path", kInterface},
      {"serial_number", kInterface},
      {"init-string", kDevice},
      {"autopoll", kDevice},
      {"init-flags", kDevice},
      {"minor", kDevice},
  };
  return places;
}

struct Block {
  GpibConfEntry entry;
  int line = 0;
  int minor = -1;
  std::string board_type;
  int board_type_line = 0;
};

class Parser {
 public:
  Parser(const std::string& text, const std::string& name) : lexer_(text, name, conf_.warnings) {}

  GpibConf Parse() {
    for (Token t = lexer_.Next(); t.kind != Token::End; t = lexer_.Next()) {
      if (t.kind != Token::Key || (t.text != "interface" && t.text != "device"))
        lexer_.Fail(t.line, "expected interface or device, not " + Describe(t, lexer_));
      ParseBlock(t);
    }
    if (blocks_.empty() && !lexer_.StopReason().empty())
      lexer_.Fail(1, "the driver's library reads no block of this file: it stops at " + lexer_.StopReason());
    CheckWhole();
    return conf_;
  }

 private:
  Token Expect(const Token& after, bool (*fits)(const Token&), const std::string& what) {
    Token t = lexer_.Next();
    if (!fits(t)) lexer_.Fail(t.line, after.text + " needs " + what + ", not " + Describe(t, lexer_));
    return t;
  }
  static bool IsEquals(const Token& t) { return t.kind == Token::Char && t.text == "="; }
  static bool IsNumber(const Token& t) { return t.kind == Token::Number; }
  static bool IsText(const Token& t) { return t.kind == Token::Text; }
  static bool IsBool(const Token& t) { return t.kind == Token::Bool; }

  long Number(const Token& key) {
    Expect(key, IsEquals, "=");
    return Expect(key, IsNumber, "a number").value;
  }

  void ParseBlock(const Token& opening) {
    Block b;
    b.line = opening.line;
    b.entry.board = opening.text == "interface";
    b.entry.pad = -1;
    const int place = b.entry.board ? kInterface : kDevice;
    Token open = lexer_.Next();
    if (open.kind != Token::Char || open.text != "{")
      lexer_.Fail(open.line, "expected { after " + opening.text + ", not " + Describe(open, lexer_));
    if (b.entry.board) {
      Token minor = lexer_.Next();
      if (minor.kind != Token::Key || minor.text != "minor")
        lexer_.Fail(minor.line,
                    "an interface block begins with its minor = N (0 to 15), not " + Describe(minor, lexer_));
      b.minor = Minor(minor);
    }
    for (;;) {
      Token key = lexer_.Next();
      if (key.kind == Token::End) lexer_.Fail(key.line, "the " + opening.text + " block has no closing }");
      if (key.kind == Token::Char && key.text == "}") break;
      auto where = Places().find(key.text);
      if (key.kind != Token::Key || where == Places().end()) {
        lexer_.Fail(key.line, "unknown setting " + Describe(key, lexer_) + " in " + opening.text + " block");
      }
      if (key.text == "minor" && place == kInterface)
        lexer_.Fail(key.line, "minor comes first in an interface block, and once");
      if (!(where->second & place)) {
        lexer_.Fail(key.line, key.text + " is a setting of " + (place == kInterface ? "a device" : "an interface") +
                                  ", not of " + (place == kInterface ? "an interface" : "a device"));
      }
      Setting(key, b);
    }
    if (blocks_.size() >= kMaxBlocks)
      lexer_.Fail(b.line, "more than 63 blocks, which the driver's library reads at most");
    // Its lookup asserts that a device names its board: without a minor it
    // aborts on this device and on every entry after it.
    if (!b.entry.board && b.minor < 0)
      lexer_.Fail(b.line, "the device block has no minor = N (the board it is on, 0 to 15)");
    if (b.entry.name.empty() && !b.entry.board) lexer_.Warn(b.line, "the device block has no name: no lookup finds it");
    if (!b.entry.board && b.entry.pad < 0) lexer_.Warn(b.line, "the device block has no pad: it has no address");
    if (b.entry.pad < 0) b.entry.pad = 0;
    if (!b.board_type.empty()) {
      bool known = false;
      std::string list;
      for (const char* type : kBoardTypes) {
        known = known || b.board_type == type;
        list += std::string(list.empty() ? "" : ", ") + type;
      }
      if (!known) lexer_.Warn(b.board_type_line, "unknown board_type \"" + b.board_type + "\" (known: " + list + ")");
    }
    blocks_.push_back(b);
  }

  int Minor(const Token& key) {
    long minor = Number(key);
    if (minor < 0 || minor >= kBoards) lexer_.Fail(key.line, "minor must be a number from 0 to 15");
    return static_cast<int>(minor);
  }

  void Setting(const Token& key, Block& b) {
    GpibConfEntry& e = b.entry;
    const std::string& k = key.text;
    if (k == "pad") {
      long pad = Number(key);
      // The library's lookup of an address past 30 fails and then crashes.
      if (pad < 0 || pad > 30) lexer_.Fail(key.line, "pad must be a number from 0 to 30");
      e.pad = static_cast<int>(pad);
    } else if (k == "sad") {
      long sad = Number(key) - 0x60;
      if (sad > 30) lexer_.Fail(key.line, "sad must be 0 (none) or 0x60 to 0x7e");
      if (sad < 0 && sad != -0x60)
        lexer_.Warn(key.line, "sad " + std::to_string(sad + 0x60) +
                                  " is taken as no secondary address (0x60 to 0x7e are secondary addresses 0 to 30)");
      e.sad = sad < 0 ? -1 : static_cast<int>(sad);
    } else if (k == "eos" || k == "base" || k == "irq" || k == "dma" || k == "pci_bus" || k == "pci_slot") {
      Number(key);
    } else if (k == "minor") {
      b.minor = Minor(key);
    } else if (k == "timeout") {
      Expect(key, IsEquals, "=");
      Token value = lexer_.Next();
      if (value.kind == Token::Timeout) {
        if (value.text == "10s")
          lexer_.Warn(value.line, "timeout = 10s is one second to the driver's library; write T10s for ten");
        e.tmo = static_cast<int>(value.value);
      } else if (value.kind == Token::Number) {
        if (value.value < 0 || value.value > 17)
          lexer_.Fail(value.line,
                      "timeout must be a number from 0 to 17 (the driver's library takes any other as no time limit)");
        e.tmo = static_cast<int>(value.value);
      } else {
        lexer_.Fail(value.line, "unknown time-out " + Describe(value, lexer_) + " (TNONE, T10us ... T1000s)");
      }
    } else if (k == "set-reos" || k == "set-bin" || k == "master") {
      Token value = lexer_.Next();
      if (IsBool(value)) {
        lexer_.Warn(key.line, k + " " + value.text + " without = is deprecated (the driver's library warns of it)");
      } else if (!IsEquals(value)) {
        lexer_.Fail(value.line, k + " needs = yes or = no, not " + Describe(value, lexer_));
      } else {
        Expect(key, IsBool, "yes or no");
      }
    } else if (k == "set-xeos" || k == "set-eot") {
      Expect(key, IsEquals, "=");
      Expect(key, IsBool, "yes or no");
    } else if (k == "autopoll") {
    } else if (k == "init-flags") {
      lexer_.Warn(key.line, "init-flags is deprecated (the driver's library says so on standard output)");
      Expect(key, IsEquals, "=");
      // Its flags and commas, any number of them, up to the next setting.
      for (;;) {
        Token t = lexer_.Peek();
        bool flag = (t.kind == Token::Key && (t.text == "LLO" || t.text == "DCL" || t.text == "EXCL")) ||
                    (t.kind == Token::Char && t.text == ",");
        if (!flag) break;
        lexer_.Next();
      }
    } else {
      // A text: name, board_type, init-string, sysfs_device_path, serial_number.
      Expect(key, IsEquals, "=");
      Token value = lexer_.Next();
      if (!IsText(value)) lexer_.Fail(value.line, k + " needs a text in double quotes, not " + Describe(value, lexer_));
      if (k == "init-string")
        lexer_.Warn(key.line, "init-string is deprecated (the driver's library says so on standard output)");
      // The library keeps the first 100 bytes, and finds no longer name.
      if (value.text.size() > kNameBytes && (k == "name" || k == "board_type"))
        lexer_.Fail(value.line, k + " is longer than the 100 bytes that the driver's library keeps");
      if (k == "name") e.name = value.text;
      if (k == "board_type") {
        b.board_type = value.text;
        b.board_type_line = value.line;
      }
    }
  }

  void CheckWhole() {
    std::map<std::string, int> names;
    std::map<int, int> boards;
    for (const Block& b : blocks_) {
      if (b.entry.board) {
        auto [at, added] = boards.emplace(b.minor, b.line);
        // The library sets up each board once: a second fails its first lookup.
        if (!added)
          lexer_.Fail(b.line, "a second interface with minor = " + std::to_string(b.minor) + " (the first is on line " +
                                  std::to_string(at->second) + ")");
      }
    }
    for (const Block& b : blocks_) {
      if (!b.entry.board && !boards.count(b.minor))
        lexer_.Warn(b.line, "no interface block has minor = " + std::to_string(b.minor) +
                                ": the driver's library opens no board for this device");
      if (b.entry.name.empty()) continue;
      auto [at, added] = names.emplace(b.entry.name, b.line);
      if (!added) {
        lexer_.Warn(b.line, "the name \"" + b.entry.name + "\" is on line " + std::to_string(at->second) +
                                " already: the driver's library finds only that one");
        continue;
      }
      conf_.entries.push_back(b.entry);
    }
  }

  GpibConf conf_;
  Lexer lexer_;
  std::vector<Block> blocks_;
};

}  // namespace

// With duplicate names the first entry wins. The pointer leads into entries and is good only until
// that vector changes.
const GpibConfEntry* GpibConf::Find(const std::string& name) const {
  for (const GpibConfEntry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

GpibConf DefaultGpibConf() {
  GpibConf conf;
  // The board and the device share time-out code 12, T3s.
  conf.entries.push_back(GpibConfEntry{"GPIB0", true, 0, -1, 12});
  conf.entries.push_back(GpibConfEntry{"ZEBDEV1", false, 1, -1, 12});
  return conf;
}

// The driver's grammar, as its library reads it: blocks `interface { minor
// = N ... }` (minor first) and `device { ... }` of the settings that each
// takes, C comments, texts in double quotes or as bare words, numbers in C's
// forms, the time-out names; only spaces, tabs and Unix line ends between.
// What the library takes but then fails or crashes on is refused here too;
// what it takes silently and gets wrong is warned of.
GpibConf ParseGpibConf(const std::string& text, const std::string& name) { return Parser(text, name).Parse(); }

GpibConf LoadGpibConf(const std::string& path) {
  // The driver's library reads the file again: a pipe would give it nothing.
  static const InputKind kGpibConf{"GPIB configuration", false, kMaxGpibConfBytes, 0};
  std::string text;
  try {
    text = ReadInputFile(path, kGpibConf);
  } catch (const InputFileError& e) {
    throw GpibConfError(e.what());
  }
  return ParseGpibConf(text, path);
}

}  // namespace platform
