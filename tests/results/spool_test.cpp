// A record that the database stops taking goes on into the spool, and
// importing the spool brings the whole run in, once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
  FailingStore(std::unique_ptr<results::Store> inner, int writes) : inner_(std::move(inner)), left_(writes) {}
  void BeginRun(const results::Run& r) override { Gate(), inner_->BeginRun(r); }
  void BeginAttempt(const std::string& id, const results::Attempt& a) override { Gate(), inner_->BeginAttempt(id, a); }
  void AddMeasurement(const std::string& id, int seq, const results::Measurement& m) override {
    Gate(), inner_->AddMeasurement(id, seq, m);
  }
  void SetVerdict(const std::string& id, int seq, results::Verdict v) override { Gate(), inner_->SetVerdict(id, seq, v); }
  void EndAttempt(const std::string& id, const results::Attempt& a) override { Gate(), inner_->EndAttempt(id, a); }
  void EndRun(const results::Run& r) override { Gate(), inner_->EndRun(r); }
  void Annotate(const std::string& id, const results::Annotation& a) override { Gate(), inner_->Annotate(id, a); }
  results::Annotation Approve(const std::string& id, const results::Annotation& a) override {
    Gate();
    return inner_->Approve(id, a);
  }
  void ListRuns(const results::RunFilter& f, const std::function<void(const results::Run&)>& each) override {
    inner_->ListRuns(f, each);
  }
  std::vector<std::string> FindRuns(const std::string& p, int n) override { return inner_->FindRuns(p, n); }
  void ListJudgedValues(const results::RunFilter& f,
                        const std::function<void(const results::JudgedValue&)>& each) override {
    inner_->ListJudgedValues(f, each);
  }
  std::vector<results::StandardInUse> StandardsInUse(const results::RunFilter& f) override {
    return inner_->StandardsInUse(f);
  }
  std::optional<results::Run> LoadRun(const std::string& id) override { return inner_->LoadRun(id); }
  void ExportRuns(const std::vector<std::string>& ids, const std::function<void(const results::Run&)>& e) override {
    inner_->ExportRuns(ids, e);
  }

 private:
  void Gate() {
    if (left_-- <= 0) throw results::StoreError("r.db: cannot be written (database or disk is full)");
  }
  std::unique_ptr<results::Store> inner_;
  int left_;
};

// A short run through the recorder: two checks with readings.
void Checkout(results::Recorder& r) {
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

std::string Json(const results::Run& run) { return ToJson(run, true).dump(1); }

TEST(Spool, AFailedWriteGoesOnIntoTheSpoolAndAnImportBringsTheRunInOnce) {
  TempDir dir;
  platform::RealClock clock;
  platform::SetClock(&clock);
  const std::string spool = dir / "r.db.spool.jsonl";
  // The run and the first check go in; the store fails in the middle of
  // the second.
  results::Run head;
  head.id = "5e000000-0000-4000-8000-000000000005";
  head.serial = "S1";
  results::Recorder recorder(std::make_unique<FailingStore>(results::OpenStore(dir / "r.db"), 6), head,
                             {dir / "r.db/not-a-folder/spool.jsonl", spool});
  Checkout(recorder);
  platform::SetClock(nullptr);
  ASSERT_TRUE(recorder.Spooling());
  EXPECT_THAT(recorder.Notice(), ::testing::HasSubstr("database or disk is full"));
  EXPECT_THAT(recorder.Notice(), ::testing::HasSubstr("k9xx-results import " + spool));

  auto store = results::OpenStore(dir / "r.db");
  // In the database: the first check, and the second's start.
  ASSERT_EQ(store->LoadRun(recorder.Record().id)->attempts.size(), 2u);
  EXPECT_EQ(store->LoadRun(recorder.Record().id)->attempts[1].measurements.size(), 0u);
  for (int twice = 0; twice < 2; ++twice) {
    results::ImportResult result = results::ImportSpool(spool, *store);
    EXPECT_EQ(result.runs, 1);
    EXPECT_FALSE(result.cut_short);
    EXPECT_EQ(Json(*store->LoadRun(recorder.Record().id)), Json(recorder.Record()));
  }
  // A fresh database takes the spool alone: it holds the whole run.
  auto fresh = results::OpenStore(dir / "fresh.db");
  results::ImportSpool(spool, *fresh);
  EXPECT_EQ(Json(*fresh->LoadRun(recorder.Record().id)), Json(recorder.Record()));
}

TEST(Spool, ALastLineCutShortIsLeftOutAndABadLineIsNamed) {
  TempDir dir;
  auto store = results::OpenStore(dir / "r.db");
  results::Run run = SampleRun();
  run.attempts.clear();
  const std::string whole = results::JsonLine(results::RunEvent(run)) + "\n";
  std::ofstream(dir / "cut.jsonl") << whole << "{\"event\":\"run_end\",\"ru";
  results::ImportResult result = results::ImportSpool(dir / "cut.jsonl", *store);
  EXPECT_EQ(result.events, 1);
  EXPECT_TRUE(result.cut_short);
  EXPECT_TRUE(store->LoadRun(run.id));

  std::ofstream(dir / "bad.jsonl") << whole << "{\"event\":\"teleport\"}\n" << whole;
  try {
    results::ImportSpool(dir / "bad.jsonl", *store);
    ADD_FAILURE() << "a bad line was taken";
  } catch (const results::StoreError& e) {
    EXPECT_THAT(e.what(), ::testing::StartsWith(dir / "bad.jsonl:2: "));
  }
}

}  // namespace
