#pragma once
// The guided bench: its sources follow the prompts by themselves, as a
// helper at the bench would. Each message line the oscilloscope shows is
// read for what it asks ("CONNECT AC 740, 200\;V STANDARD AMPLITUDE", "TO
// CH1 AND CH2", "ADJUST AMPLITUDE FOR 6 DIVISIONS P-P", "CHANGE THE
// FREQUENCY TO 150 MH\&", "MOVE SIGNAL TO CH2", "SET AC 740 TO 20\;V",
// "CHANGE TIMEMARKERS TO 100 \<S"), and the sources and cables are set so.
// What the oscilloscope measures on a guided bench does not depend on it;
// the screen's traces do.
#include <string>

#include "sim/bench_sources.h"
#include "sim/scope_settings.h"

namespace sim {

class GuidedSources {
 public:
  // One message line as received (with its character codes).
  void Prompt(const std::string& codes, const ScopeSettings& settings, BenchSources& bench);

 private:
  void Change(BenchSources& bench, const BenchChange& change);
  std::string source_;
  std::string probe_ = "direct";
};

}  // namespace sim
