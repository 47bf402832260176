// Mutated spools into import: each is brought in or refused with its file
// (and line), never an exception that no caller catches.
#include <gtest/gtest.h>

#include <fstream>

#include "fuzz/mutator.h"
#include "fuzz_harness.h"
#include "results/record_json.h"
#include "results/spool.h"
#include "results/store.h"
#include "results_fixture.h"

namespace {

// The events of a whole run, as a checkout spools them.
std::string SpoolOf(const results::Run& whole) {
  results::Run run = whole;
  // The attempts are taken out because they follow as events of their own; the run's end event
  // below is written from this same stripped copy.
  run.attempts.clear();
  std::string text = results::JsonLine(results::RunEvent(run)) + "\n";
  for (const results::Attempt& attempt : whole.attempts) {
    results::Attempt begun = attempt;
    // Both the begin and the end event of an attempt use this copy without measurements, which are
    // spooled one to a line between the two.
    begun.measurements.clear();
    text += results::JsonLine(results::AttemptEvent(run.id, begun)) + "\n";
    for (const results::Measurement& m : attempt.measurements)
      text += results::JsonLine(results::MeasurementEvent(run.id, attempt.seq, m)) + "\n";
    text += results::JsonLine(results::AttemptEndEvent(run.id, begun)) + "\n";
  }
  return text + results::JsonLine(results::RunEndEvent(run)) + "\n";
}

// The first two tokens are whole events with their line ends, so one can land as a line of its
// own: a run's end without an id, or a measurement for a run that was never begun.
const std::vector<std::string> kTokens = {R"({"event":"run_end","run":{}})"
                                          "\n",
                                          R"({"event":"measurement","run_id":"x","attempt_seq":1,"measurement":{}})"
                                          "\n",
                                          R"("attempt_seq":)",
                                          R"("event":)",
                                          R"("verdict":)",
                                          R"("value":)",
                                          R"("seq":)",
                                          R"("run_id":)",
                                          "null"};

TEST(FuzzImport, EveryMutatedSpoolIsBroughtInOrRefusedWithItsFile) {
  // Static, so that the generator's lambda can use it without a capture.
  static const std::string base = SpoolOf(SampleRun());
  TempDir dir;
  int n = 0;
  RunFuzz(
      {"spool", ".jsonl", 300}, [](unsigned seed) { return Mutator(seed).Mutate(base, kTokens); },
      [&](const std::string& spool) -> std::string {
        const std::string path = dir / "fuzz.spool.jsonl";
        // Opening for output without append empties the file, so nothing of a longer earlier spool
        // remains behind a shorter one.
        std::ofstream(path, std::ios::binary) << spool;
        // Eight databases are used in turn: input 1 opens r1.db, input 8 r0.db, and input 9 r1.db
        // again. From then on a spool meets the runs that earlier ones brought in, so imports of a
        // run already there are tried as well as imports into an empty store.
        auto store = results::OpenStore(dir / ("r" + std::to_string(++n % 8) + ".db"));
        try {
          results::ImportSpool(path, *store);
        } catch (const results::StoreError& e) {
          // The spool's fault at its line, or the database's own refusal.
          std::string message = e.what();
          // A refusal may start with the spool's path or with the folder that holds the databases.
          if (message.rfind(path, 0) != 0 && message.rfind(dir.path, 0) != 0)
            return "a refusal without the file: " + message;
          return RawControlByte(message);
        }
        return "";
      });
}

}  // namespace
