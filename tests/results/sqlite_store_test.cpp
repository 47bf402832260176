// The station's SQLite database: what goes in comes back, twice changes
// nothing, the list's order and filters, and the files that are refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <random>

#include "results/record_json.h"
#include "results/schema.h"
#include "results/spool.h"
#include "results/store.h"
#include "results_fixture.h"

namespace {

using RunRecord = results::Run;

// Writes a whole run through the events that a checkout sends.
void Write(results::Store& store, const RunRecord& run) {
  // The store takes a run in pieces, so the head goes in without its checks and each check follows
  // by itself.
  RunRecord head = run;
  head.attempts.clear();
  // A run begins open and ends last, as a checkout writes it.
  head.ended.clear();
  // An exit status of -1 marks a run that has not ended; EndRun brings the real one from `run`.
  head.exit_status = -1;
  head.end_reason.clear();
  store.BeginRun(head);
  for (const results::Attempt& a : run.attempts) {
    results::Attempt open = a;
    // The check starts open and without a verdict. The full `a` goes only to EndAttempt, after the
    // measurements, and as no SetVerdict is sent the verdict arrives with that end.
    open.ended.clear();
    open.ending = results::Ending::Open;
    open.verdict = results::Verdict::None;
    store.BeginAttempt(run.id, open);
    for (const results::Measurement& m : a.measurements) store.AddMeasurement(run.id, a.seq, m);
    store.EndAttempt(run.id, a);
  }
  store.EndRun(run);
}

// The indent also settles the spelling: dump(1) puts a space after each colon, and the append-only
// test searches for text in that form.
std::string Json(const RunRecord& run) { return ToJson(run, true).dump(1); }

int UserVersion(const std::string& path) {
  // Reads with SQLite itself, past the store, so the number checked is the one in the file. If a
  // call fails, the step does not return SQLITE_ROW and the result is -1.
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  sqlite3_stmt* s = nullptr;
  sqlite3_prepare_v2(db, "PRAGMA user_version", -1, &s, nullptr);
  int version = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
  // The statement goes first: sqlite3_close refuses with SQLITE_BUSY while one is left, and the
  // handle would stay open.
  sqlite3_finalize(s);
  sqlite3_close(db);
  return version;
}

TEST(SqliteStore, KeepsARunAndGivesItBackWhole) {
  TempDir dir;
  // Neither folder exists yet, so OpenStore has to create both.
  const std::string path = dir / "new/folders/results.db";
  const RunRecord run = SampleRun();
  {
    auto store = results::OpenStore(path);
    // The repeat below sends an open head for a run that has ended by then, which must neither
    // reopen it nor double a row.
    Write(*store, run);
    // Written again, as an imported spool would: nothing more.
    Write(*store, run);
  }
  EXPECT_EQ(UserVersion(path), results::kSchemaVersion);
  // The first store was closed by its scope, so what this one reads comes from the file.
  auto store = results::OpenStore(path, true);
  std::optional<RunRecord> back = store->LoadRun(run.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(Json(*back), Json(run));
  int listed = 0;
  // The list gives the number of checks and the overall verdict but leaves `attempts` empty;
  // LoadRun is the way to those.
  store->ListRuns({}, [&](const RunRecord& r) {
    ++listed;
    EXPECT_EQ(r.checks, 2);
    EXPECT_EQ(r.verdict, results::Verdict::Fail);
    EXPECT_TRUE(r.attempts.empty());
  });
  EXPECT_EQ(listed, 1);
}

TEST(SqliteStore, ListsNewestFirstThroughItsFilters) {
  TempDir dir;
  auto store = results::OpenStore(dir / "r.db");
  // The ids suit the prefix searches: b and c share "bbb", and four characters tell all three
  // apart. The dates rise from a to c, so newest first means c, b, a.
  RunRecord a = SampleRun("aaaa0000-0000-4000-8000-000000000001", "2026-12-01T09:00:00.000Z");
  RunRecord b = SampleRun("bbbb0000-0000-4000-8000-000000000002", "2026-12-20T09:00:00.000Z");
  b.serial = "OTHER";
  // With its first check passed, b has no failed one left, so it is the run that the `failed`
  // filter leaves out.
  b.attempts[0].verdict = results::Verdict::Pass;
  RunRecord c = SampleRun("bbbc0000-0000-4000-8000-000000000003", "2026-12-24T09:00:00.000Z");
  c.model = "K962";
  for (const RunRecord& r : {a, b, c}) Write(*store, r);

  auto ids = [&](const results::RunFilter& f) {
    std::vector<std::string> got;
    store->ListRuns(f, [&](const RunRecord& r) { got.push_back(r.id.substr(0, 4)); });
    return got;
  };
  using ::testing::ElementsAre;
  EXPECT_THAT(ids({}), ElementsAre("bbbc", "bbbb", "aaaa"));
  EXPECT_THAT(ids({.serial = "OTHER"}), ElementsAre("bbbb"));
  EXPECT_THAT(ids({.model = "K962"}), ElementsAre("bbbc"));
  // The day itself is included: b began at 09:00 on that date and stays in.
  EXPECT_THAT(ids({.since = "2026-12-20"}), ElementsAre("bbbc", "bbbb"));
  EXPECT_THAT(ids({.failed = true}), ElementsAre("bbbc", "aaaa"));
  // A serial that looks like SQL is a serial.
  EXPECT_THAT(ids({.serial = "x' OR '1'='1"}), ElementsAre());

  EXPECT_THAT(store->FindRuns("bbb", 5), ElementsAre(c.id, b.id));
  EXPECT_THAT(store->FindRuns("", 1), ElementsAre(c.id));
  // A percent sign is a wildcard in SQL's LIKE and would match every id; here it has to count as a
  // plain character, which no id holds.
  EXPECT_THAT(store->FindRuns("%", 5), ElementsAre());
}

TEST(SqliteStore, RefusesWhatIsNotItsOwnNamingThePath) {
  TempDir dir;
  struct Case {
    const char* name;
    // Makes the file and leaves it closed, so that no handle of the test's own is in the way when
    // OpenStore tries it.
    void (*make)(const std::string& path);
    const char* says;
  };
  const Case cases[] = {
      {"text.db", [](const std::string& p) { std::ofstream(p) << "this is not a database\n"; },
       "not an SQLite database"},
      {"newer.db",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // The application_id is set along with the version, so that the file is not taken for
         // another program's and the refusal turns on the 7.
         sqlite3_exec(db, "PRAGMA application_id = 1262049362; PRAGMA user_version = 7", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "newer program (schema version 7"},
      {"other.db",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // No application_id is set, so it keeps SQLite's default of 0 beside a foreign table.
         sqlite3_exec(db, "CREATE TABLE invoices (n INTEGER)", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "another program"},
      {"negative.db",
       [](const std::string& p) {
         // The returned store is dropped at the end of the statement, and so closed before SQLite
         // opens the file directly. What remains is a proper results database with only its
         // version changed.
         results::OpenStore(p);
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         sqlite3_exec(db, "PRAGMA user_version = -1", nullptr, nullptr, nullptr);
         sqlite3_close(db);
       },
       "not a results database (schema version -1)"},
      {"lowest.db",
       [](const std::string& p) {
         sqlite3* db = nullptr;
         sqlite3_open(p.c_str(), &db);
         // The lowest value that the signed 32-bit field can hold. It has no positive counterpart
         // in an int, so code that negated it would overflow.
         sqlite3_exec(db, "PRAGMA application_id = 1262049362; PRAGMA user_version = -2147483648", nullptr, nullptr,
                      nullptr);
         sqlite3_close(db);
       },
       "schema version -2147483648"},
      {"readonly.db",
       [](const std::string& p) {
         results::OpenStore(p);
         // Takes the write permission from the owner too. The file stays in place for the
         // read-only opening after the loop.
         chmod(p.c_str(), 0444);
       },
       "read-only"},
      {"folder.db", [](const std::string& p) { mkdir(p.c_str(), 0755); }, "is a directory"},
  };
  for (const Case& c : cases) {
    const std::string path = dir / c.name;
    c.make(path);
    try {
      results::OpenStore(path);
      ADD_FAILURE() << c.name << " was opened";
    } catch (const results::StoreError& e) {
      EXPECT_THAT(e.what(), ::testing::StartsWith(path + ": ")) << c.name;
      EXPECT_THAT(e.what(), ::testing::HasSubstr(c.says)) << c.name;
    }
  }
  // A read-only database can still be read.
  EXPECT_NO_THROW(results::OpenStore(dir / "readonly.db", true));
}

TEST(SqliteStore, AWriteToARemovedFileFails) {
  TempDir dir;
  const std::string path = dir / "r.db";
  auto store = results::OpenStore(path);
  RunRecord run = SampleRun();
  run.attempts.clear();
  store->BeginRun(run);
  // On POSIX systems an open file can still be written after its name is gone. The run's end would
  // then land in a file that nobody can open again, so the store has to notice and throw.
  std::filesystem::remove(path);
  EXPECT_THROW(store->EndRun(run), results::StoreError);
}

// Files damaged every way a disk or another program can: bytes of any page,
// the header, a cut, a page of zeros, any schema version. Each is refused
// or read, written and migrated with a StoreError at worst, never a crash
// (the sanitizers watch the rest).
TEST(SqliteStore, DamagedFilesGiveAStoreErrorAndNeverACrash) {
  TempDir dir;
  const std::string whole = dir / "whole.db";
  {
    auto store = results::OpenStore(whole);
    for (int i = 0; i < 20; ++i) {
      char id[40];
      // Pads the number to twelve digits, so i = 7 ends in 000000000007. An id has 36 characters,
      // which fit in the 40 bytes with their terminator.
      std::snprintf(id, sizeof id, "3f2a0000-0000-4000-8000-%012d", i);
      Write(*store, SampleRun(id));
    }
  }
  std::string bytes;
  {
    std::ifstream in(whole, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  ASSERT_GT(bytes.size(), 8192u);
  // 4096 bytes is SQLite's default page size. The size asserted above gives at least two pages to
  // choose from.
  const std::size_t page = 4096, pages = bytes.size() / page;
  // A fixed seed lets a failing trial be repeated with the same standard library.
  std::mt19937 random(21);
  // Gives 0 to n - 1. n must not be 0, as n - 1 would wrap round to the largest size_t and the
  // index would leave the string.
  auto below = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };
  // Counts openings, not files: 240 trials in two modes give at most 480, and a file refused in
  // both counts twice.
  int refused = 0;
  for (int trial = 0; trial < 240; ++trial) {
    std::string damaged = bytes;
    // The five kinds take turns, 48 trials each.
    switch (trial % 5) {
      case 0:  // a few bytes anywhere in one page
        // The page is drawn once, then 1 to 16 positions within it, which may coincide.
        for (std::size_t at = below(pages) * page, n = 1 + below(16); n > 0; --n)
          damaged[at + below(page)] = static_cast<char>(below(256));
        break;
      case 1:  // the database header
        damaged[below(100)] = static_cast<char>(below(256));
        break;
      case 2:  // cut short
        // The new length is below the old one, so at least one byte goes. A length of 0 leaves an
        // empty file, which SQLite takes for an empty database.
        damaged.resize(below(damaged.size()));
        break;
      case 3:  // a page of zeros
        std::fill_n(damaged.begin() + static_cast<std::ptrdiff_t>(below(pages) * page), page, '\0');
        break;
      case 4:  // any schema version, big-endian at byte 60
        for (int b = 0; b < 4; ++b) damaged[60 + b] = static_cast<char>(below(256));
        break;
    }
    const std::string path = dir / ("d" + std::to_string(trial) + ".db");
    std::ofstream(path, std::ios::binary) << damaged;
    // Read-only comes first: the second opening may change the file by migrating or writing, and
    // the first has to meet the damage as it was made.
    for (bool read_only : {true, false}) {
      try {
        auto store = results::OpenStore(path, read_only);
        store->ListRuns({}, [](const RunRecord&) {});
        store->ExportRuns({}, [](const RunRecord&) {});
        // None of the 20 runs has this id, so new rows have to go into the damaged tables.
        if (!read_only) Write(*store, SampleRun("3f2a0000-0000-4000-8000-00000000ffff"));
      } catch (const results::StoreError& e) {
        EXPECT_THAT(e.what(), ::testing::StartsWith(path + ": ")) << trial;
        ++refused;
      }
    }
    std::filesystem::remove(path);
  }
  // Most of them are noticed at all.
  EXPECT_GT(refused, 100);
}

// What a program that edits the file with SQL meets: a run that has ended,
// what identifies a run, a verdict and a measurement are kept as they are,
// nothing is removed; an open run may still be ended once.
TEST(SqliteStore, RecordsAreAppendOnly) {
  TempDir dir;
  const std::string path = dir / "r.db";
  {
    auto store = results::OpenStore(path);
    Write(*store, SampleRun());
    RunRecord open = SampleRun("3f2a0000-0000-4000-8000-0000000000aa");
    open.attempts.clear();
    // The empty `ended` is what the statements below pick the open run by.
    open.ended.clear();
    open.exit_status = -1;
    store->BeginRun(open);
    // Gives the annotations table a row, without which an UPDATE or DELETE there would touch
    // nothing and succeed.
    store->Annotate(SampleRun().id, {.id = "a1",
                                     .attempt_seq = 1,
                                     .kind = "remark",
                                     .value = "",
                                     .text = "ok",
                                     .author = "eva",
                                     .at = "2026-12-24T10:09:00.000Z"});
  }
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // SQLite's triggers fire for each row touched, so a statement that matches no row would succeed.
  // The conditions on `ended` choose between the two runs: serial and station are tried on the
  // open one, as they are fixed from the start. The inserts use seq 9 to keep clear of the rows
  // already there.
  const char* const refused[] = {
      "UPDATE runs SET verdict = 'pass' WHERE verdict = 'fail'",
      "UPDATE runs SET ended = '' WHERE ended <> ''",
      "UPDATE runs SET serial = 'X' WHERE ended = ''",
      "UPDATE runs SET station = 'other' WHERE ended = ''",
      "UPDATE attempts SET verdict = 'pass'",
      "UPDATE attempts SET ended = ''",
      "UPDATE measurements SET value = 400",
      "UPDATE annotations SET text = 'nothing'",
      "DELETE FROM measurements",
      "DELETE FROM attempts",
      "DELETE FROM runs",
      "DELETE FROM annotations",
      "INSERT INTO attempts (run_id, seq, procedure, label, attempt, started, standards) "
      "VALUES ('3f2a0000-0000-4000-8000-000000000001', 9, 'timing', 'TIMING', 1, 't', '')",
      "INSERT INTO measurements (run_id, attempt_seq, seq, name, channel, setting, shown, unit, verdict, reply) "
      "VALUES ('3f2a0000-0000-4000-8000-000000000001', 1, 9, 'x', 1, '', '', '', 'pass', '')",
  };
  for (const char* sql : refused) {
    char* error = nullptr;
    EXPECT_NE(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << sql;
    // The text is checked as well as the code, since a misspelt column would also fail, but for
    // the wrong reason. `error` stays null when the statement succeeds, hence the empty string.
    EXPECT_THAT(error ? error : "", ::testing::ContainsRegex("records are append-only|an annotation is never")) << sql;
    sqlite3_free(error);
  }
  EXPECT_EQ(
      sqlite3_exec(db, "UPDATE runs SET ended = 'x', exit_status = 0 WHERE ended = ''", nullptr, nullptr, nullptr),
      SQLITE_OK);
  // One row changed: the run ending in aa was the only open one.
  EXPECT_EQ(sqlite3_changes(db), 1);
  // That run now has 'x' as its end, so a second end is refused.
  EXPECT_NE(sqlite3_exec(db, "UPDATE runs SET ended = 'y' WHERE id LIKE '%aa'", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
  auto store = results::OpenStore(path, true);
  EXPECT_EQ(Json(*store->LoadRun(SampleRun().id)).find("\"verdict\": \"fail\"") != std::string::npos, true);
  ASSERT_EQ(store->LoadRun(SampleRun().id)->annotations.size(), 1u);
  EXPECT_EQ(store->LoadRun(SampleRun().id)->annotations[0].author, "eva");
}

}  // namespace
