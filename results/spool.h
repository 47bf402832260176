#pragma once
// The spool: the record as a sequence of events, one JSON object a line,
// written where the store could not be, and brought into a store later.
// The same events feed the store during a run.
#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "results/record.h"
#include "results/store.h"

namespace results {

// {"event":"run","run":{...}}, {"event":"attempt","run_id":...,"attempt":{...}},
// {"event":"measurement","run_id":...,"attempt_seq":N,"measurement":{...}},
// {"event":"attempt_end",...} and {"event":"run_end","run":{...}}.
nlohmann::json RunEvent(const Run& run);
nlohmann::json AttemptEvent(const std::string& run_id, const Attempt& attempt);
nlohmann::json MeasurementEvent(const std::string& run_id, int attempt_seq, const Measurement& measurement);
// {"event":"verdict","run_id":...,"attempt_seq":N,"verdict":"pass"}: the
// verdict as the oscilloscope shows it, before the attempt ends.
nlohmann::json VerdictEvent(const std::string& run_id, int attempt_seq, Verdict verdict);
nlohmann::json AttemptEndEvent(const std::string& run_id, const Attempt& attempt);
nlohmann::json RunEndEvent(const Run& run);
nlohmann::json AnnotationEvent(const std::string& run_id, const Annotation& annotation);

// Where the spool of a run may go, in order, each as the start of its
// path (RUN-ID.spool.jsonl follows): beside the station's database
// `local_path`, else in the user's state folder, else where temporary
// files go. A disk that took not the database may still take the spool
// elsewhere.
std::vector<std::string> SpoolPlaces(const std::string& local_path);

// Writes one event to the store; StoreError when the store fails,
// nlohmann::json::exception when the event is malformed.
void ApplyEvent(Store& store, const nlohmann::json& event);

struct ImportResult {
  int events = 0;
  // Runs that the import added to (new, or completed), and runs that the
  // store held whole already.
  int runs = 0;
  int already = 0;
  // The last line was cut short (the program ended while writing it) and
  // was left out.
  bool cut_short = false;
};

// A spool holds one run's events; its limits, and how deep an event nests.
inline constexpr std::size_t kMaxSpoolBytes = 256 << 20;
inline constexpr std::size_t kMaxSpoolLine = 16 << 20;
inline constexpr std::size_t kMaxSpoolNesting = 16;

// Brings a spool file (or a pipe) into `store`, all of it in one
// transaction or none; importing it again adds nothing. Each line is held
// to the record format, to the lines before it and to what the store keeps
// already: an import adds, it never changes what has ended. Throws
// StoreError naming the file and the first bad line.
ImportResult ImportSpool(const std::string& path, Store& store);

}  // namespace results
