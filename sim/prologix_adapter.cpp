/*
 * Turns a host's byte stream into lines, and each line into either an adapter command or data for
 * the addressed instrument; answers are appended to the caller's string. Take undoes escapes and
 * finds line ends, Line tells commands from data, and Command handles what works in both modes
 * before it hands the rest to ControllerCommand, which runs only while controller_ is set. Data
 * and ReadInto carry messages through port_ to and from the instrument at pad_. An unfinished line
 * stays in the object between calls, so the host's bytes may arrive cut at any point.
 */
#include "sim/prologix_adapter.h"

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace sim {

namespace {

constexpr char kEsc = 27;
constexpr double kMoment = 0.001;

// The whole text must be the number: "12" gives 12, while "", "+5", "12x" and a value too large
// for an int give nothing.
std::optional<int> Integer(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || p != end) return std::nullopt;
  return value;
}

std::vector<std::string> Words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

}  // namespace

std::optional<PrologixDialect> DialectNamed(const std::string& name) {
  if (name == "prologix") return PrologixDialect{"prologix", "Prologix GPIB-USB Controller version 6.107", 3000, false};
  if (name == "ar488") return PrologixDialect{"ar488", "AR488 GPIB controller, ver. 0.51.29, 18/03/2024", 32000, true};
  return std::nullopt;
}

// controller_ reads config_ and not the moved-from parameter, which works because config_ is
// declared before it in the class.
PrologixAdapter::PrologixAdapter(Bench& bench, Config config)
    : bench_(bench), config_(std::move(config)), port_(bench), controller_(!config_.device_mode) {}

std::string PrologixAdapter::VersionText() const {
  // Says that it is the simulator, so that a run through it is known for one.
  return config_.dialect.version + (bench_.RealTime() ? " (k9xx-sim)" : " (k9xx-sim, scripted)");
}

// An unknown name gives -1, which no setting can hold since their ranges start at 0 or 1.
int PrologixAdapter::Setting(const std::string& name) const {
  if (name == "auto") return auto_;
  if (name == "eoi") return eoi_;
  if (name == "eos") return eos_;
  if (name == "eot_enable") return eot_enable_;
  if (name == "eot_char") return eot_char_;
  if (name == "read_tmo_ms") return read_tmo_ms_;
  if (name == "mode") return controller_ ? 1 : 0;
  return -1;
}

// The three belong together: literal_ has one flag for each byte of partial_, and a pending escape
// would swallow the first byte of the next host. The settings stay as the host left them.
void PrologixAdapter::Disconnected() {
  partial_.clear();
  literal_.clear();
  escape_ = false;
}

void PrologixAdapter::Take(std::string_view bytes, std::string& out) {
  for (char c : bytes) {
    // The byte after an ESC is taken as it is, so an escaped CR, LF or ESC becomes part of the
    // line instead of ending it or starting another escape.
    if (escape_) {
      escape_ = false;
      partial_ += c;
      literal_.push_back(false);
      continue;
    }
    if (c == kEsc) {
      escape_ = true;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // Both plus signs must have come unescaped: "++ver" is a command, but ESC + ESC + ver is the
      // data "++ver". The size test comes first because it guards the two literal_ lookups.
      const bool command = partial_.size() >= 2 && partial_.compare(0, 2, "++") == 0 && literal_[0] && literal_[1];
      std::string line;
      // Emptied before Line runs, so that an exception from the bench leaves no old line behind.
      line.swap(partial_);
      literal_.clear();
      // Skipping empty lines lets CR LF end one line and not two.
      if (!line.empty()) Line(line, command, out);
      continue;
    }
    partial_ += c;
    literal_.push_back(true);
  }
}

void PrologixAdapter::Line(const std::string& line, bool command, std::string& out) {
  bench_.BusCall();
  if (!command) {
    Data(line, out);
    return;
  }
  // Blanks after the plus signs do not matter: "++ addr 5" reads as "++addr 5".
  std::vector<std::string> words = Words(line.substr(2));
  if (words.empty()) return;
  std::string name = words.front();
  words.erase(words.begin());
  Command(name, words, out);
}

Instrument* PrologixAdapter::Addressed(int address) { return bench_.Listener(address); }

void PrologixAdapter::Data(const std::string& data, std::string& out) {
  // In device mode the host's data wait for a controller that never asks.
  if (!controller_) return;
  // Indexed by eos_, which Command keeps within 0 to 3. With eos_ at 2, the line "*IDN?" goes out
  // with one LF after it.
  static const char* const kTerminators[] = {"\r\n", "\r", "\n", ""};
  // Nobody listening is nothing the adapter can see: the bytes are lost.
  if (port_.Listens(pad_)) port_.Deliver(pad_, data + kTerminators[eos_]);
  // The read follows any data line, query or not, so a line that earns no reply runs into the read
  // time-out.
  if (auto_ == 1) ReadInto("eoi", out);
}

void PrologixAdapter::ReadInto(const std::string& how, std::string& out) {
  const std::string unread = port_.Listens(pad_) ? port_.Unread(pad_) : std::string();
  if (unread.empty()) {
    // The adapter's time-out passes, and it sends nothing.
    bench_.ReadTimedOut(read_tmo_ms_ / 1000.0);
    return;
  }
  std::size_t count = unread.size();
  // With "eoi" or no word the read takes everything unread. A number from 0 to 255 stops it after
  // the first such byte: "++read 10" on "1,2", LF, "3" takes four bytes and leaves the "3". If
  // that byte does not occur, or the word is no such number, everything is taken.
  if (how != "eoi" && !how.empty()) {
    if (std::optional<int> c = Integer(how); c && *c >= 0 && *c < 256) {
      std::size_t at = unread.find(static_cast<char>(*c));
      if (at != std::string::npos) count = at + 1;
    }
  }
  BenchPort::Piece piece = port_.Take(pad_, count);
  out += piece.bytes;
  if (piece.end && eot_enable_) out += static_cast<char>(eot_char_);
}

// No argument and a bad one differ: "++spoll" alone polls pad_, while "++spoll 31" gives nothing
// and the command is dropped.
std::optional<int> PrologixAdapter::AddressArgs(const std::vector<std::string>& args) const {
  if (args.empty()) return pad_;
  std::optional<int> pad = Integer(args[0]);
  if (!pad || *pad < 0 || *pad > 30) return std::nullopt;
  return pad;
}

// A query is answered with the value and CR LF; a change is answered with nothing, whether it is
// taken or not. Text that is no whole number leaves the value alone too.
void PrologixAdapter::Setting(int& value, const std::vector<std::string>& args, int low, int high, std::string& out) {
  if (args.empty()) {
    out += std::to_string(value) + "\r\n";
    return;
  }
  // A value out of range is ignored, as the adapter ignores it.
  if (std::optional<int> v = Integer(args[0]); v && *v >= low && *v <= high) value = *v;
}

void PrologixAdapter::Command(const std::string& name, const std::vector<std::string>& args, std::string& out) {
  if (name == "ver") {
    out += VersionText() + "\r\n";
  } else if (name == "mode") {
    // Setting works on an int, so the flag passes through a local one; after a query it is written
    // back unchanged.
    int mode = controller_ ? 1 : 0;
    Setting(mode, args, 0, 1, out);
    controller_ = mode == 1;
  } else if (name == "k9sync") {
    // Our controller in a scripted run: the program's time, and the bench's back.
    if (!args.empty() && !bench_.RealTime()) bench_.Clock().AdvanceTo(std::strtod(args[0].c_str(), nullptr));
    // Answered with or without an argument and after the clock has moved, so the host reads the
    // resulting time, to the microsecond.
    char text[64];
    std::snprintf(text, sizeof text, "K9SYNC %.6f\r\n", bench_.Time().Now());
    out += text;
  } else if (name == "eoi") {
    Setting(eoi_, args, 0, 1, out);
  } else if (name == "eos") {
    Setting(eos_, args, 0, 3, out);
  } else if (name == "eot_enable") {
    Setting(eot_enable_, args, 0, 1, out);
  } else if (name == "eot_char") {
    Setting(eot_char_, args, 0, 255, out);
  } else if (name == "read_tmo_ms") {
    // The upper end depends on the dialect: 5000 is ignored with a limit of 3000 and taken with
    // one of 32000.
    Setting(read_tmo_ms_, args, 1, config_.dialect.max_read_ms, out);
  } else if (name == "rst") {
    // The adapter starts again with its power-on settings.
    controller_ = !config_.device_mode;
    // These values repeat the member initializers in the header, and the two must be changed
    // together.
    pad_ = 10;
    sad_ = -1;
    auto_ = 1;
    eoi_ = 1;
    eos_ = 0;
    eot_enable_ = 0;
    eot_char_ = 0;
    read_tmo_ms_ = 500;
    port_.ClearAll();
  } else if (controller_) {
    // The rest are a controller's; in device mode the adapter ignores them.
    ControllerCommand(name, args, out);
  }
  // Any other command: the adapter ignores it, silently.
}

void PrologixAdapter::ControllerCommand(const std::string& name, const std::vector<std::string>& args,
                                        std::string& out) {
  const bool ar488 = config_.dialect.ar488_commands;
  if (name == "addr") {
    if (args.empty()) {
      // sad_ holds 0 to 30, or -1 for none, and the host sees it with 96 added: pad_ 10 and sad_ 5
      // answer "10 101".
      out += std::to_string(pad_) + (sad_ >= 0 ? " " + std::to_string(96 + sad_) : "") + "\r\n";
    } else if (std::optional<int> pad = AddressArgs(args)) {
      pad_ = *pad;
      std::optional<int> sad = args.size() > 1 ? Integer(args[1]) : std::nullopt;
      // Naming a primary address alone drops an earlier secondary one, as does a second word
      // outside 96 to 126.
      sad_ = sad && *sad >= 96 && *sad <= 126 ? *sad - 96 : -1;
    }
  } else if (name == "auto") {
    Setting(auto_, args, 0, ar488 ? 3 : 1, out);
  } else if (name == "read") {
    ReadInto(args.empty() ? "" : args[0], out);
  } else if (name == "spoll") {
    // Polling another address leaves pad_ as it was.
    std::optional<int> pad = AddressArgs(args);
    // Nobody there answers nothing, and the handshake that fails takes no time.
    if (Instrument* instrument = pad ? Addressed(*pad) : nullptr) {
      out += std::to_string(instrument->SerialPoll()) + "\r\n";
    }
  } else if (name == "srq" || name == "k9wait") {
    ServiceRequest(name, args, out);
  } else if (name == "clr") {
    if (Instrument* instrument = Addressed(pad_)) {
      port_.Clear(pad_);
      instrument->DeviceClear();
    }
  } else if (name == "trg") {
    if (Instrument* instrument = Addressed(pad_)) instrument->GroupExecuteTrigger();
  } else if (name == "loc") {
    if (Instrument* instrument = Addressed(pad_)) instrument->GoToLocal();
  } else if (name == "llo" || name == "ifc") {
    // Nothing the simulated instruments show.
  } else if (ar488 && name == "findlstn") {
    // With no listener the answer is an empty line, so the host still gets a reply to read.
    std::string found;
    for (int a = 1; a <= 30; ++a)
      if (port_.Listens(a)) found += (found.empty() ? "" : " ") + std::to_string(a);
    out += found + "\r\n";
  } else if (ar488 && name == "dcl") {
    port_.ClearAll();
    for (int a = 1; a <= 30; ++a)
      if (Instrument* i = Addressed(a)) i->DeviceClear();
  } else if (ar488 && name == "ren") {
    // The value lives for this call alone: a query answers 1, and a change is accepted without
    // being kept.
    int ren = 1;
    Setting(ren, args, 0, 1, out);
  } else if (ar488 && name == "id") {
    out += "k9xx-sim\r\n";
  }
}

void PrologixAdapter::ServiceRequest(const std::string& name, const std::vector<std::string>& args, std::string& out) {
  const int operated = bench_.OperatedAddress();
  // A plain ++srq keeps these defaults, the operated address and no limit. "++k9wait 5 250" waits
  // on address 5 for at most 0.25 seconds, and a word that is no number falls back to its default.
  int address = operated;
  double limit = -1;
  if (name == "k9wait" && args.size() == 2) {
    address = Integer(args[0]).value_or(operated);
    limit = Integer(args[1]).value_or(-1);
    if (limit >= 0) limit /= 1000;
  }
  // A look at the line is a moment of the program's wait: what falls due
  // now happens now (a moment, not 0: the real clock has moved on by the
  // time the bench compares).
  bench_.WaitService(address, bench_.RealTime() ? kMoment : limit);
  // The request line is common to the whole bus, so any instrument that requests service answers
  // 1, not just the one waited for.
  bool held = false;
  for (int a = 1; a <= 30 && !held; ++a)
    if (Instrument* i = bench_.Listener(a)) held = i->RequestingService();
  out += held ? "1\r\n" : "0\r\n";
}

}  // namespace sim
