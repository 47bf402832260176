// A record that the database stops taking goes on into the spool, and
// importing the spool brings the whole run in, once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/clock.h"
#include "results/record_json.h"
#include "results/recorder.h"
#include "results/spool.h"
#include "results/store.h"
#include "results_fixture.h"

namespace {

// A store that fails every write from the n-th on, as a full disk does.
class FailingStore : public results::Store {
 public:
  // Takes over the real store. `writes` is how many writes succeed before the failures start, so 0
  // would fail the very first one.
  FailingStore(std::unique_ptr<results::Store> inner, int writes) : inner_(std::move(inner)), left_(writes) {}
  // The comma makes Gate() run first, and its throw leaves the inner store untouched: a refused
  // write puts nothing into the database.
  void BeginRun(const results::Run& r) override { Gate(), inner_->BeginRun(r); }
  void BeginAttempt(const std::string& id, const results::Attempt& a) override { Gate(), inner_->BeginAttempt(id, a); }
  void AddMeasurement(const std::string& id, int seq, const results::Measurement& m) override {
    Gate(), inner_->AddMeasurement(id, seq, m);
  }
  // A bracket around a body, not a write of its own, so it takes nothing from the count. A write
  // that the body makes through this object is still counted.
  void Whole(const std::function<void()>& body) override { inner_->Whole(body); }
  void SetVerdict(const std::string& id, int seq, results::Verdict v) override { Gate(), inner_->SetVerdict(id, seq, v); }
  void EndAttempt(const std::string& id, const results::Attempt& a) override { Gate(), inner_->EndAttempt(id, a); }
  void EndRun(const results::Run& r) override { Gate(), inner_->EndRun(r); }
  void Annotate(const std::string& id, const results::Annotation& a) override { Gate(), inner_->Annotate(id, a); }
  results::Annotation Approve(const std::string& id, const results::Annotation& a) override {
    Gate();
    return inner_->Approve(id, a);
  }
  // The reads from here on skip the gate, as a full disk can still be read.
  void ListRuns(const results::RunFilter& f, const std::function<void(const results::Run&)>& each) override {
    inner_->ListRuns(f, each);
  }
  std::vector<std::string> FindRuns(const std::string& p, int n) override { return inner_->FindRuns(p, n); }
  void ListRunsWithJudgedValues(
      const results::RunFilter& f,
      const std::function<void(const results::Run&, std::span<const results::JudgedValue>)>& each) override {
    inner_->ListRunsWithJudgedValues(f, each);
  }
  std::vector<results::StandardInUse> StandardsInUse(const results::RunFilter& f) override {
    return inner_->StandardsInUse(f);
  }
  std::optional<results::Run> LoadRun(const std::string& id) override { return inner_->LoadRun(id); }
  void ExportRuns(const std::vector<std::string>& ids, const std::function<void(const results::Run&)>& e) override {
    inner_->ExportRuns(ids, e);
  }

 private:
  // Compares before it counts down. With 2 writes allowed the calls see 2, 1 and 0, so the third
  // throws; the count then goes below zero and each later write fails too.
  void Gate() {
    if (left_-- <= 0) throw results::StoreError("r.db: cannot be written (database or disk is full)");
  }
  std::unique_ptr<results::Store> inner_;
  // Writes still allowed; at zero or less the store has failed for good.
  int left_;
};

// A short run through the recorder: two checks with readings.
void Checkout(results::Recorder& r) {
  // The order matters to the test that counts writes: the first check begins, takes its reading,
  // shows its verdict and ends before the second begins, so that the limit falls on the second's
  // first reading.
  r.Unit("DSO/K931,CF:91.1CT,FV:v2.1", "K931");
  r.BeginProcedure("calibrator", "CALI- BRATOR", "AC 740");
  r.Measure({.name = "calibrator signal",
             .channel = 1,
             .value = 400.1,
             .shown = "400.1",
             .unit = "mV",
             .low = 396,
             .high = 404,
             .verdict = results::Verdict::Pass,
             .reply = "0.1 / 0.20005"});
  r.CheckVerdict(results::Verdict::Pass);
  r.EndProcedure();
  r.BeginProcedure("common-mode", "CMRR", "LV 215");
  // Both readings come after the store has given out, so the spool must hold more than the one
  // write that failed. They have only an upper limit: 12 mV against 50.
  for (int c = 1; c <= 2; ++c)
    r.Measure({.name = "common mode rejection ratio",
               .channel = c,
               .value = 12,
               .shown = "12",
               .unit = "mV",
               .high = 50,
               .verdict = results::Verdict::Pass});
  r.CheckVerdict(results::Verdict::Pass);
  r.EndProcedure();
  r.EndRun(0, "quit");
}

// Comparing indented text covers each field that ToJson writes, and a mismatch shows up line by
// line in the test's output.
std::string Json(const results::Run& run) { return ToJson(run, true).dump(1); }

TEST(Spool, AFailedWriteGoesOnIntoTheSpoolAndAnImportBringsTheRunInOnce) {
  TempDir dir;
  platform::RealClock clock;
  // SetClock is given the address of a local, so it is taken back with nullptr below, before the
  // first ASSERT that could leave the test early.
  platform::SetClock(&clock);
  const std::string spool = dir / "r.db.spool.jsonl";
  // The run and the first check go in; the store fails in the middle of
  // the second.
  results::Run head;
  head.id = "5e000000-0000-4000-8000-000000000005";
  head.serial = "S1";
  // The six writes are the run, the first check's start, reading, verdict and end, and the second
  // check's start; the seventh, a reading, throws. Of the two spool places the first lies below
  // r.db, which is a file and not a folder, so nothing can be created there and the recorder has
  // to take the second.
  results::Recorder recorder(std::make_unique<FailingStore>(results::OpenStore(dir / "r.db"), 6), head,
                             {dir / "r.db/not-a-folder/spool.jsonl", spool});
  Checkout(recorder);
  platform::SetClock(nullptr);
  ASSERT_TRUE(recorder.Spooling());
  EXPECT_THAT(recorder.Notice(), ::testing::HasSubstr("database or disk is full"));
  // The command must name the place really written, not the first one offered.
  EXPECT_THAT(recorder.Notice(), ::testing::HasSubstr("k9xx-results import " + spool));

  auto store = results::OpenStore(dir / "r.db");
  // In the database: the first check, and the second's start.
  ASSERT_EQ(store->LoadRun(recorder.Record().id)->attempts.size(), 2u);
  // The size is asserted first because attempts[1] on a shorter vector would be undefined
  // behaviour.
  EXPECT_EQ(store->LoadRun(recorder.Record().id)->attempts[1].measurements.size(), 0u);
  // The first import reports one run brought in and none already there, the second the reverse.
  // The record is compared after both, so the repeat may neither double a reading nor drop one.
  for (int twice = 0; twice < 2; ++twice) {
    results::ImportResult result = results::ImportSpool(spool, *store);
    EXPECT_EQ(result.runs, twice ? 0 : 1);
    EXPECT_EQ(result.already, twice ? 1 : 0);
    EXPECT_FALSE(result.cut_short);
    EXPECT_EQ(Json(*store->LoadRun(recorder.Record().id)), Json(recorder.Record()));
  }
  // A fresh database takes the spool alone: it holds the whole run.
  auto fresh = results::OpenStore(dir / "fresh.db");
  // This database has none of the six writes that succeeded, so a spool that began only at the
  // failed one could not be imported here.
  results::ImportSpool(spool, *fresh);
  EXPECT_EQ(Json(*fresh->LoadRun(recorder.Record().id)), Json(recorder.Record()));
  // The first check's reading, set aside once it ended, came back for it.
  EXPECT_EQ(fresh->LoadRun(recorder.Record().id)->attempts[0].measurements.size(), 1u);
}

TEST(Spool, ALastLineCutShortIsLeftOutAndABadLineIsNamed) {
  TempDir dir;
  auto store = results::OpenStore(dir / "r.db");
  results::Run run = SampleRun();
  run.attempts.clear();
  const std::string whole = results::JsonLine(results::RunEvent(run)) + "\n";
  // The tail has no newline and stops inside a key, as when the power goes during a write. It is
  // dropped and reported through cut_short, while the complete line before it still counts.
  std::ofstream(dir / "cut.jsonl") << whole << "{\"event\":\"run_end\",\"ru";
  results::ImportResult result = results::ImportSpool(dir / "cut.jsonl", *store);
  EXPECT_EQ(result.events, 1);
  EXPECT_TRUE(result.cut_short);
  EXPECT_TRUE(store->LoadRun(run.id));

  // The bad line ends in a newline and has another after it, so it cannot pass for a cut tail and
  // must be refused by its number, 2.
  std::ofstream(dir / "bad.jsonl") << whole << "{\"event\":\"teleport\"}\n" << whole;
  try {
    results::ImportSpool(dir / "bad.jsonl", *store);
    ADD_FAILURE() << "a bad line was taken";
  } catch (const results::StoreError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith(dir / "bad.jsonl:2: "));
  }
}

// The lines of a whole run of one check with one measurement, as a
// checkout writes them.
std::vector<nlohmann::json> RunLines() {
  // The tests change these lines by index: 0 the run, 1 the check's start, 2 its measurement, 3
  // its verdict, 4 its end, 5 the run's end. A line added in between would shift both the indexes
  // and the line numbers they expect.
  results::Run run = SampleRun();
  // Copied out before the attempts are cleared, as a reference to front() would not survive that.
  results::Attempt a = run.attempts.front();
  run.attempts.clear();
  results::Run head = run;
  // A start line must not know the outcome yet, so `head` and `open` are stripped copies, while
  // the end events are built from the full `run` and `a`.
  head.ended.clear();
  head.exit_status = -1;
  head.end_reason.clear();
  results::Attempt open = a;
  open.measurements.clear();
  open.ended.clear();
  open.ending = results::Ending::Open;
  open.verdict = results::Verdict::None;
  return {results::RunEvent(head),
          results::AttemptEvent(run.id, open),
          results::MeasurementEvent(run.id, a.seq, a.measurements.front()),
          results::VerdictEvent(run.id, a.seq, a.verdict),
          results::AttemptEndEvent(run.id, a),
          results::RunEndEvent(run)};
}

void WriteLines(const std::string& path, const std::vector<nlohmann::json>& lines) {
  // The stream closes on return, so the file is complete before a test imports it.
  std::ofstream out(path);
  for (const nlohmann::json& line : lines) out << results::JsonLine(line) << "\n";
}

// A station file's centre gives its address on the lines after its name,
// and the spool of such a run comes in like any other.
TEST(Spool, ARunOfACentreWithItsAddressComesIn) {
  TempDir dir;
  const std::string centre = "K9 Service Centre of the Northern Region\nMain Street 1\n1000 Town";
  std::vector<nlohmann::json> lines = RunLines();
  // Lines without a run are passed over, since operator[] would add one to them. JSON escapes the
  // line breaks of the address, so each record still fills one line of the file.
  for (nlohmann::json& line : lines)
    if (line.contains("run")) line["run"]["centre"] = centre;
  WriteLines(dir / "centre.jsonl", lines);
  auto store = results::OpenStore(dir / "r.db");
  results::ImportSpool(dir / "centre.jsonl", *store);
  EXPECT_EQ(store->LoadRun(SampleRun().id)->centre, centre);
}

// Each line is held to the record format and to the lines before it; the
// first bad one is named with its line, and nothing of the file goes in.
TEST(Spool, AnImportIsStrictAndWhole) {
  TempDir dir;
  using Lines = std::vector<nlohmann::json>;
  struct Case {
    const char* what;
    void (*change)(Lines&);
    int line;
    // A part of the message that tells the reasons apart. Some values lie just past a bound, such
    // as 65 characters against 64. The seq 4294967297 is 2^32 + 1, which cut to 32 bits would be 1
    // and pass, so the range has to be tested before any narrowing.
    const char* says;
  };
  // clang-format off
  const Case cases[] = {
      {"a seq beyond 32 bits", [](Lines& l) { l[2]["measurement"]["seq"] = 4294967297ULL; }, 3, "measurement.seq is outside 1 to 1000000"},
      {"a huge channel", [](Lines& l) { l[2]["measurement"]["channel"] = 1e300; }, 3, "measurement.channel is not a whole number"},
      {"a fraction", [](Lines& l) { l[2]["measurement"]["channel"] = 2.5; }, 3, "measurement.channel is not a whole number"},
      {"true for a number", [](Lines& l) { l[2]["measurement"]["channel"] = true; }, 3, "measurement.channel is not a whole number"},
      {"a channel the oscilloscope has not", [](Lines& l) { l[2]["measurement"]["channel"] = 3; }, 3, "measurement.channel is outside 0 to 2"},
      {"a text for a value", [](Lines& l) { l[2]["measurement"]["value"] = "410"; }, 3, "measurement.value is not a number or null"},
      {"an unknown verdict", [](Lines& l) { l[2]["measurement"]["verdict"] = "ok"; }, 3, "measurement.verdict is not a verdict of the record"},
      {"an unknown kind", [](Lines& l) { l[3]["event"] = "teleport"; }, 4, "\"teleport\" is not a kind of record"},
      {"an unknown field", [](Lines& l) { l[1]["attempt"]["approved"] = true; }, 2, "attempt.approved is not a field of the record"},
      {"a missing field", [](Lines& l) { l[0]["run"].erase("serial"); }, 1, "run.serial is missing"},
      {"a long serial", [](Lines& l) { l[0]["run"]["serial"] = std::string(65, '7'); }, 1, "run.serial is longer than 64 characters"},
      {"an escape in a name", [](Lines& l) { l[0]["run"]["operator"] = "\x1b]0;pwned\x07"; }, 1, "run.operator holds a control character"},
      {"a bad time", [](Lines& l) { l[1]["attempt"]["started"] = "yesterday"; }, 2, "attempt.started is not a time"},
      {"a bad run id", [](Lines& l) { l[2]["run_id"] = "x"; }, 3, "the line.run_id is not a run id"},
      {"a second, other end", [](Lines& l) { l.push_back(l[4]); l.back()["attempt"]["verdict"] = "pass"; }, 7, "comes after the end of run"},
      {"an end that contradicts the verdict shown", [](Lines& l) { l[4]["attempt"]["verdict"] = "pass"; }, 5, "with another verdict than it showed"},
      {"a measurement of a check not begun", [](Lines& l) { l[2]["attempt_seq"] = 2; }, 3, "belongs to check 2, not begun"},
      {"a line before its run", [](Lines& l) { std::swap(l[0], l[1]); }, 1, "which the file has not begun"},
  };
  // clang-format on
  for (const Case& c : cases) {
    // Made anew for each case, so that one change does not reach the next.
    Lines lines = RunLines();
    c.change(lines);
    const std::string path = dir / "bad.jsonl", db = dir / "r.db";
    WriteLines(path, lines);
    auto store = results::OpenStore(db);
    try {
      results::ImportSpool(path, *store);
      ADD_FAILURE() << c.what << ": taken";
    } catch (const results::StoreError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(path + ":" + std::to_string(c.line) + ": ")) << c.what;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says)) << c.what;
    }
    EXPECT_TRUE(store->FindRuns("", 10).empty()) << c.what << ": some of it went in";
    // Closes the database before its file is deleted, so the next case starts with an empty one.
    store.reset();
    std::filesystem::remove(db);
  }
}

// What the store keeps already is never changed by an import: a spool
// edited after its run went in is refused, and the record stays.
TEST(Spool, AnImportNeverChangesWhatHasEnded) {
  TempDir dir;
  auto store = results::OpenStore(dir / "r.db");
  std::vector<nlohmann::json> lines = RunLines();
  WriteLines(dir / "s.jsonl", lines);
  results::ImportSpool(dir / "s.jsonl", *store);
  const std::string before = ToJson(*store->LoadRun(SampleRun().id), true).dump();
  // The verdict is changed on both lines that give it, since an end that contradicts the verdict
  // shown is refused for that alone. The edited file thus agrees with itself, and only the
  // comparison with the kept run can refuse it.
  lines[4]["attempt"]["verdict"] = "pass";
  lines[3]["verdict"] = "pass";
  lines[2]["measurement"]["value"] = 400.0;
  WriteLines(dir / "edited.jsonl", lines);
  try {
    results::ImportSpool(dir / "edited.jsonl", *store);
    ADD_FAILURE() << "an edited spool was taken";
  } catch (const results::StoreError& e) {
    // The prefix stops at the colon: the test leaves open which of the edited lines is named.
    EXPECT_THAT(e.what(), ::testing::StartsWith(dir / "edited.jsonl:"));
    EXPECT_THAT(e.what(), ::testing::HasSubstr("is kept already with"));
  }
  EXPECT_EQ(ToJson(*store->LoadRun(SampleRun().id), true).dump(), before);
}

}  // namespace
