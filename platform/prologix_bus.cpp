/*
 * Carries out the GPIB calls through a Prologix-style adapter that takes "++" command lines and
 * plain data lines over one link. A call looks up its descriptor, has Start open and set up the
 * link if it is down, lines up the clock in a scripted run, and then talks to the device. What is
 * known of the adapter and the devices is cached and holds only for the current link. BusError
 * closes the link on trouble, and the next call that needs the adapter starts afresh.
 */
#include "platform/prologix_bus.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "platform/clock.h"
#include "platform/gpib.h"

namespace platform {

namespace {

using Steady = std::chrono::steady_clock;

// The mark the adapter sends after the last byte of a read that ended
// with EOI (++eot_char): a control code that the instruments' text never holds.
constexpr char kEndMark = 4;
// The same number as kEndMark, as the text that ++eot_char takes; the two must change together or
// Read never finds its mark.
constexpr char kEndMarkSetting[] = "4";
// Adopt reads the time right behind this prefix, so the blank at its end belongs to it.
constexpr char kSyncReply[] = "K9SYNC ";

double Since(Steady::time_point start) { return std::chrono::duration<double>(Steady::now() - start).count(); }

// A data line: CR, LF, ESC and '+' would end it or read as a command.
std::string Escaped(const std::string& data) {
  // "A+B" goes out as A, ESC, +, B. The newline that SendLine adds stays bare, since it is the one
  // that must end the line.
  std::string line;
  line.reserve(data.size() + 8);
  for (char c : data) {
    if (c == '\r' || c == '\n' || c == 27 || c == '+') line += static_cast<char>(27);
    line += c;
  }
  return line;
}

// The printable part of what came where a reply belonged, for the user.
std::string Shown(const std::string& text) {
  // Cut to 40 bytes, with control codes and bytes above 126 replaced, so that line noise cannot
  // upset the user's terminal.
  std::string shown;
  for (char c : text.substr(0, 40)) shown += (c >= 32 && c < 127) ? c : '?';
  return "\"" + shown + "\"";
}

// The whole text must be a number: "12" is taken, while "12 V" and an empty text give nothing.
std::optional<int> Integer(const std::string& text) {
  int value = 0;
  const char* end = text.data() + text.size();
  auto [p, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || p != end) return std::nullopt;
  return value;
}

std::string TimeText(double t) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6f", t);
  return text;
}

}  // namespace

PrologixBus::PrologixBus(PrologixAddress address, GpibConf conf, Tuning tuning)
    : address_(std::move(address)), conf_(std::move(conf)), tuning_(tuning) {}

PrologixBus::~PrologixBus() {
  // Once the link has closed there is nothing to send through, and the adapter keeps our settings.
  if (link_.IsOpen()) Restore();
}

void PrologixBus::Restore() {
  // Hygiene: the instrument last spoken to goes back to its front panel.
  if (addressed_) SendLine("++loc");
  // Last change first: Start sets the mode before the others, so a changed mode normally goes back
  // last, while the adapter is still a controller for the lines before it.
  for (auto it = changed_.rbegin(); it != changed_.rend() && link_.IsOpen(); ++it) {
    SendLine("++" + it->first + " " + it->second);
  }
  // The last line is on its way before the link closes.
  if (link_.IsOpen()) Query("++ver");
}

// On failure the reason is left in trouble_, which is why callers can pass an empty text to
// BusError.
bool PrologixBus::SendLine(const std::string& line) {
  std::string why;
  if (link_.Send(line + "\n", why)) return true;
  trouble_ = why;
  return false;
}

// Hands out one line at a time from in_, where several may have arrived together; an unfinished
// line stays there for the next call. Nothing means either silence or a lost link, and callers
// look at link_.IsOpen() to tell which.
std::optional<std::string> PrologixBus::ReadLine(double timeout) {
  const auto start = Steady::now();
  for (;;) {
    // The buffer is searched before the time is checked, so a line already here is returned even
    // when the time is up.
    std::size_t end = in_.find('\n');
    if (end != std::string::npos) {
      std::string line = in_.substr(0, end);
      in_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    double left = timeout - Since(start);
    if (left < 0) return std::nullopt;
    std::string why;
    PrologixLink::Got got = link_.Receive(in_, left, why);
    if (got == PrologixLink::Got::Gone) {
      trouble_ = why;
      return std::nullopt;
    }
    if (got == PrologixLink::Got::Silence) return std::nullopt;
  }
}

void PrologixBus::Forget() {
  // In a scripted run nothing comes unasked, and the clock lines must stay.
  if (synced_) return;
  link_.Drain(0);
  in_.clear();
}

std::optional<std::string> PrologixBus::Query(const std::string& command, double timeout) {
  // What the adapter sent unasked (noise, a late reply) is not this reply.
  Forget();
  if (!SendLine(command)) return std::nullopt;
  // A negative timeout stands for the usual command timeout.
  return ReadLine(timeout < 0 ? tuning_.command_timeout : timeout);
}

// Sends a setting only when the adapter is not known to have it, and notes the user's value the
// first time. If ++auto answers 1 and 0 is wanted, changed_ gets auto 1 for Restore, and "++auto
// 0" goes out.
bool PrologixBus::Set(const std::string& setting, const std::string& value) {
  auto known = current_.find(setting);
  if (known != current_.end() && known->second == value) return true;
  // Start clears current_ but not changed_, so after a reconnection the value found may be one of
  // ours; it must not replace the user's own.
  const bool remembered =
      std::any_of(changed_.begin(), changed_.end(), [&](const auto& c) { return c.first == setting; });
  if (known == current_.end()) {
    // The value the user's adapter had, to be put back; a dialect without
    // the query is set all the same.
    std::optional<std::string> old = Query("++" + setting);
    if (!link_.IsOpen()) return false;
    if (old && *old == value) {
      current_[setting] = value;
      return true;
    }
    // Only a whole number is kept for Restore: an error text from a dialect without the query is
    // no value to send back.
    if (old && !remembered && Integer(*old)) changed_.emplace_back(setting, *old);
  }
  if (!SendLine("++" + setting + " " + value)) return false;
  // Noted only after the line was sent; apart from the mode, nothing is read back to confirm it.
  current_[setting] = value;
  return true;
}

// Cheap to call before every use of the bus: it returns at once while the link is open. Otherwise
// it opens the link, identifies the adapter and puts it in the state the other methods count on,
// closing the link again if any step fails.
bool PrologixBus::Start() {
  if (link_.IsOpen()) return true;
  // All of this described the previous link. Replies and status bytes still held from it are
  // dropped; the descriptors are not, so callers can go on using theirs.
  in_.clear();
  current_.clear();
  addressed_.reset();
  listeners_.clear();
  unread_.clear();
  polled_.clear();
  const std::string where =
      address_.device.empty() ? address_.host + ":" + std::to_string(address_.port) : address_.device;
  // For retry_pause after a failed opening, calls fail at once instead of each waiting for another
  // attempt.
  if (Steady::now() < retry_after_) return false;
  std::string why;
  if (!link_.Open(address_, tuning_.open_timeout, why)) {
    // Puts the reason the link was first lost ahead of the reason it cannot be reopened.
    trouble_ = lost_.empty() ? why : lost_ + "; " + why;
    retry_after_ = Steady::now() +
                   std::chrono::duration_cast<Steady::duration>(std::chrono::duration<double>(tuning_.retry_pause));
    return false;
  }
  // A start-up banner, or noise on the line, is no reply to us.
  link_.Drain(0.05);
  in_.clear();
  const auto start = Steady::now();
  std::optional<std::string> version;
  std::string heard;
  // Asks again each time the adapter falls silent: with an open_timeout of 3 s and no answer at
  // all, ++ver goes out about three times, a second apart.
  while (!version && link_.IsOpen() && Since(start) < tuning_.open_timeout) {
    if (!SendLine("++ver")) break;
    // An adapter that is still starting up misses a ++ver: ask again.
    while (std::optional<std::string> line = ReadLine(std::min(1.0, tuning_.open_timeout))) {
      if (line->find("Prologix") != std::string::npos || line->find("AR488") != std::string::npos) {
        version = *line;
        break;
      }
      // Kept for the message below, so the user sees what the device at this address said instead.
      if (!line->empty()) heard = *line;
    }
  }
  if (!version) {
    // With the link gone, trouble_ already holds the better reason.
    if (link_.IsOpen()) {
      trouble_ = where + " does not answer as a Prologix-style adapter (++ver: " +
                 (heard.empty() ? std::string("no answer") : "it said " + Shown(heard)) + ")";
    }
    link_.Close();
    return false;
  }
  version_ = *version;
  dialect_ = version_.find("AR488") != std::string::npos ? AdapterDialect::Ar488 : AdapterDialect::Prologix;
  // Both the caller's wish and the simulator's own version text are needed; any other adapter runs
  // on real time and is never sent the clock commands.
  synced_ = tuning_.scripted && version_.find("(k9xx-sim, scripted)") != std::string::npos;
  // A controller in device mode is only another listener on the bus.
  if (!Set("mode", "1") || Query("++mode") != std::optional<std::string>("1")) {
    if (link_.IsOpen()) trouble_ = "the adapter " + where + " stays in device mode (++mode 1 does not take)";
    link_.Close();
    return false;
  }
  current_["mode"] = "1";
  // Read and Write rely on these: auto 0 makes the adapter read only when told to, eoi 1 marks the
  // last byte written, eos 3 adds no terminator to the data, and the eot pair sends the mark by
  // which Read knows the end.
  for (const auto& [setting, value] : {std::pair{"auto", "0"}, std::pair{"eoi", "1"}, std::pair{"eos", "3"},
                                       std::pair{"eot_enable", "1"}, std::pair{"eot_char", kEndMarkSetting}}) {
    if (!Set(setting, value)) {
      link_.Close();
      return false;
    }
  }
  trouble_.reset();
  lost_.clear();
  return true;
}

// Ends a call that cannot go on. Closing the link also discards half-read replies, so the next
// call does not take them for its own.
void PrologixBus::BusError(GpibStatus& status, const std::string& why) {
  if (!why.empty()) trouble_ = why;
  // While the link stays down the first cause is kept, so later failures to reopen do not hide why
  // it was lost.
  if (link_.IsOpen() || lost_.empty()) lost_ = trouble_.value_or("");
  link_.Close();
  status = GpibStatus{ERR, EBUS, 0};
}

bool PrologixBus::Address(const Descriptor& d) {
  std::pair<int, int> key{d.pad, d.sad};
  // The adapter keeps its address between commands, so it is sent only on a change; Start forgets
  // it along with the old link.
  if (addressed_ == key) return true;
  std::string line = "++addr " + std::to_string(d.pad);
  // Secondary addresses travel as 96 to 126: pad 9 with sad 5 gives "++addr 9 101". A negative sad
  // means there is none.
  if (d.sad >= 0) line += " " + std::to_string(96 + d.sad);
  if (!SendLine(line)) return false;
  addressed_ = key;
  return true;
}

bool PrologixBus::ReadTimeout(int ms) {
  // Longer limits are cut to what the adapter takes, so a caller that needs more must repeat its
  // command, as Read does.
  return Set("read_tmo_ms", std::to_string(std::clamp(ms, 1, MaxReadTimeout())));
}

// Takes over the simulator's time from its clock line. A missing or different line closes the
// link, since later replies could no longer be matched to their commands.
bool PrologixBus::Adopt(const std::optional<std::string>& line) {
  if (!line || line->rfind(kSyncReply, 0) != 0) {
    if (link_.IsOpen()) trouble_ = "the simulated adapter lost the scripted run's clock";
    link_.Close();
    return false;
  }
  const double theirs = std::strtod(line->c_str() + sizeof kSyncReply - 1, nullptr);
  const double ours = CurrentClock().Now();
  // The clock only moves forward: with theirs at 12.5 and ours at 12.0 it passes 0.5 s, and an
  // earlier time of theirs changes nothing.
  if (theirs > ours) CurrentClock().Pass(theirs - ours);
  return true;
}

bool PrologixBus::SendSync() { return SendLine("++k9sync " + TimeText(CurrentClock().Now())); }

// Brings both clocks to the later of the two before a bus operation; outside a scripted run it
// does nothing and succeeds.
bool PrologixBus::Sync() {
  if (!synced_) return true;
  return SendSync() && Adopt(ReadLine(tuning_.command_timeout));
}

// Reads a reply that may rightly not come. In a scripted run the clock line shows that none will,
// without waiting out the device's time in real time.
std::optional<std::string> PrologixBus::MaybeAnswer(double timeout) {
  if (!synced_) return ReadLine(timeout);
  // The clock line comes after the answer, or alone when there is none.
  if (!SendSync()) return std::nullopt;
  std::optional<std::string> line = ReadLine(tuning_.command_timeout);
  if (line && line->rfind(kSyncReply, 0) == 0) {
    Adopt(line);
    return std::nullopt;
  }
  // The first line was the answer, so the clock line is still due and must be read, or it would be
  // taken for the next reply.
  if (!Adopt(ReadLine(tuning_.command_timeout))) return std::nullopt;
  return line;
}

void PrologixBus::PassTimeout(const Descriptor& d) {
  if (synced_) CurrentClock().Pass(TimeoutSeconds(d.tmo));
}

// Has three outcomes: a status byte; nothing with `failed` false, when no device answered and
// `status` is untouched; or nothing with `failed` true, when BusError has set `status` and closed
// the link.
std::optional<uint8_t> PrologixBus::SerialPoll(const Descriptor& d, int ms, double margin, bool& failed,
                                               GpibStatus& status) {
  std::string line = "++spoll " + std::to_string(d.pad);
  if (d.sad >= 0) line += " " + std::to_string(96 + d.sad);
  std::optional<std::string> reply;
  if (ReadTimeout(ms)) {
    Forget();
    // The margin lets the adapter's own time-out run out first, so a late answer is not left
    // behind for the next command.
    if (SendLine(line)) reply = MaybeAnswer(std::clamp(ms, 1, MaxReadTimeout()) / 1000.0 + margin);
  }
  failed = !link_.IsOpen();
  if (failed) {
    BusError(status, "");
    return std::nullopt;
  }
  if (!reply) return std::nullopt;
  std::optional<int> value = Integer(*reply);
  if (!value || *value < 0 || *value > 255) {
    failed = true;
    BusError(status, "the adapter answered " + Shown(*reply) + " to a serial poll");
    return std::nullopt;
  }
  return static_cast<uint8_t>(*value);
}

// Nothing means that the check itself failed and `status` is set; false means that nobody listens
// at the address.
std::optional<bool> PrologixBus::Listens(const Descriptor& d, GpibStatus& status) {
  // A device once found is believed until a read or serial poll of it times out, which saves a
  // check before each write.
  if (listeners_.count(d.pad)) return true;
  if (dialect_ == AdapterDialect::Ar488) {
    // The adapter looks for itself which addresses answer as listeners.
    // It addresses each of the 30 in turn: give it longer than a setting's query.
    std::optional<std::string> found = Query("++findlstn", 3 * tuning_.command_timeout);
    if (!found) {
      BusError(status, link_.IsOpen() ? "the adapter does not answer ++findlstn" : "");
      return std::nullopt;
    }
    // Everything but digits becomes a blank, so "9,12" and "9 12" both give 9 and 12, and a reply
    // without digits gives no listener.
    std::string numbers = *found;
    std::replace_if(
        numbers.begin(), numbers.end(), [](char c) { return c < '0' || c > '9'; }, ' ');
    std::istringstream words(numbers);
    for (int a; words >> a;)
      if (a >= 0 && a <= 30) listeners_.insert(a);
    return listeners_.count(d.pad) > 0;
  }
  // A Prologix cannot see a missing listener: a serial poll that nobody
  // answers within a moment says that nobody is there.
  bool failed = false;
  std::optional<uint8_t> stb = SerialPoll(d, tuning_.probe_ms, tuning_.probe_margin, failed, status);
  if (failed) return std::nullopt;
  if (!stb) return false;
  listeners_.insert(d.pad);
  // The poll took the byte from the device; the next ibrsp gets it.
  if (*stb != 0) polled_[d.pad].push_back(*stb);
  return true;
}

int PrologixBus::Find(const std::string& name, GpibStatus& status) {
  return descriptors_.Find(conf_, name, [this] { return Start(); }, status);
}

void PrologixBus::Sic(int ud, GpibStatus& status) {
  // The descriptor is checked before Start, so a wrong one is reported without touching the
  // adapter.
  if (!descriptors_.Board(ud, status)) return;
  if (!Start() || !Sync() || !SendLine("++ifc")) return BusError(status, "");
  status = GpibStatus{CMPL, 0, 0};
}

void PrologixBus::Pad(int ud, int address, GpibStatus& status) { descriptors_.Pad(ud, address, status); }

void PrologixBus::Tmo(int ud, int code, GpibStatus& status) { descriptors_.Tmo(ud, code, status); }

// Completion means that the link took the line: the adapter acknowledges no data, which is why the
// listener is looked for beforehand.
void PrologixBus::Write(int ud, const std::string& data, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  if (!Start() || !Sync()) return BusError(status, "");
  std::optional<bool> listens = Listens(*d, status);
  if (!listens) return;
  if (!*listens) {
    status = GpibStatus{ERR, ENOL, 0};
    return;
  }
  // The rest of an earlier reply must not be read as the answer to this new command.
  unread_.erase(d->pad);
  if (!Address(*d) || !SendLine(Escaped(data))) return BusError(status, "");
  // Counts the caller's bytes, without the escapes added on the way.
  status = GpibStatus{CMPL, 0, static_cast<int>(data.size())};
}

// Fetches a whole message up to its end mark and hands it out in pieces. A reply of 10 bytes read
// with max_bytes 4 gives 4, 4 and 2 bytes; only the last has END, and the second and third calls
// do not touch the bus.
void PrologixBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  data.clear();
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  Unread& rest = unread_[d->pad];
  if (rest.bytes.empty()) {
    if (!Start() || !Sync() || !Address(*d)) return BusError(status, "");
    const double limit = TimeoutSeconds(d->tmo);  // 0: none
    const auto start = Steady::now();
    double spent = 0;  // on the scripted run's clock
    bool end = false, silent = false;
    std::string got;
    Forget();
    // Each round is one ++read. While no byte has come it asks again until the limit is spent, or
    // without end when there is none.
    while (!end && !silent) {
      // On the scripted clock, a 10 s limit with a ceiling of 3000 ms takes reads of 3, 3, 3 and 1
      // s. Without a limit each read gets the full ceiling.
      const double left = limit > 0 ? limit - (synced_ ? spent : Since(start)) : MaxReadTimeout() / 1000.0;
      // The adapter's read time-out is shorter than a device's may be: a
      // longer wait is several reads.
      const int ms = std::clamp(static_cast<int>(std::ceil(left * 1000)), 1, MaxReadTimeout());
      // The clock request follows the read at once, so its reply arrives behind the device's bytes
      // and shows where they stop.
      if (!ReadTimeout(ms) || !SendLine("++read eoi") || (synced_ && !SendSync())) return BusError(status, "");
      for (;;) {
        if (std::size_t mark = in_.find(kEndMark); mark != std::string::npos) {
          got += in_.substr(0, mark);
          // What follows the mark stays in in_: in a scripted run that is the clock line, read
          // next.
          in_.erase(0, mark + 1);
          end = true;
          if (synced_ && !Adopt(ReadLine(tuning_.command_timeout))) return BusError(status, "");
          break;
        }
        if (synced_) {
          // Nothing but the clock line after the bytes: the read timed out.
          const std::size_t sync = in_.find(kSyncReply);
          // The clock line may arrive in parts; until its newline is here the loop goes on
          // receiving.
          const std::size_t line_end = sync == std::string::npos ? sync : in_.find('\n', sync);
          if (line_end != std::string::npos) {
            got += in_.substr(0, sync);
            std::string line = in_.substr(sync, line_end - sync);
            in_.erase(0, line_end + 1);
            if (!Adopt(line)) return BusError(status, "");
            spent += ms / 1000.0;
            break;
          }
        } else if (!in_.empty()) {
          got += in_;
          in_.clear();
        }
        std::string why;
        const double wait = synced_ ? tuning_.command_timeout : ms / 1000.0 + tuning_.reply_margin;
        PrologixLink::Got came = link_.Receive(in_, wait, why);
        if (came == PrologixLink::Got::Gone) return BusError(status, why);
        if (came == PrologixLink::Got::Silence) {
          // The clock line is due in any case here, so silence means a dead simulator and not a
          // slow device.
          if (synced_) return BusError(status, "the simulated adapter does not answer");
          break;
        }
      }
      // The adapter's time-out runs from the last byte: bytes and then
      // silence are a device that stopped short of its end.
      if (!end && (!got.empty() || (limit > 0 && (synced_ ? spent : Since(start)) >= limit))) silent = true;
    }
    if (silent) {
      // The device may have been switched off, so the next Write looks for it again.
      listeners_.erase(d->pad);
      // The bytes that did come are handed over along with the error, up to max_bytes; the rest is
      // dropped.
      data = got.substr(0, max_bytes);
      status = GpibStatus{ERR | TIMO, EABO, static_cast<int>(data.size())};
      return;
    }
    rest = Unread{std::move(got), true};
  }
  data = rest.bytes.substr(0, max_bytes);
  rest.bytes.erase(0, data.size());
  const bool end = rest.bytes.empty() && rest.end;
  // This destroys what `rest` refers to, so `end` has to be worked out before it.
  if (rest.bytes.empty()) unread_.erase(d->pad);
  status = GpibStatus{CMPL | (end ? END : 0), 0, static_cast<int>(data.size())};
}

// Status bytes already taken from the device by Listens or AwaitRequest are given first, oldest
// first. A serial poll clears the device's request, so a new poll would not show it again.
void PrologixBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  std::deque<uint8_t>& queue = polled_[d->pad];
  if (!queue.empty()) {
    status_byte = queue.front();
    queue.pop_front();
    status = GpibStatus{CMPL, 0, 1};
    return;
  }
  if (!Start() || !Sync()) return BusError(status, "");
  bool failed = false;
  const int ms = static_cast<int>(std::ceil(TimeoutSeconds(d->tmo) * 1000));
  // With no time limit the poll still gets only the adapter's longest time-out, and is not
  // repeated.
  std::optional<uint8_t> stb = SerialPoll(*d, ms > 0 ? ms : MaxReadTimeout(), tuning_.reply_margin, failed, status);
  if (failed) return;
  if (!stb) {
    listeners_.erase(d->pad);
    PassTimeout(*d);
    status = GpibStatus{ERR | TIMO, EABO, 0};
    return;
  }
  status_byte = *stb;
  status = GpibStatus{CMPL, 0, 1};
}

// Waits on the link instead of sleeping, so a lost connection ends the pause at once.
bool PrologixBus::Pause(double seconds) {
  const auto start = Steady::now();
  for (;;) {
    const double left = seconds - Since(start);
    if (left <= 0) return true;
    std::string junk, why;
    // Bytes nobody asked for are noise on the line; the pause goes on.
    if (link_.Receive(junk, left, why) == PrologixLink::Got::Gone) {
      trouble_ = why;
      return false;
    }
  }
}

// Returns true when this device requested service, false when the limit ran out, and nothing when
// the bus failed and `status` is set. A negative limit waits for as long as it takes.
std::optional<bool> PrologixBus::AwaitRequest(const Descriptor& d, double limit, GpibStatus& status) {
  const int ms = static_cast<int>(std::ceil(TimeoutSeconds(d.tmo) * 1000));
  const int poll_ms = ms > 0 ? ms : MaxReadTimeout();
  auto poll_device = [&]() -> std::optional<bool> {
    bool failed = false;
    std::optional<uint8_t> stb = SerialPoll(d, poll_ms, tuning_.reply_margin, failed, status);
    if (failed) return std::nullopt;
    // 0x40 is the request bit of the status byte. Without it the device is not the one asking, and
    // the byte is not kept.
    if (!stb || !(*stb & 0x40)) return false;
    // The poll has used up the request, so the byte is held for the Rsp that follows.
    polled_[d.pad].push_back(*stb);
    return true;
  };
  if (synced_) {
    // The simulated bench runs the wait on the scripted run's clock.
    std::string line = "++k9wait " + std::to_string(d.pad) + " " +
                       (limit < 0 ? std::string("-1") : std::to_string(static_cast<long>(std::ceil(limit * 1000))));
    if (!SendLine(line)) return BusError(status, ""), std::nullopt;
    // The answer is due within the command timeout however long the limit is, because the wait
    // passes on the scripted clock, which the Sync below takes over.
    std::optional<std::string> answer = ReadLine(tuning_.command_timeout);
    if (!answer || (*answer != "0" && *answer != "1")) {
      BusError(status, link_.IsOpen() ? "the simulated adapter does not answer ++k9wait" : "");
      return std::nullopt;
    }
    if (!Sync()) return BusError(status, ""), std::nullopt;
    if (*answer == "0") return false;
    return poll_device();
  }
  const auto start = Steady::now();
  double pause = tuning_.poll_interval;
  for (;;) {
    std::optional<std::string> line = Query("++srq");
    ++srq_polls_;
    if (!line || (*line != "0" && *line != "1")) {
      BusError(status, !link_.IsOpen() ? ""
                       : line          ? "the adapter answered " + Shown(*line) + " to ++srq"
                                       : "the adapter does not answer ++srq");
      return std::nullopt;
    }
    if (*line == "1") {
      std::optional<bool> ours = poll_device();
      if (!ours) return std::nullopt;
      if (*ours) return true;
      // Another device holds the line; it is not ours to poll.
      trouble_ = "the SRQ line was held by a device other than the one at address " + std::to_string(d.pad) +
                 " (it requests service and nobody polls it)";
    }
    // Without a limit this is the pause itself, so the test below does not end the wait.
    const double left = limit < 0 ? pause : limit - Since(start);
    if (left <= 0) return false;
    // The last pause is cut to the time left, and the line is asked once more after it before the
    // wait gives up.
    if (!Pause(std::min(pause, left))) return BusError(status, ""), std::nullopt;
    // Short pauses catch a quick request; doubling them up to the maximum keeps a long wait from
    // flooding the adapter with queries.
    pause = std::min(pause * 2, tuning_.max_poll_interval);
  }
}

void PrologixBus::Wait(int ud, int mask, GpibStatus& status) {
  Descriptor* d = descriptors_.Device(ud, status);
  if (!d) return;
  double limit = (mask & TIMO) ? TimeoutSeconds(d->tmo) : -1;
  if (limit == 0) limit = -1;  // T0: no time limit
  // Without RQS in the mask there is nothing to watch on the bus: the call lets the limit pass, or
  // returns at once when there is none.
  if (!(mask & RQS)) {
    if (limit >= 0) CurrentClock().Pass(limit);
    status = GpibStatus{CMPL | (limit >= 0 ? TIMO : 0), 0, 0};
    return;
  }
  const std::deque<uint8_t>& queue = polled_[d->pad];
  // A request already polled, such as a byte 0x50, counts as fulfilled. The device may have let go
  // of the SRQ line since, so waiting for the line could miss it. The byte stays queued for Rsp.
  if (std::any_of(queue.begin(), queue.end(), [](uint8_t stb) { return stb & 0x40; })) {
    status = GpibStatus{CMPL | RQS, 0, 0};
    return;
  }
  if (!Start() || !Sync()) return BusError(status, "");
  std::optional<bool> requested = AwaitRequest(*d, limit, status);
  if (!requested) return;
  // Running out of time is a normal end of a wait, so TIMO comes here without ERR.
  status = GpibStatus{CMPL | (*requested ? RQS : TIMO), 0, 0};
}

std::optional<int> PrologixBus::PrimaryAddress(int ud) const { return descriptors_.PrimaryAddress(ud); }

// Opens the link if need be, since only the version text tells; the shorter text also matches a
// simulator that is not scripted.
bool PrologixBus::SaysSimulated() { return Start() && version_.find("(k9xx-sim") != std::string::npos; }

}  // namespace platform
