#pragma once
// A bus trace (--trace, from any bus) turned into a scenario that the
// simulated bench plays back, so that the checkout takes the same road
// again: every reply as recorded, every press, event and key at its
// recorded time relative to the one before, and the bench's instruments as
// the bus scan found them.
#include <cstddef>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/problem.h"

namespace sim {

// The limits of a trace: its size (a whole checkout writes 200 KB, 1,800
// records), its records, one record's (a line's) size, how deep
// a record may nest (the program writes flat objects), and its times.
inline constexpr std::size_t kMaxTraceBytes = 64 << 20;
inline constexpr std::size_t kMaxTraceRecords = 1'000'000;
inline constexpr std::size_t kMaxTraceRecord = 1 << 20;
inline constexpr std::size_t kMaxTraceNesting = 16;
inline constexpr double kMaxTraceSeconds = 1e9;

// A trace that cannot be converted; the message names the file and line
// ("FILE:LINE: message").
class TraceError : public platform::Problem {
 public:
  using platform::Problem::Problem;
};

struct TraceConversion {
  std::string scenario;
  // A trace that ends in the middle of a record (the program was killed):
  // the message, naming the line; the scenario holds the records before it.
  std::optional<std::string> cut_short;
};

// `text` is the trace file's contents; `name` the file name of messages and
// of the scenario's comments. Every record is checked (its JSON, its types,
// its ranges); every text that goes into a directive is one that the
// scenario gives back as it stands, or the record is refused; and the
// scenario is one that the checkout takes: else TraceError.
TraceConversion TraceToScenario(const std::string& text, const std::string& name);

// Reads the trace at `trace_path` and writes the scenario to
// `scenario_path` ("-": standard output), whole or not at all, never over
// the trace itself. Exit status: 0, also for a trace that was cut short
// (told on `err`); 2 for a trace that cannot be read or converted or a
// scenario that cannot be written (told on `err`).
int ConvertTraceFile(const std::string& trace_path, const std::string& scenario_path, std::ostream& out,
                     std::ostream& err);

}  // namespace sim
