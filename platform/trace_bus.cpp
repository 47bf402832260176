#include "platform/trace_bus.h"

#include <ctime>

#include <nlohmann/json.hpp>

#include "platform/clock.h"
#include "platform/cp437.h"

namespace platform {

std::string JsonBytes(const std::string& bytes) {
  std::string utf8;
  for (char c : bytes) utf8 += Utf8(static_cast<uint8_t>(c));
  return nlohmann::json(utf8).dump();
}

void TraceBus::Line(const char* call, std::optional<int> ud, std::optional<int> pad, const std::string& fields,
                    const GpibStatus& status) {
  char t[32];
  std::snprintf(t, sizeof t, "%.3f", Now());
  std::string line = std::string("{\"t\":") + t + ",\"call\":\"" + call + "\"";
  if (ud) line += ",\"ud\":" + std::to_string(*ud);
  if (pad) line += ",\"pad\":" + std::to_string(*pad);
  line += fields;
  line += ",\"ibsta\":" + std::to_string(static_cast<uint16_t>(status.sta));
  line += ",\"iberr\":" + std::to_string(status.err);
  line += ",\"ibcnt\":" + std::to_string(status.cnt) + "}\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

void TraceBus::Start(const std::string& program, const std::string& version, const std::string& bus) {
  char t[32], utc[32];
  std::snprintf(t, sizeof t, "%.3f", Now());
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  gmtime_r(&now, &parts);
  std::strftime(utc, sizeof utc, "%Y-%m-%dT%H:%M:%SZ", &parts);
  std::string line = std::string("{\"t\":") + t + ",\"call\":\"start\",\"program\":" + JsonBytes(program) +
                     ",\"version\":" + JsonBytes(version) + ",\"bus\":" + JsonBytes(bus) + ",\"utc\":\"" + utc +
                     "\"}\n";
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

int TraceBus::Find(const std::string& name, GpibStatus& status) {
  int ud = inner_.Find(name, status);
  Line("ibfind", std::nullopt, std::nullopt, ",\"arg\":" + JsonBytes(name), status);
  return ud;
}

void TraceBus::Sic(int ud, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
  inner_.Sic(ud, status);
  Line("ibsic", ud, pad, "", status);
}

void TraceBus::Pad(int ud, int address, GpibStatus& status) {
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
  Line("ibrd", ud, pad, ",\"data\":" + JsonBytes(data.substr(0, max_bytes)), status);
}

void TraceBus::Rsp(int ud, uint8_t& status_byte, GpibStatus& status) {
  std::optional<int> pad = inner_.PrimaryAddress(ud);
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
  static const char* const kFrom[] = {"wait", "pause", "look"};
  char times[400];
  std::snprintf(times, sizeof times, "{\"t\":%.3f,\"call\":\"key\",", Now());
  std::string line = times;
  line += "\"data\":" + JsonBytes(code) + ",\"from\":\"" + kFrom[static_cast<int>(from)] + "\"";
  std::snprintf(times, sizeof times, ",\"start\":%.3f}\n", start);
  line += times;
  std::fputs(line.c_str(), out_);
  std::fflush(out_);
}

}  // namespace platform
