/*
 * Passes GPIB calls on to an inner backend and writes what came back as a line of JSON. The bus
 * methods ask for the primary address, make the call, then hand its results to Line, which stamps
 * the time and ends in Put; Start and Key build their own lines for Put. Put alone changes
 * failure_, and after a failure calls still reach the inner backend, only unrecorded. An inner
 * call that throws leaves no record.
 */
#include "platform/trace_bus.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace platform {

// Bytes become valid UTF-8 first because dump() throws on anything else; it also adds the quotes
// and escapes, so callers paste the result in as it is.
std::string JsonBytes(const std::string& bytes) {
  std::string utf8;
  for (char c : bytes) utf8 += Utf8(static_cast<uint8_t>(c));
  return nlohmann::json(utf8).dump();
}

TraceBus::TraceBus(GpibBackend& inner, std::FILE* out) : inner_(inner), out_(out) {
  // On a pipe lseek fails and whole_ stays -1, which turns off the cutting in Put.
  off_t start = lseek(fileno(out_), 0, SEEK_CUR);
  if (start >= 0) whole_ = start;
}

std::string TraceTime(double seconds) {
  // Room for every finite double: the largest has 309 digits before the point.
  char text[400];
  std::snprintf(text, sizeof text, "%.3f", seconds);
  return text;
}

// Written with one write() a line, not through stdio's buffer, so that a
// failed line is known at once and nothing of it is written later.
void TraceBus::Put(const std::string& line) {
  if (failure_) return;
  const int fd = fileno(out_);
  std::size_t done = 0;
  while (done < line.size()) {
    ssize_t n = write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // errno is read before ftruncate can change it. With whole_ at 500 and 50 bytes of a
      // 120-byte line written, the file is cut back to 500.
      failure_ = n < 0 ? std::strerror(errno) : "the file takes no more bytes";
      if (whole_ >= 0 && done > 0 && ftruncate(fd, static_cast<off_t>(whole_)) != 0) {
        // Nothing more to do: the trace's status says that it is cut.
      }
      return;
    }
    done += static_cast<std::size_t>(n);
  }
  // Counted only once the whole line is out, since Put cuts back to this length.
  if (whole_ >= 0) whole_ += static_cast<long long>(line.size());
}

void TraceBus::Line(const char* call, std::optional<int> ud, std::optional<int> pad, const std::string& fields,
                    const GpibStatus& status) {
  std::string line = "{\"t\":" + TraceTime(Now()) + ",\"call\":\"" + call + "\"";
  if (ud) line += ",\"ud\":" + std::to_string(*ud);
  if (pad) line += ",\"pad\":" + std::to_string(*pad);
  line += fields;
  // The cast writes the low 16 bits unsigned: -32768 appears as 32768.
  line += ",\"ibsta\":" + std::to_string(static_cast<uint16_t>(status.sta));
  line += ",\"iberr\":" + std::to_string(status.err);
  line += ",\"ibcnt\":" + std::to_string(status.cnt) + "}\n";
  Put(line);
}

void TraceBus::Start(const std::string& program, const std::string& version, const std::string& bus,
                     const std::vector<std::pair<std::string, std::string>>& more) {
  char utc[32];
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", &parts);
  std::string line = "{\"t\":" + TraceTime(Now()) + ",\"call\":\"start\",\"program\":" + JsonBytes(program) +
                     ",\"version\":" + JsonBytes(version) + ",\"bus\":" + JsonBytes(bus) + ",\"utc\":\"" + utc + "\"";
  // Keys are escaped like their texts, so any bytes may stand in either.
  for (const auto& [key, text] : more) line += "," + JsonBytes(key) + ":" + JsonBytes(text);
  Put(line + "}\n");
}

int TraceBus::Find(const std::string& name, GpibStatus& status) {
  int ud = inner_.Find(name, status);
  // The record holds the name asked for, not the descriptor returned.
  Line("ibfind", std::nullopt, std::nullopt, ",\"arg\":" + JsonBytes(name), status);
  return ud;
}

void TraceBus::Sic(int ud, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Sic(ud, status);
  Line("ibsic", ud, pad, "", status);
}

void TraceBus::Pad(int ud, int address, GpibStatus& status) {
  // Asked before the call, so "pad" is the address until now and "arg" the new one.
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Pad(ud, address, status);
  Line("ibpad", ud, pad, ",\"arg\":" + std::to_string(address), status);
}

void TraceBus::Tmo(int ud, int code, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Tmo(ud, code, status);
  Line("ibtmo", ud, pad, ",\"arg\":" + std::to_string(code), status);
}

void TraceBus::Write(int ud, const std::string& data, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Write(ud, data, status);
  Line("ibwrt", ud, pad, ",\"data\":" + JsonBytes(data), status);
}

void TraceBus::Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Read(ud, data, max_bytes, status);
  // The limit cuts the record only; the caller gets data as the inner backend left it.
  Line("ibrd", ud, pad, ",\"data\":" + JsonBytes(data.substr(0, max_bytes)), status);
}

void TraceBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  // Starts from the caller's value, so a poll that sets nothing records and returns that value.
  uint8_t polled = status_byte;
  inner_.Rsp(ud, polled, status);
  status_byte = polled;
  Line("ibrsp", ud, pad, ",\"stb\":" + std::to_string(polled), status);
}

void TraceBus::Wait(int ud, int mask, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Wait(ud, mask, status);
  Line("ibwait", ud, pad, ",\"arg\":" + std::to_string(mask), status);
}

void TraceBus::Key(const std::string& code, KeyFrom from, double start) {
  // Indexed by KeyFrom, so the order must match the enum's.
  static const char* const kFrom[] = {"wait", "pause", "look"};
  std::string line = "{\"t\":" + TraceTime(Now()) + ",\"call\":\"key\",";
  line += "\"data\":" + JsonBytes(code) + ",\"from\":\"" + kFrom[static_cast<int>(from)] + "\"";
  line += ",\"start\":" + TraceTime(start) + "}\n";
  Put(line);
}

}  // namespace platform
