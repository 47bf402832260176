#pragma once
// The fuzzers' one frame: a seeded generator makes each input, a check says
// what is wrong with the program's answer to it; every input that fails is
// kept under build/fuzz-failures/ (K9_FUZZ_FAILURES), named by its kind and
// seed, so that a run stopped early still leaves what it found; so is one
// that crashes the program, which is written there before it is tried.
//
//   K9_FUZZ_RUNS     inputs of each kind (make test: each fuzzer's default)
//   K9_FUZZ_SECONDS  at most this long for each kind (0: no limit)
//   K9_FUZZ_SEED     the first seed
//
// Progress goes to standard error every ten seconds and at the end, with
// the number of inputs tried: a long `make fuzz` says how far it got.
//
// The kinds: the checkout's scenarios (tests/app/hostile_scenarios_test.cpp),
// traces for the converter, spools for import, gpib.conf, station files and
// damaged results databases (tests/fuzz/), sequences of calls to the
// gateway (tests/sim/vxi11_server_fuzz_test.cpp); a new kind of input file is one
// more RunFuzz with a valid file of its kind as the base.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>

struct FuzzKind {
  // "trace": the kind's name in messages and failure files.
  std::string name;
  // ".jsonl": the failure files' ending.
  std::string ending;
  int default_runs = 300;
  // This part of the seeds of `shards` equal parts, so that ctest runs the
  // parts of a long fuzz side by side.
  int shard = 0;
  int shards = 1;
};

inline long FuzzSetting(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::atol(value) : fallback;
}

inline std::string FuzzFailures() {
  const char* set = std::getenv("K9_FUZZ_FAILURES");
  return set && *set ? set : std::string(K9_BINARY_DIR) + "/../fuzz-failures";
}

// Tries `generate(seed)` for seed after seed; `check(input)` answers "" when
// the program's answer is sound, else what is wrong.
inline void RunFuzz(const FuzzKind& kind, const std::function<std::string(unsigned)>& generate,
                    const std::function<std::string(const std::string&)>& check) {
  using Clock = std::chrono::steady_clock;
  const long all_runs = FuzzSetting("K9_FUZZ_RUNS", kind.default_runs);
  const long part = (all_runs + kind.shards - 1) / kind.shards;
  const long runs = std::max(0L, std::min(part, all_runs - kind.shard * part));
  const long all_seconds = FuzzSetting("K9_FUZZ_SECONDS", 0);
  const long seconds = all_seconds > 0 ? std::max(1L, all_seconds / kind.shards) : 0;
  const long first = FuzzSetting("K9_FUZZ_SEED", 1) + kind.shard * part;
  const Clock::time_point start = Clock::now();
  Clock::time_point told = start;
  long tried = 0;
  long failed = 0;
  std::filesystem::create_directories(FuzzFailures());
  auto elapsed = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };
  auto tell = [&](const char* how) {
    std::fprintf(stderr, "fuzz %s: %ld inputs from seed %ld, %ld failed, %.0f s%s\n", kind.name.c_str(), tried, first,
                 failed, elapsed(), how);
  };
  for (long seed = first; tried < runs && (seconds <= 0 || elapsed() < seconds); ++seed, ++tried) {
    std::string input = generate(static_cast<unsigned>(seed));
    // Kept before it is tried: an input that crashes the program (a
    // sanitizer's abort) stays behind; one that passes is removed.
    const std::string kept = FuzzFailures() + "/" + kind.name + "-" + std::to_string(seed) + kind.ending;
    std::ofstream(kept, std::ios::binary | std::ios::trunc) << input;
    std::string problem;
    try {
      problem = check(input);
    } catch (const std::exception& e) {
      problem = std::string("an exception that no caller catches: ") + e.what();
    }
    if (problem.empty()) {
      std::filesystem::remove(kept);
    } else {
      ++failed;
      ADD_FAILURE() << kind.name << " seed " << seed << " (kept as " << kept << "): " << problem;
    }
    if (Clock::now() - told > std::chrono::seconds(10)) {
      told = Clock::now();
      tell("");
    }
  }
  tell(", done");
}

// Nothing when the message shows no raw control byte but its one line end.
inline std::string RawControlByte(const std::string& message) {
  for (std::size_t i = 0; i < message.size(); ++i) {
    auto c = static_cast<unsigned char>(message[i]);
    if ((c < 0x20 && !(c == '\n' && i + 1 == message.size())) || c == 0x7F)
      return "a raw control byte " + std::to_string(c) + " in the message at " + std::to_string(i);
  }
  return "";
}
