/*
 * Passes key requests to the wrapped console and records each key that comes back; an empty result
 * is no key and leaves no record.
 */
#include "platform/trace_console.h"

#include "platform/clock.h"

namespace platform {

std::string TraceConsole::PollKey() {
  std::string key = inner_.PollKey();
  if (!key.empty()) trace_.Key(key, TraceBus::KeyFrom::Look, Now());
  return key;
}

std::string TraceConsole::WaitKey(double limit) {
  const double start = Now();
  std::string key = inner_.WaitKey(limit);
  // Any negative limit counts as waiting without one.
  if (!key.empty()) trace_.Key(key, limit < 0 ? TraceBus::KeyFrom::Wait : TraceBus::KeyFrom::Pause, start);
  return key;
}

}  // namespace platform
