#include "platform/gpib_conf.h"

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/input_file.h"
#include "platform/visible_text.h"

namespace platform {

namespace {

struct Token {
  enum Kind { Word, Number, Text, Symbol, End } kind = End;
  std::string text;
  long value = 0;
  int line = 1;
};

class Lexer {
 public:
  Lexer(const std::string& text, const std::string& name) : text_(text), name_(name) {
    // Editors on other systems start a UTF-8 file with a byte-order mark.
    if (text_.compare(0, 3, "\xEF\xBB\xBF") == 0) at_ = 3;
  }

  Token Peek() {
    const std::size_t at = at_;
    const int line = line_;
    Token t = Next();
    at_ = at;
    line_ = line;
    return t;
  }

  [[noreturn]] void Fail(int line, const std::string& message) const {
    throw GpibConfError(VisibleText(name_, 4096) + ":" + std::to_string(line) + ": " + VisibleMessage(message));
  }

  Token Next() {
    SkipBlanks();
    Token t;
    t.line = line_;
    if (at_ >= text_.size()) return t;
    char c = text_[at_];
    if (c == '"') {
      std::size_t close = text_.find('"', at_ + 1);
      if (close == std::string::npos || text_.find('\n', at_) < close) Fail(line_, "a text without its closing \"");
      t.kind = Token::Text;
      t.text = text_.substr(at_ + 1, close - at_ - 1);
      at_ = close + 1;
    } else if (std::isdigit(static_cast<unsigned char>(c)) || c == '-') {
      std::size_t end = at_ + 1;
      while (end < text_.size() && std::isalnum(static_cast<unsigned char>(text_[end]))) ++end;
      t.kind = Token::Number;
      t.text = text_.substr(at_, end - at_);
      std::size_t used = 0;
      try {
        t.value = std::stol(t.text, &used, 0);
      } catch (const std::exception&) {
        used = 0;
      }
      if (used != t.text.size()) Fail(line_, "not a number: " + t.text);
      at_ = end;
    } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      std::size_t end = at_ + 1;
      while (end < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[end])) || text_[end] == '_' || text_[end] == '-')) {
        ++end;
      }
      t.kind = Token::Word;
      t.text = text_.substr(at_, end - at_);
      at_ = end;
    } else if (c == '{' || c == '}' || c == '=' || c == ',') {
      t.kind = Token::Symbol;
      t.text = std::string(1, c);
      ++at_;
    } else {
      Fail(line_, std::string("unexpected character '") + c + "'");
    }
    return t;
  }

 private:
  void SkipBlanks() {
    while (at_ < text_.size()) {
      if (text_.compare(at_, 2, "/*") == 0) {
        std::size_t end = text_.find("*/", at_ + 2);
        if (end == std::string::npos) Fail(line_, "a comment without its closing */");
        for (std::size_t i = at_; i < end; ++i) line_ += text_[i] == '\n';
        at_ = end + 2;
      } else if (text_.compare(at_, 2, "//") == 0) {
        at_ = text_.find('\n', at_);
        if (at_ == std::string::npos) at_ = text_.size();
      } else if (std::isspace(static_cast<unsigned char>(text_[at_]))) {
        line_ += text_[at_] == '\n';
        ++at_;
      } else {
        return;
      }
    }
  }

  const std::string& text_;
  const std::string& name_;
  std::size_t at_ = 0;
  int line_ = 1;
};

int TimeoutCode(const std::string& name) {
  static const char* names[] = {"TNONE",  "T10us",  "T30us", "T100us", "T300us", "T1ms", "T3ms",  "T10ms", "T30ms",
                                "T100ms", "T300ms", "T1s",   "T3s",    "T10s",   "T30s", "T100s", "T300s", "T1000s"};
  for (int code = 0; code < 18; ++code)
    if (name == names[code]) return code;
  return -1;
}

}  // namespace

const GpibConfEntry* GpibConf::Find(const std::string& name) const {
  for (const GpibConfEntry& entry : entries)
    if (entry.name == name) return &entry;
  return nullptr;
}

GpibConf DefaultGpibConf() {
  GpibConf conf;
  conf.entries.push_back(GpibConfEntry{"GPIB0", true, 0, -1, 12});
  conf.entries.push_back(GpibConfEntry{"ZEBDEV1", false, 1, -1, 12});
  return conf;
}

namespace {

// The driver's words for settings: yes and no, and the time-out names.
bool IsValueWord(const std::string& word) { return word == "yes" || word == "no" || TimeoutCode(word) >= 0; }

// The settings whose value is a text, which the driver takes in double quotes only.
bool TakesText(const std::string& key) {
  return key == "name" || key == "board_type" || key == "init-string" || key == "sysfs_device_path" ||
         key == "serial_number";
}

}  // namespace

// The driver's grammar: blocks `interface { ... }` and `device { ... }` of
// settings `key = value`; a value is a number, a text in double quotes, yes
// or no, a time-out name, or a list of them separated by commas
// (`init-flags = ...`). A flag may stand alone (`autopoll`) and the = may
// be left out (`master yes`). Only name, pad, sad and timeout matter here.
GpibConf ParseGpibConf(const std::string& text, const std::string& name) {
  Lexer lexer(text, name);
  GpibConf conf;
  for (Token block = lexer.Next(); block.kind != Token::End; block = lexer.Next()) {
    if (block.kind != Token::Word || (block.text != "interface" && block.text != "device")) {
      lexer.Fail(block.line, "expected interface or device, not " + (block.text.empty() ? "this" : block.text));
    }
    Token open = lexer.Next();
    if (open.text != "{") lexer.Fail(open.line, "expected { after " + block.text);
    GpibConfEntry entry;
    entry.board = block.text == "interface";
    for (;;) {
      Token key = lexer.Next();
      if (key.kind == Token::End) lexer.Fail(key.line, "the " + block.text + " block has no closing }");
      if (key.text == "}") break;
      if (key.kind != Token::Word) lexer.Fail(key.line, "expected a setting, not " + key.text);
      const bool matters = key.text == "name" || key.text == "pad" || key.text == "sad" || key.text == "timeout";
      Token next = lexer.Peek();
      const bool equals = next.text == "=";
      if (equals) lexer.Next();
      next = lexer.Peek();
      const bool has_value = next.kind == Token::Number || next.kind == Token::Text ||
                             (next.kind == Token::Word && IsValueWord(next.text)) ||
                             (equals && next.kind == Token::Word);
      if (!has_value) {
        if (equals || matters) lexer.Fail(key.line, key.text + " has no value");
        continue;  // a flag
      }
      Token value = lexer.Next();
      while (lexer.Peek().text == ",") {
        lexer.Next();
        Token more = lexer.Next();
        if (more.kind == Token::End || more.kind == Token::Symbol)
          lexer.Fail(more.line, key.text + " has a list that ends in ,");
        if (matters) lexer.Fail(more.line, key.text + " takes one value, not a list");
      }
      if (value.kind == Token::Word && TakesText(key.text)) {
        lexer.Fail(value.line,
                   key.text + " needs its text in double quotes: " + key.text + " = \"" + value.text + "\"");
      }
      auto number = [&](long low, long high) {
        if (value.kind != Token::Number || value.value < low || value.value > high) {
          lexer.Fail(value.line,
                     key.text + " must be a number from " + std::to_string(low) + " to " + std::to_string(high));
        }
        return static_cast<int>(value.value);
      };
      if (key.text == "name") {
        if (value.kind != Token::Text || value.text.empty())
          lexer.Fail(value.line, "name must be a text in double quotes");
        entry.name = value.text;
      } else if (key.text == "pad") {
        entry.pad = number(0, 30);
      } else if (key.text == "sad") {
        // The driver writes a secondary address as 0x60 + n; 0 is none.
        int sad = number(0, 0x7e);
        if (sad != 0 && sad < 0x60) lexer.Fail(value.line, "sad must be 0 (none) or 0x60 to 0x7e");
        entry.sad = sad == 0 ? -1 : sad - 0x60;
      } else if (key.text == "timeout") {
        entry.tmo = value.kind == Token::Number ? number(0, 17) : TimeoutCode(value.text);
        if (entry.tmo < 0) lexer.Fail(value.line, "unknown time-out " + value.text + " (TNONE, T10us ... T1000s)");
      }
    }
    // A board without a name is used by its minor number alone; only a
    // named one can be found, and a device is nothing without its name.
    if (entry.name.empty() && !entry.board) lexer.Fail(block.line, "the " + block.text + " block has no name");
    if (!entry.name.empty()) conf.entries.push_back(entry);
  }
  return conf;
}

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
