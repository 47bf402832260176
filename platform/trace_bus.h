#pragma once
// The bus trace: wraps any backend and writes one JSON object per driver
// call, as the call returns, straight to the file so that a trace survives
// an abrupt end.
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/gpib_backend.h"

namespace platform {

class TraceBus : public GpibBackend {
 public:
  // `out` stays open for the trace's lifetime; the caller closes it.
  TraceBus(GpibBackend& inner, std::FILE* out);

  // The trace's first record: what wrote it, on which bus, and when (UTC),
  // so that a trace found later says what it is; `more`: further texts, by
  // key, after those (the unit and the people of a recorded run).
  void Start(const std::string& program, const std::string& version, const std::string& bus,
             const std::vector<std::pair<std::string, std::string>>& more = {});

  int Find(const std::string& name, GpibStatus& status) override;
  void Sic(int ud, GpibStatus& status) override;
  void Pad(int ud, int address, GpibStatus& status) override;
  void Tmo(int ud, int code, GpibStatus& status) override;
  void Write(int ud, const std::string& data, GpibStatus& status) override;
  void Read(int ud, std::string& data, std::size_t max_bytes, GpibStatus& status) override;
  void Rsp(int ud, uint8_t& status_byte, GpibStatus& status) override;
  void Wait(int ud, int mask, GpibStatus& status) override;
  std::optional<int> PrimaryAddress(int ud) const override { return inner_.PrimaryAddress(ud); }

  // How the program took a key: waiting without a time limit, in a pause
  // (a wait with a limit, which the key ended early) or by a look at the
  // keyboard that does not wait.
  enum class KeyFrom { Wait, Pause, Look };
  // One record for a key the program took (its PC key code), now; `start`
  // is when the wait for it began.
  void Key(const std::string& code, KeyFrom from, double start);

  // Why the trace stopped being written (a full disk, a file that takes no
  // writes); nothing while every line was written. After a failure no more
  // lines are written, and the file is cut back to its last whole line where
  // it can be, so that what is there stays valid.
  const std::optional<std::string>& Failure() const { return failure_; }

 private:
  // `fields` are the call's own members, each starting with a comma.
  void Line(const char* call, std::optional<int> ud, std::optional<int> pad, const std::string& fields,
            const GpibStatus& status);

  void Put(const std::string& line);

  GpibBackend& inner_;
  std::FILE* out_;
  // The file's length up to the end of the last whole line (-1: no file
  // that can be cut, such as a pipe).
  long long whole_ = -1;
  std::optional<std::string> failure_;
};

// Seconds with three decimals, as the trace gives its times.
std::string TraceTime(double seconds);

// Bytes as a JSON string in which each byte is one character (bytes above
// 127 as the code point of the same number).
std::string JsonBytes(const std::string& bytes);

}  // namespace platform
