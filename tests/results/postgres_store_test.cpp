// The centre's store on a real PostgreSQL server of the test's own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <csignal>
#include <thread>

#include "pg_cluster.h"
#include "results/postgres_schema.h"
#include "results/postgres_store.h"
#include "results/push.h"
#include "results/schema.h"
#include "results/sqlite_store.h"
#include "temp_dir.h"

namespace {

using results::Attempt;
using results::Ending;
using results::Measurement;
using RunRecord = results::Run;
using results::RunFilter;
using results::StoreError;
using results::Verdict;
using ::testing::HasSubstr;
using ::testing::Not;

// Texts that would break a statement built from text.
const std::string kHostileSerial = "B0'1; DROP TABLE runs; --\"\\";
const std::string kHostileOperator = "O'Brien \"Bob\"; DELETE FROM measurements WHERE '1'='1' -- Åsa";

RunRecord SampleRun(const std::string& id, const std::string& serial = "B010101",
                    const std::string& started = "2026-12-21T10:00:00.000Z") {
  RunRecord run;
  run.id = id;
  run.started = started;
  run.program_version = "1.0";
  run.build = "test";
  run.bus = "sim";
  run.simulated = true;
  run.sim_faults = "calibrator";
  run.station = "bench-3";
  run.operator_name = "tech";
  run.identity = "DSO/K935B,CF:91.1CT,FV:v2.1";
  run.model = "K935B";
  run.firmware = "v2.1";
  run.serial = serial;
  Attempt a;
  a.seq = 1;
  a.procedure = "calibrator";
  a.label = "CALI- BRATOR";
  a.started = started;
  a.standards = "AC 740";
  Measurement m;
  m.seq = 1;
  m.name = "amplitude";
  m.setting = "";
  m.value = 0.1 + 0.2;  // not a short decimal: it must come back to the bit
  m.shown = "300.0 mV";
  m.unit = "V";
  m.low = 0.396;
  m.high = 0.404;
  m.verdict = Verdict::Fail;
  m.reply = "CURSOR:VBARS:DELTA 3.0E-1";
  Measurement none;
  none.seq = 2;
  none.name = "reading";
  none.channel = 2;
  none.verdict = Verdict::NoReading;
  none.reply = "";
  a.measurements = {m, none};
  a.ended = "2026-12-21T10:01:00.000Z";
  a.ending = Ending::Finished;
  a.verdict = Verdict::Fail;
  run.attempts = {a};
  run.checks = 1;
  run.verdict = Verdict::Fail;
  run.ended = "2026-12-21T10:02:00.000Z";
  run.exit_status = 0;
  run.end_reason = "quit";
  return run;
}

// Writes a run call by call, as a running checkout does.
void WriteRun(results::Store& store, const RunRecord& run) {
  RunRecord head = run;
  head.attempts.clear();
  head.ended.clear();
  head.exit_status = -1;
  head.end_reason.clear();
  store.BeginRun(head);
  for (const Attempt& a : run.attempts) {
    store.BeginAttempt(run.id, a);
    for (const Measurement& m : a.measurements) store.AddMeasurement(run.id, a.seq, m);
    store.EndAttempt(run.id, a);
  }
  store.EndRun(run);
}

class PostgresStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { pg.CreateCentre("centre", "station1", "pw1"); }
  std::string Owner() const { return pg.Uri("centre"); }
  std::string Count(const std::string& table) const { return pg.Value("SELECT count(*) FROM " + table, "centre"); }

  PgCluster pg;
};

TEST_F(PostgresStoreTest, KeepsARunAsWrittenAndWritingItAgainAddsNothing) {
  auto store = results::OpenPostgresStore(Owner(), false);
  RunRecord run = SampleRun("0f0e0d0c-0000-4000-8000-000000000001", kHostileSerial);
  run.operator_name = kHostileOperator;
  run.identity = std::string("DSO/K935B,\xFF\xFE") + '\0' + "x";  // not UTF-8, with a NUL
  WriteRun(*store, run);
  WriteRun(*store, run);
  store->PutRun(run);
  EXPECT_EQ(Count("runs"), "1");
  EXPECT_EQ(Count("attempts"), "1");
  EXPECT_EQ(Count("measurements"), "2");

  std::optional<RunRecord> back = store->LoadRun(run.id);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->serial, kHostileSerial);
  EXPECT_EQ(back->operator_name, kHostileOperator);
  EXPECT_EQ(back->identity, "DSO/K935B,\xC3\xBF\xC3\xBE\xEF\xBF\xBDx");
  EXPECT_EQ(back->verdict, Verdict::Fail);
  EXPECT_EQ(back->checks, 1);
  EXPECT_EQ(back->exit_status, 0);
  ASSERT_EQ(back->attempts.size(), 1u);
  const Attempt& a = back->attempts[0];
  EXPECT_EQ(a.ending, Ending::Finished);
  EXPECT_EQ(a.standards, "AC 740");
  ASSERT_EQ(a.measurements.size(), 2u);
  EXPECT_EQ(a.measurements[0].value, 0.1 + 0.2);
  EXPECT_EQ(a.measurements[0].low, 0.396);
  EXPECT_EQ(a.measurements[0].verdict, Verdict::Fail);
  EXPECT_FALSE(a.measurements[1].value);
  EXPECT_FALSE(a.measurements[1].high);
  EXPECT_EQ(a.measurements[1].channel, 2);
  EXPECT_EQ(a.measurements[1].verdict, Verdict::NoReading);

  // The streamed export gives the same run.
  std::vector<RunRecord> exported;
  store->ExportRuns({}, [&](const RunRecord& r) { exported.push_back(r); });
  ASSERT_EQ(exported.size(), 1u);
  EXPECT_EQ(exported[0].serial, kHostileSerial);
  ASSERT_EQ(exported[0].attempts.size(), 1u);
  EXPECT_EQ(exported[0].attempts[0].measurements.size(), 2u);
  EXPECT_EQ(exported[0].attempts[0].measurements[0].value, 0.1 + 0.2);
}

// The filters answer the same on the server as in a station's file.
TEST_F(PostgresStoreTest, ListsByFilterNewestFirstAndFindsIdsByPrefixOnly) {
  auto server = results::OpenPostgresStore(Owner(), false);
  const TempDir folder;
  std::unique_ptr<results::Store> station_file = results::OpenSqliteStore(folder / "r.db", false);
  RunRecord a = SampleRun("aaaa0000-0000-4000-8000-000000000001", "S1", "2026-12-01T08:00:00.000Z");
  RunRecord b = SampleRun("aaaa0000-0000-4000-8000-000000000002", "S1", "2026-12-20T08:00:00.000Z");
  b.station = "bench-7";
  b.attempts[0].verdict = Verdict::Pass;
  RunRecord c = SampleRun("bbbb0000-0000-4000-8000-000000000003", kHostileSerial, "2026-12-22T08:00:00.000Z");
  c.model = "K924";
  for (results::Store* store : {static_cast<results::Store*>(server.get()), station_file.get()}) {
    SCOPED_TRACE(store == server.get() ? "server" : "file");
    for (const RunRecord* r : {&a, &b, &c}) WriteRun(*store, *r);

    auto ids = [&](const RunFilter& f) {
      std::vector<std::string> out;
      store->ListRuns(f, [&](const RunRecord& r) { out.push_back(r.id.substr(0, 4) + r.id.back()); });
      return out;
    };
    RunFilter serial;
    serial.serial = "S1";
    RunFilter station;
    station.station = "bench-7";
    RunFilter failed;
    failed.failed = true;
    RunFilter since;
    since.since = "2026-12-15";
    RunFilter model;
    model.model = "K924";
    RunFilter hostile;
    hostile.serial = kHostileSerial;
    EXPECT_EQ(ids({}), (std::vector<std::string>{"bbbb3", "aaaa2", "aaaa1"}));
    EXPECT_EQ(ids(serial), (std::vector<std::string>{"aaaa2", "aaaa1"}));
    EXPECT_EQ(ids(station), (std::vector<std::string>{"aaaa2"}));
    EXPECT_EQ(ids(failed), (std::vector<std::string>{"bbbb3", "aaaa1"}));
    EXPECT_EQ(ids(since), (std::vector<std::string>{"bbbb3", "aaaa2"}));
    EXPECT_EQ(ids(model), (std::vector<std::string>{"bbbb3"}));
    EXPECT_EQ(ids(hostile), (std::vector<std::string>{"bbbb3"}));

    EXPECT_EQ(store->FindRuns("aaaa", 10).size(), 2u);
    EXPECT_EQ(store->FindRuns("", 1).size(), 1u);
    // A prefix is text, not a pattern.
    EXPECT_TRUE(store->FindRuns("%", 10).empty());
    EXPECT_TRUE(store->FindRuns("____", 10).empty());
  }
  EXPECT_EQ(server->Heads({a.id, c.id, "no-such-run", "\"{,}\\"}).size(), 2u);
}

// Two stations pushing the same runs at once: each run, attempt and
// measurement arrives once.
TEST_F(PostgresStoreTest, TwoStationsPushingTheSameRunsAtOnceAddEachOnce) {
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
  results::OpenPostgresStore(Owner(), false);  // the owner sets the schema up
  pg.Admin("INSERT INTO station_logins VALUES ('station1', 'bench-3')", "centre");
  std::vector<RunRecord> runs;
  for (int i = 0; i < 40; ++i) {
    char id[64];
    std::snprintf(id, sizeof id, "cccc0000-0000-4000-8000-%012d", i);
    runs.push_back(SampleRun(id));
  }
  auto push = [&] {
    auto store = results::OpenPostgresStore(pg.Uri("centre", "station1", "pw1"), false);
    for (const RunRecord& r : runs) store->PutRun(r);
  };
  std::thread first(push), second(push);
  first.join();
  second.join();
  EXPECT_EQ(Count("runs"), "40");
  EXPECT_EQ(Count("attempts"), "40");
  EXPECT_EQ(Count("measurements"), "80");
  EXPECT_EQ(pg.Value("SELECT count(*) FROM runs WHERE ended <> '' AND checks = 1 AND verdict = 'fail'", "centre"),
            "40");
}

// What docs/results.md sets up: the stations read and add, and may end a
// run, but never remove or change what was measured.
TEST_F(PostgresStoreTest, StationsMayReadAndAddButNotDeleteOrChangeMeasurements) {
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
  results::OpenPostgresStore(Owner(), false);
  pg.Admin("INSERT INTO station_logins VALUES ('station1', 'bench-3')", "centre");
  auto store = results::OpenPostgresStore(pg.Uri("centre", "station1", "pw1"), false);
  RunRecord run = SampleRun("dddd0000-0000-4000-8000-000000000001");
  WriteRun(*store, run);
  EXPECT_TRUE(store->LoadRun(run.id));

  PGconn* c = PQconnectdb(pg.Uri("centre", "station1", "pw1").c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  for (const char* sql : {"DELETE FROM measurements", "DELETE FROM runs", "UPDATE measurements SET value = 0.4",
                          "UPDATE runs SET serial = 'X'", "TRUNCATE runs CASCADE", "DROP TABLE measurements",
                          "UPDATE results_schema SET version = 0"}) {
    PGresult* r = PQexec(c, sql);
    EXPECT_EQ(PQresultStatus(r), PGRES_FATAL_ERROR) << sql;
    EXPECT_STREQ(PQresultErrorField(r, PG_DIAG_SQLSTATE), "42501") << sql << ": " << PQresultErrorMessage(r);
    PQclear(r);
  }
  PQfinish(c);
  EXPECT_EQ(Count("measurements"), "2");
}

// Append-only for the stations: every statement that would rewrite history,
// tried as the station's login, is refused; a run under another station's
// name is refused; ending an open run once is allowed, and a correction is
// a row of its own with the server's who and when.
TEST_F(PostgresStoreTest, AStationCannotRewriteHistoryOrForgeAStation) {
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
  results::OpenPostgresStore(Owner(), false);
  pg.Admin("INSERT INTO station_logins VALUES ('station1', 'bench-3')", "centre");
  auto store = results::OpenPostgresStore(pg.Uri("centre", "station1", "pw1"), false);
  RunRecord ended = SampleRun("dddd0000-0000-4000-8000-000000000002");
  WriteRun(*store, ended);
  RunRecord open = SampleRun("dddd0000-0000-4000-8000-000000000003");
  open.attempts.clear();
  open.ended.clear();
  open.exit_status = -1;
  store->BeginRun(open);
  RunRecord forged = SampleRun("dddd0000-0000-4000-8000-000000000004");
  forged.station = "bench-9";
  forged.attempts.clear();
  EXPECT_THROW(store->BeginRun(forged), results::StoreError);

  PGconn* c = PQconnectdb(pg.Uri("centre", "station1", "pw1").c_str());
  ASSERT_EQ(PQstatus(c), CONNECTION_OK);
  const char* const refused[] = {
      "UPDATE runs SET verdict = 'pass' WHERE verdict = 'fail'",
      "UPDATE runs SET ended = '' WHERE ended <> ''",
      "UPDATE runs SET exit_status = 0, ended = 'x', end_reason = 'quit' WHERE ended <> ''",
      "UPDATE runs SET station = 'bench-9' WHERE ended = ''",
      "UPDATE runs SET operator = 'someone' WHERE ended = ''",
      "UPDATE attempts SET verdict = 'pass'",
      "UPDATE attempts SET ended = ''",
      "UPDATE measurements SET value = 400",
      "DELETE FROM annotations",
      "UPDATE annotations SET text = 'nothing'",
      "INSERT INTO station_logins VALUES ('station1', 'bench-9')",
      "DELETE FROM station_logins",
      "INSERT INTO runs (id, started, program_version, build, bus, simulated, sim_faults, station, operator, identity, "
      "model, firmware, serial) VALUES ('x', 't', '', '', '', 0, '', 'bench-9', 'eva', '', '', '', 'S')",
      "INSERT INTO attempts (run_id, seq, procedure, label, attempt, started, standards) "
      "VALUES ('dddd0000-0000-4000-8000-000000000002', 9, 'timing', 'TIMING', 1, 't', '')",
      "ALTER TABLE runs DISABLE TRIGGER ALL",
      "ALTER TABLE runs DISABLE ROW LEVEL SECURITY",
  };
  for (const char* sql : refused) {
    PGresult* r = PQexec(c, sql);
    // Refused outright, or touching no row at all.
    const bool refused_outright = PQresultStatus(r) == PGRES_FATAL_ERROR;
    EXPECT_TRUE(refused_outright || std::string(PQcmdTuples(r)) == "0") << sql << ": " << PQcmdStatus(r);
    PQclear(r);
  }
  PQfinish(c);
  EXPECT_EQ(pg.Value("SELECT count(*) FROM runs WHERE station <> 'bench-3'", "centre"), "0");
  EXPECT_EQ(pg.Value("SELECT verdict || ended || exit_status FROM runs WHERE id LIKE '%2'", "centre"),
            "fail" + ended.ended + "0");
  // The open run is ended once, and stays so.
  store->EndRun(SampleRun("dddd0000-0000-4000-8000-000000000003"));
  RunRecord again = SampleRun("dddd0000-0000-4000-8000-000000000003");
  again.exit_status = 1;
  store->EndRun(again);
  EXPECT_EQ(store->LoadRun(again.id)->exit_status, 0);
  // A correction is an entry beside the original, which stays.
  store->Annotate(ended.id, {.id = "dddd0000-0000-4000-8000-0000000000c1",
                             .attempt_seq = 1,
                             .kind = results::kOperatorVerdict,
                             .value = "pass",
                             .text = "limit misread",
                             .author = "anna",
                             .at = "2026-12-24T11:00:00.000Z"});
  const RunRecord shown = *store->LoadRun(ended.id);
  EXPECT_EQ(shown.attempts[0].verdict, results::Verdict::Fail);
  ASSERT_FALSE(shown.annotations.empty());
  EXPECT_EQ(shown.annotations.back().value, "pass");
}

// A station file edited after its run went to the server (its triggers
// dropped, a value and the count changed): the push says so, and the
// server keeps its record.
TEST_F(PostgresStoreTest, APushOfAnEditedStationFileIsFlagged) {
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
  results::OpenPostgresStore(Owner(), false);
  pg.Admin("INSERT INTO station_logins VALUES ('station1', 'bench-3')", "centre");
  const TempDir folder;
  const std::string file = folder / "station.db";
  RunRecord run = SampleRun("ffff0000-0000-4000-8000-000000000001");
  WriteRun(*results::OpenSqliteStore(file, false), run);
  auto server = results::OpenPostgresStore(pg.Uri("centre", "station1", "pw1"), false);
  EXPECT_TRUE(results::PushRuns(file, *server).problems.empty());
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  EXPECT_EQ(sqlite3_exec(db,
                         "DROP TRIGGER measurements_kept; DROP TRIGGER runs_append_only; "
                         "UPDATE measurements SET value = 0.4; UPDATE runs SET checks = 7",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  sqlite3_close(db);
  const results::PushResult again = results::PushRuns(file, *server);
  ASSERT_EQ(again.problems.size(), 1u);
  EXPECT_THAT(again.problems[0], HasSubstr("this station's copy differs from the server's record (check 1, its "
                                           "measurements); the server's is kept"));
  EXPECT_EQ(*server->LoadRun(run.id)->attempts[0].measurements[0].value, 0.1 + 0.2);
}

TEST_F(PostgresStoreTest, PlacesThatAreNoResultsDatabaseGiveAClearMessage) {
  pg.Admin("CREATE DATABASE other");
  pg.Admin("CREATE TABLE invoices (id integer)", "other");
  pg.Admin("CREATE DATABASE newer");
  pg.Admin("CREATE TABLE results_schema (version INTEGER NOT NULL); INSERT INTO results_schema VALUES (99)", "newer");
  pg.Admin("CREATE DATABASE older");
  pg.Admin("CREATE TABLE results_schema (version INTEGER NOT NULL); INSERT INTO results_schema VALUES (0)", "older");
  pg.Admin("GRANT CONNECT ON DATABASE older TO station1");
  pg.Admin("GRANT SELECT ON results_schema TO station1", "older");
  const std::string missing_server = "postgresql://k9admin@/centre?host=" + pg.SocketFolder() + "/none";
  struct Case {
    std::string uri;
    bool read_only;
    std::string message;
  } cases[] = {
      {"postgresql://station1:pw1@[::1/centre", false, ": not a valid connection URI ("},
      {"postgresql:///centre?host=/x&bogus=1", false,
       ": not a valid connection URI (invalid URI query parameter: \"bogus\")"},
      {missing_server, false, missing_server + ": cannot reach the results server (No such file or directory"},
      {pg.Uri("centre", "station1", "wrong"), false,
       "the server refused the login (password authentication failed for user \"station1\")"},
      {pg.Uri("centre", "station1"), false, ": the server asks for a password and none was given ("},
      {pg.Uri("nosuchdb"), false, "the server refused the login (database \"nosuchdb\" does not exist)"},
      {pg.Uri("other"), false, pg.Uri("other") + ": a database of another program, not a results database"},
      {pg.Uri("newer"), false,
       ": a results database of a newer program (schema version 99; this program knows up to " +
           std::to_string(results::kSchemaVersion) + ")"},
      {pg.Uri("older", "station1", "pw1"), false,
       ": holds no results schema yet, and the role station1 may not change it to version " +
           std::to_string(results::kSchemaVersion) + "; the database's owner brings it up"},
      {pg.Uri("centre"), true, "/centre?host=" + pg.SocketFolder() + ": holds no results yet"},
  };
  for (const Case& c : cases) {
    try {
      results::OpenPostgresStore(c.uri, c.read_only);
      ADD_FAILURE() << c.uri << " opened";
    } catch (const StoreError& e) {
      EXPECT_THAT(e.what(), HasSubstr(c.message)) << c.uri;
      // A password is never shown.
      EXPECT_THAT(e.what(), Not(HasSubstr("pw1"))) << c.uri;
      EXPECT_THAT(e.what(), Not(HasSubstr("wrong"))) << c.uri;
    }
  }
  // The owner brings an empty database up by opening it.
  EXPECT_NO_THROW(results::OpenPostgresStore(pg.Uri("older"), false));
  EXPECT_EQ(pg.Value("SELECT version FROM results_schema", "older"), std::to_string(results::kSchemaVersion));
}

// A wrong setting is the URI's fault, never a server that is away: a value
// libpq cannot use, or TLS asked of a server that offers none (a stand-in
// that answers the TLS request with "no", as such a server does).
TEST(PostgresUri, AWrongSettingIsAnErrorNotAnOutage) {
  const int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof a;
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  listen(listener, 4);
  getsockname(listener, reinterpret_cast<sockaddr*>(&a), &length);
  const std::string port = std::to_string(ntohs(a.sin_port));
  std::thread no_tls([listener] {
    const int peer = accept(listener, nullptr, nullptr);
    char request[8];
    if (peer >= 0 && recv(peer, request, sizeof request, MSG_WAITALL) == 8) send(peer, "N", 1, 0);
    if (peer >= 0) close(peer);
  });
  const std::pair<std::string, std::string> cases[] = {
      {"postgresql://bench3:secret@127.0.0.1:" + port + "/centre?sslmode=require",
       "its settings cannot be used (server does not support SSL, but SSL was required)"},
      {"postgresql://bench3:secret@127.0.0.1:1/centre?connect_timeout=abc",
       "its settings cannot be used (invalid integer value \"abc\" for connection option "
       "\"connect_timeout\")"},
  };
  for (const auto& [uri, says] : cases) {
    try {
      results::OpenPostgresStore(uri, false);
      ADD_FAILURE() << uri << " opened";
    } catch (const results::ServerUnreachable& e) {
      ADD_FAILURE() << uri << " taken for a server away: " << e.what();
    } catch (const StoreError& e) {
      EXPECT_THAT(e.what(), HasSubstr(says)) << uri;
      EXPECT_THAT(e.what(), Not(HasSubstr("secret"))) << uri;
    }
  }
  no_tls.join();
  close(listener);
}

// A server that hangs (its process stopped) holds a station's write for a
// few seconds at most; after that the station knows it is away and asks no
// more of it.
TEST_F(PostgresStoreTest, AServerThatStopsAnsweringIsAwayAfterAFewSeconds) {
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station1");
  results::OpenPostgresStore(Owner(), false);
  pg.Admin("INSERT INTO station_logins VALUES ('station1', 'bench-3')", "centre");
  auto store = results::OpenPostgresStore(pg.Uri("centre", "station1", "pw1"), false);
  RunRecord run = SampleRun("eeee0000-0000-4000-8000-000000000001");
  store->BeginRun(run);
  const pid_t backend = std::stoi(pg.Value("SELECT pid FROM pg_stat_activity WHERE usename = 'station1'", "centre"));
  ASSERT_EQ(kill(backend, SIGSTOP), 0);
  // Going on again whatever happens below, so that the server can stop.
  struct Resume {
    pid_t pid;
    ~Resume() { kill(pid, SIGCONT); }
  } resume{backend};
  try {
    store->BeginAttempt(run.id, run.attempts[0]);
    ADD_FAILURE() << "a write to a stopped server returned";
  } catch (const results::ServerUnreachable& e) {
    EXPECT_THAT(e.what(), HasSubstr(": the results server did not answer within 5 s"));
  }
  EXPECT_THROW(store->AddMeasurement(run.id, 1, run.attempts[0].measurements[0]), results::ServerUnreachable);
}

TEST(ShownUri, HidesThePassword) {
  EXPECT_EQ(results::ShownUri("postgresql://st:s%40cr@db.lab:5433/k9"), "postgresql://st:***@db.lab:5433/k9");
  EXPECT_EQ(results::ShownUri("postgresql://st:s3cret@db.lab/k9?sslmode=require"),
            "postgresql://st:***@db.lab/k9?sslmode=require");
  EXPECT_EQ(results::ShownUri("postgres://db/k9?user=st&password=x&port=5"),
            "postgres://db/k9?user=st&password=***&port=5");
  EXPECT_EQ(results::ShownUri("postgresql://st@db/k9"), "postgresql://st@db/k9");
}

// The server's tables have the columns of the station's file, in the same
// order, so that a record moves between them unchanged.
TEST_F(PostgresStoreTest, HasTheColumnsOfTheStationsFile) {
  results::OpenPostgresStore(Owner(), false);
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(":memory:", &db), SQLITE_OK);
  for (std::string_view step : results::kSchemaSteps)
    ASSERT_EQ(sqlite3_exec(db, std::string(step).c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  for (const char* table : {"runs", "attempts", "measurements"}) {
    std::string file_columns;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db,
                       (std::string("SELECT group_concat(name, ',') FROM pragma_table_info('") + table + "')").c_str(),
                       -1, &s, nullptr);
    ASSERT_EQ(sqlite3_step(s), SQLITE_ROW);
    file_columns = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    EXPECT_EQ(pg.Value(std::string("SELECT string_agg(column_name, ',' ORDER BY ordinal_position) FROM "
                                   "information_schema.columns WHERE table_name = '") +
                           table + "'",
                       "centre"),
              file_columns)
        << table;
  }
  sqlite3_close(db);
}

}  // namespace

namespace {

// What ListRunsWithJudgedValues must give, by the calls each part has of
// its own: the runs of ListRuns oldest first, and the values of LoadRun.
struct Listed {
  std::string id;
  int distinct_checks = 0;
  std::vector<std::string> failed_checks;
  std::vector<std::string> values;
  bool operator==(const Listed&) const = default;
};

std::string Shown(int attempt_seq, const results::JudgedValue& v) {
  auto number = [](const std::optional<double>& d) { return d ? std::to_string(*d) : std::string("-"); };
  return std::to_string(attempt_seq) + "." + std::to_string(v.seq) + " " + v.procedure + " " + v.name + " " +
         std::to_string(v.channel) + " " + v.setting + " " + std::to_string(v.value) + " " + number(v.low) + " " +
         number(v.high) + " " + std::string(results::VerdictName(v.verdict));
}

std::vector<Listed> Expected(results::Store& store, const RunFilter& filter) {
  std::vector<Listed> runs;
  store.ListRuns(filter, [&](const RunRecord& r) { runs.push_back({r.id, r.distinct_checks, r.failed_checks, {}}); });
  std::reverse(runs.begin(), runs.end());
  for (Listed& r : runs) {
    const std::optional<RunRecord> whole = store.LoadRun(r.id);
    for (const Attempt& a : whole->attempts) {
      for (const Measurement& m : a.measurements) {
        if (m.value && (m.low || m.high))
          r.values.push_back(Shown(
              a.seq, {a.seq, m.seq, a.procedure, m.name, m.channel, m.setting, *m.value, m.low, m.high, m.verdict}));
      }
    }
  }
  return runs;
}

std::vector<Listed> Got(results::Store& store, const RunFilter& filter) {
  std::vector<Listed> runs;
  store.ListRunsWithJudgedValues(filter, [&](const RunRecord& r, std::span<const results::JudgedValue> values) {
    runs.push_back({r.id, r.distinct_checks, r.failed_checks, {}});
    for (const results::JudgedValue& v : values) runs.back().values.push_back(Shown(v.attempt_seq, v));
  });
  return runs;
}

}  // namespace

// The centre's figures read runs and values in one pass: the same runs,
// checks and values as the list and the whole runs give, on both stores.
TEST_F(PostgresStoreTest, GivesTheRunsWithTheirJudgedValuesAsTheListAndTheWholeRunsDo) {
  auto server = results::OpenPostgresStore(Owner(), false);
  const TempDir folder;
  std::unique_ptr<results::Store> station_file = results::OpenSqliteStore(folder / "r.db", false);
  // Two runs started at once (told apart by id), a check repeated, values
  // without limits or without a reading, a check without values, a check
  // that the operator failed, and a run without checks.
  RunRecord a = SampleRun("aaaa0000-0000-4000-8000-000000000002", "S1", "2026-12-01T08:00:00.000Z");
  RunRecord b = SampleRun("aaaa0000-0000-4000-8000-000000000001", "S1", "2026-12-01T08:00:00.000Z");
  b.station = "bench-7";
  b.attempts[0].verdict = Verdict::Pass;
  Attempt again = a.attempts[0];
  again.seq = 2;
  again.attempt = 2;
  again.measurements[0].value = 0.4;
  again.measurements[0].verdict = Verdict::Pass;
  Measurement unlimited = again.measurements[0];
  unlimited.seq = 3;
  unlimited.low = unlimited.high = std::nullopt;
  Measurement above = again.measurements[0];
  above.seq = 4;
  above.low = std::nullopt;
  above.setting = "5 V/div";
  again.measurements.push_back(unlimited);
  again.measurements.push_back(above);
  Attempt timing = a.attempts[0];
  timing.seq = 3;
  timing.procedure = "timing";
  timing.verdict = Verdict::None;
  timing.measurements.clear();
  a.attempts.push_back(again);
  a.attempts.push_back(timing);
  RunRecord c = SampleRun("cccc0000-0000-4000-8000-000000000003", "s1", "2026-12-22T08:00:00.000Z");
  c.attempts.clear();
  c.checks = 0;
  RunRecord d = SampleRun("dddd0000-0000-4000-8000-000000000004", "OTHER", "2026-12-23T08:00:00.000Z");
  for (results::Store* store : {static_cast<results::Store*>(server.get()), station_file.get()}) {
    SCOPED_TRACE(store == server.get() ? "server" : "file");
    for (const RunRecord* r : {&a, &b, &c, &d}) WriteRun(*store, *r);
    store->Annotate(a.id, {"n1", 3, results::kOperatorVerdict, "fail", "", "tech", "2026-12-01T08:30:00.000Z"});
    const std::vector<RunFilter> filters = {
        {},
        {.station = "bench-7"},
        {.unit = "S1"},
        {.since = "2026-12-02"},
        {.latest = true},
        {.failed = true},
        {.limit = 1},
    };
    for (const RunFilter& filter : filters) {
      RunFilter all = filter;
      all.limit = 0;
      EXPECT_EQ(Got(*store, filter), Expected(*store, all));
    }
    const std::vector<Listed> everything = Got(*store, {});
    ASSERT_EQ(everything.size(), 4u);
    EXPECT_EQ(everything[0].id, b.id);
    EXPECT_EQ(everything[1].failed_checks, (std::vector<std::string>{"calibrator", "timing"}));
    EXPECT_EQ(everything[1].distinct_checks, 2);
    EXPECT_EQ(everything[1].values.size(), 3u);
    EXPECT_TRUE(everything[2].values.empty());
  }
}
