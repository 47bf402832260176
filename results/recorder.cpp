/*
 * Keeps the record of a running checkout in memory and passes each change on as a JSON event. The
 * methods first change run_ and then call Keep, which writes the event to the store, or to a spool
 * file once the store has failed, and tells the listener. That order matters: a spool is made
 * again from run_, so the change whose write failed must already be in it. The run's own event
 * comes first, then each attempt with its measurements, verdict and end. Measurements of ended
 * attempts move to a nameless file and return when a spool is needed. The free functions at the
 * end forward to the one current recorder.
 */
#include "results/recorder.h"

#include <fcntl.h>
#include <uuid/uuid.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <sstream>

#include "platform/clock.h"
#include "results/record_json.h"
#include "results/spool.h"

namespace results {

namespace {

// Not owned: whoever sets it keeps the recorder alive, and the destructor clears it.
Recorder* current = nullptr;

// A file without a name in the temporary folder: it goes with the program.
std::FILE* OpenSetAsideFile() {
  const char* tmpdir = std::getenv("TMPDIR");
  for (const char* dir : {tmpdir, "/tmp"}) {
    if (!dir || !*dir) continue;
    // O_TMPFILE takes a folder, not a file name, and not every file system supports it; a refusal
    // moves on to the next folder. When none works the caller gets null and measurements stay in
    // memory.
    const int fd = ::open(dir, O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) continue;
    if (std::FILE* file = fdopen(fd, "w+")) return file;
    ::close(fd);
  }
  return nullptr;
}

}  // namespace

long long WallMilliseconds() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

std::string IsoTime(long long milliseconds) {
  const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[96];
  // tm_year counts from 1900 and tm_mon from 0, hence the additions. 1500 ms gives
  // 1970-01-01T00:00:01.500Z.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(milliseconds % 1000));
  return text;
}

std::string FirmwareOf(const std::string& identity) {
  std::size_t at = identity.find("FV:");
  if (at == std::string::npos) return "";
  at += 3;
  // When the firmware comes last, find gives npos, and npos - at is still longer than the rest, so
  // substr stops at the end. In "DSO/K935B,CF:91.1CT,FV:v2.1" the tag is at 20, at becomes 23 and
  // the result is "v2.1".
  return identity.substr(at, identity.find(',', at) - at);
}

std::string NewRunId() {
  uuid_t uuid;
  uuid_generate_random(uuid);
  // The text form of a UUID has 36 characters, and one more is for the closing null.
  char text[37];
  uuid_unparse_lower(uuid, text);
  return text;
}

Recorder::Recorder(std::unique_ptr<Store> store, Run run, std::vector<std::string> spool_paths)
    : store_(std::move(store)), run_(std::move(run)), spool_paths_(std::move(spool_paths)) {
  // The stamps follow the program's clock from the wall time of the start,
  // so a scripted run's record shows its virtual durations.
  clock_start_ = platform::Now();
  wall_start_ms_ = WallMilliseconds();
  run_.started = IsoTime(wall_start_ms_);
  if (run_.id.empty()) run_.id = NewRunId();
  // Without a store run_ is the only copy of the record, so nothing is set aside.
  if (store_) set_aside_ = OpenSetAsideFile();
}

Recorder::~Recorder() {
  if (current == this) current = nullptr;
  if (spool_) std::fclose(spool_);
  if (set_aside_) std::fclose(set_aside_);
}

std::string Recorder::Now() const {
  const double elapsed = platform::Now() - clock_start_;
  // The clock counts in seconds; adding 0.5 rounds to the nearest millisecond. 2.3456 s elapsed
  // gives 2346.1, cut to 2346 ms.
  return IsoTime(wall_start_ms_ + static_cast<long long>(elapsed * 1000 + 0.5));
}

// Only the last attempt can be open, because BeginProcedure ends the one before it. The pointer
// goes into the attempts vector and is good only until the next attempt is added.
Attempt* Recorder::Open() {
  if (run_.attempts.empty() || run_.attempts.back().ending != Ending::Open) return nullptr;
  return &run_.attempts.back();
}

void Recorder::Identify(const std::string& serial, const std::string& operator_name, const std::string& customer,
                        std::optional<double> temperature, std::optional<double> humidity) {
  // The run's event has already gone out with these fields, so a later change would not reach the
  // store.
  if (run_written_) return;
  if (!serial.empty()) run_.serial = serial;
  if (!operator_name.empty()) run_.operator_name = operator_name;
  // An answer left empty keeps what the command line gave.
  if (!customer.empty()) run_.customer = customer;
  if (temperature) run_.temperature = temperature;
  if (humidity) run_.humidity = humidity;
}

void Recorder::Unit(const std::string& identity, const std::string& model) {
  if (run_written_) return;
  run_.identity = identity;
  run_.model = model;
  run_.firmware = FirmwareOf(identity);
  // Only the first call counts. Methods that need a run to attach to call Unit with empty texts if
  // none has come, and a real identity after that is ignored.
  run_written_ = true;
  run_event_ = RunEvent(run_);
  Keep(run_event_);
}

void Recorder::BeginProcedure(const std::string& procedure, const std::string& label, const std::string& standards) {
  if (!run_written_) Unit("", "");
  // An attempt still open is ended first, with its pending ending, so that attempts never overlap.
  EndProcedure();
  Attempt attempt;
  attempt.seq = static_cast<int>(run_.attempts.size()) + 1;
  attempt.procedure = procedure;
  attempt.label = label;
  // A new procedure starts at 0 in the map, so its first attempt is 1. The seq above counts across
  // all procedures: A, B, A gives seq 3 but attempt 2 for the last.
  attempt.attempt = ++attempts_of_[procedure];
  attempt.started = Now();
  attempt.standards = standards;
  run_.attempts.push_back(attempt);
  ++run_.checks;
  // Drops an ending announced while no procedure was open, which would otherwise be given to this
  // one.
  pending_ending_ = Ending::Finished;
  Keep(AttemptEvent(run_.id, attempt));
}

void Recorder::Measure(Measurement measurement) {
  Attempt* attempt = Open();
  if (!attempt) return;
  measurement.seq = static_cast<int>(attempt->measurements.size()) + 1;
  attempt->measurements.push_back(measurement);
  Keep(MeasurementEvent(run_.id, attempt->seq, measurement));
}

void Recorder::CheckVerdict(Verdict verdict) {
  Attempt* attempt = Open();
  if (!attempt) {
    // With no open procedure the verdict is not recorded, but the listener is still told.
    if (changed_) changed_();
    return;
  }
  attempt->verdict = verdict;
  Keep(VerdictEvent(run_.id, attempt->seq, verdict));
}

void Recorder::WillEnd(Ending ending) { pending_ending_ = ending; }

void Recorder::EndProcedure() {
  Attempt* attempt = Open();
  if (!attempt) return;
  attempt->ended = Now();
  attempt->ending = pending_ending_;
  // A failure stays: a later pass changes the run's verdict only from None. Pass, Fail, Pass gives
  // Fail.
  if (attempt->verdict == Verdict::Fail) run_.verdict = Verdict::Fail;
  if (attempt->verdict == Verdict::Pass && run_.verdict == Verdict::None) run_.verdict = Verdict::Pass;
  Keep(AttemptEndEvent(run_.id, *attempt));
  pending_ending_ = Ending::Finished;
  // Must follow Keep: if that write failed, spooling_ is now set and the measurements stay in
  // memory.
  SetAsideMeasurements(*attempt);
}

// Once the store holds an ended check, its measurements are needed again only
// for a spool of the whole run; a write that fails leaves them in memory.
void Recorder::SetAsideMeasurements(Attempt& ended) {
  // Once spooling has begun, a later spool place may need the whole run again, so nothing more
  // leaves memory.
  if (!set_aside_ || spooling_ || ended.measurements.empty()) return;
  std::string lines;
  for (const Measurement& m : ended.measurements)
    lines += JsonLine({{"attempt_seq", ended.seq}, {"measurement", ToJson(m)}}) + "\n";
  // A write cut short is written over by the next: only what went in whole counts.
  if (fseeko(set_aside_, set_aside_bytes_, SEEK_SET) != 0 ||
      std::fwrite(lines.data(), 1, lines.size(), set_aside_) != lines.size() || std::fflush(set_aside_) != 0) {
    std::clearerr(set_aside_);
    return;
  }
  set_aside_bytes_ += static_cast<off_t>(lines.size());
  // Swapping with an empty vector gives the memory back, which clear() would not do.
  std::vector<Measurement>().swap(ended.measurements);
}

// Puts the measurements set aside back into the record, for the spool.
bool Recorder::BringBackMeasurements() {
  if (!set_aside_) return true;
  // Sized by the bytes that went in whole, so the remains of a write cut short are not read.
  std::string text(static_cast<std::size_t>(set_aside_bytes_), '\0');
  const bool read = fseeko(set_aside_, 0, SEEK_SET) == 0 &&
                    std::fread(text.data(), 1, text.size(), set_aside_) == text.size();
  std::fclose(set_aside_);
  set_aside_ = nullptr;
  if (!read) return false;
  try {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      const nlohmann::json j = nlohmann::json::parse(line);
      // Attempt n is at index n - 1, since seq is given from the size of the list; at() turns a
      // bad number into an exception, caught below.
      run_.attempts.at(j.at("attempt_seq").get<std::size_t>() - 1)
          .measurements.push_back(MeasurementFromJson(j.at("measurement")));
    }
  } catch (const std::exception&) {
    return false;
  }
  return true;
}

void Recorder::EndRun(int exit_status, const std::string& reason) {
  if (!run_written_) Unit("", "");
  // Has to come before EndProcedure, which uses up the pending ending.
  if (exit_status != 0) WillEnd(Ending::Interrupted);
  EndProcedure();
  run_.ended = Now();
  run_.exit_status = exit_status;
  run_.end_reason = reason;
  Keep(RunEndEvent(run_));
}

void Recorder::Judge(int attempt_seq, Verdict verdict) {
  if (verdict != Verdict::Pass && verdict != Verdict::Fail) return;
  // The braces fill Annotation by position, so the order of its fields matters here and in Remark.
  // The run's own verdict is left as it is.
  Annotate(
      {NewRunId(), attempt_seq, kOperatorVerdict, std::string(VerdictName(verdict)), "", run_.operator_name, Now()});
}

void Recorder::Remark(int attempt_seq, const std::string& text) {
  if (text.empty()) return;
  Annotate({NewRunId(), attempt_seq, kRemark, "", text, run_.operator_name, Now()});
}

void Recorder::Annotate(const Annotation& annotation) {
  if (!run_written_) Unit("", "");
  run_.annotations.push_back(annotation);
  Keep(AnnotationEvent(run_.id, annotation));
}

void Recorder::Keep(const nlohmann::json& event) {
  Write(event);
  if (changed_) changed_();
}

void Recorder::Write(const nlohmann::json& event) {
  if (!store_) return;
  if (!spooling_) {
    try {
      ApplyEvent(*store_, event);
      return;
    } catch (const StoreError& e) {
      failure_ = e.what();
      // The switch is for good: later events do not try the store again, and the failed event is
      // not written singly, because MoveSpool writes the whole run with it.
      spooling_ = true;
      MoveSpool();
      return;
    }
  }
  // With no spool open here all places have failed, and the event remains only in run_.
  if (spool_ && !SpoolLine(event)) MoveSpool();
}

// fwrite may only fill the buffer, so a full disk can first show at the flush; both have to
// succeed.
bool Recorder::SpoolLine(const nlohmann::json& event) {
  const std::string line = JsonLine(event) + "\n";
  return std::fwrite(line.data(), 1, line.size(), spool_) == line.size() && std::fflush(spool_) == 0;
}

// The whole run so far goes into the next place that takes it, so that the
// spool stands on its own even when what went into the store is lost with
// it. Each place is tried with a real write, synced: on a full disk the
// open succeeds and only the writes fail. A place that failed keeps no
// part of the run, which would pass for all of it.
void Recorder::MoveSpool() {
  // A failed read does not stop the move: the spool is made with what is in memory, and Notice
  // passes the loss on.
  if (!BringBackMeasurements())
    failure_ += "; the measurements of the checks before it could not be read back for the spool";
  if (spool_) {
    std::fclose(spool_);
    spool_ = nullptr;
    ::unlink(spool_path_.c_str());
    spool_path_.clear();
  }
  // next_spool_ only moves forward, so a place that failed is not tried twice.
  for (; next_spool_ < spool_paths_.size(); ++next_spool_) {
    const std::string& path = spool_paths_[next_spool_];
    std::error_code ec;
    // An error here is left for the open below to show.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec);
    // O_EXCL refuses a path that already exists, so an earlier spool is not written over.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) continue;
    spool_ = fdopen(fd, "w");
    if (!spool_) {
      ::close(fd);
      continue;
    }
    if (SpoolRunSoFar() && fdatasync(fileno(spool_)) == 0) {
      spool_path_ = path;
      // The return skips the loop's own step; without this a later move would try the place that
      // had just failed.
      ++next_spool_;
      return;
    }
    std::fclose(spool_);
    spool_ = nullptr;
    ::unlink(path.c_str());
  }
}

// The events of the record so far, in the order of the run; the annotations
// after the checks they name.
bool Recorder::SpoolRunSoFar() {
  if (!SpoolLine(run_event_)) return false;
  for (const Attempt& a : run_.attempts) {
    // The begin event shows the attempt as it was at its start; the events after it bring the
    // measurements, verdict and end.
    Attempt begun = a;
    begun.measurements.clear();
    begun.ended.clear();
    begun.ending = Ending::Open;
    begun.verdict = Verdict::None;
    if (!SpoolLine(AttemptEvent(run_.id, begun))) return false;
    for (const Measurement& m : a.measurements)
      if (!SpoolLine(MeasurementEvent(run_.id, a.seq, m))) return false;
    if (a.verdict != Verdict::None && !SpoolLine(VerdictEvent(run_.id, a.seq, a.verdict))) return false;
    if (a.ending != Ending::Open && !SpoolLine(AttemptEndEvent(run_.id, a))) return false;
  }
  for (const Annotation& n : run_.annotations)
    if (!SpoolLine(AnnotationEvent(run_.id, n))) return false;
  // A run still going on has no end event yet, which counts as success.
  return run_.ended.empty() || SpoolLine(RunEndEvent(run_));
}

bool Recorder::Lost() const { return spooling_ && !spool_; }

std::string Recorder::Notice() const {
  if (!spooling_) return "";
  if (!spool_) {
    std::string tried;
    for (const std::string& path : spool_paths_) tried += (tried.empty() ? "" : ", ") + path;
    return "THE RECORD OF THIS RUN WAS NOT KEPT: it could not be written (" + failure_ +
           ") and no spool file took it (tried " + tried + ")";
  }
  return "the record could not be written (" + failure_ + "); it went on into " + spool_path_ + ": " +
         (bring_in_.empty() ? "bring it in with k9xx-results import " + spool_path_ : bring_in_);
}

void SetRecorder(Recorder* recorder) { current = recorder; }
Recorder* CurrentRecorder() { return current; }

void RecordUnit(const std::string& identity, const std::string& model) {
  if (current) current->Unit(identity, model);
}
void BeginProcedure(const std::string& procedure, const std::string& label, const std::string& standards) {
  if (current) current->BeginProcedure(procedure, label, standards);
}
// The recorder takes its own copy and numbers that, so the caller's measurement keeps its seq.
void Measure(const Measurement& measurement) {
  if (current) current->Measure(measurement);
}
void CheckVerdict(Verdict verdict) {
  if (current) current->CheckVerdict(verdict);
}
void WillEnd(Ending ending) {
  if (current) current->WillEnd(ending);
}
void EndProcedure() {
  if (current) current->EndProcedure();
}

}  // namespace results
