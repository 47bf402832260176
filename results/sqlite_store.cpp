#include "results/sqlite_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>

#include "platform/input_file.h"
#include "results/run_filter_sql.h"
#include "results/schema.h"

namespace results {

namespace {

// "K9XR" in PRAGMA application_id marks the file as ours.
constexpr int kApplicationId = 0x4B395852;

// How long a writer waits for another program of the station that holds the
// database's write lock (a commit takes milliseconds).
constexpr int kBusyMilliseconds = 10000;

// Programs that open the database for writing do it one at a time: a new
// file's switch to WAL and its schema need the file to themselves, and
// SQLite reports a busy file there without waiting for it. The lock is
// flock's on a file of its own beside the database (PATH.lock), held only
// while opening: never on the database itself, since closing any descriptor
// of the database drops every POSIX lock the process holds on it, SQLite's
// own included, and lets another writer in.
class OpenLock {
 public:
  explicit OpenLock(const std::string& path)
      : fd_(::open((path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644)) {
    if (fd_ >= 0) flock(fd_, LOCK_EX);
  }
  ~OpenLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  OpenLock(const OpenLock&) = delete;
  OpenLock& operator=(const OpenLock&) = delete;

 private:
  int fd_;
};

class Statement {
 public:
  Statement(sqlite3* db, const std::string& sql) {
    // A failed prepare does not throw: the caller asks Ok(), and the connection keeps the error
    // message for Fail.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK) stmt_ = nullptr;
  }
  ~Statement() { sqlite3_finalize(stmt_); }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  bool Ok() const { return stmt_ != nullptr; }
  // sqlite3_reset alone keeps the old bindings. Clearing them makes a parameter that is left
  // unbound NULL instead of the value of the last use.
  Statement& Reset() {
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    next_ = 1;
    return *this;
  }
  Statement& Bind(const std::string& text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, because callers bind temporaries that are gone
    // before Step runs.
    sqlite3_bind_text(stmt_, next_++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    return *this;
  }
  Statement& Bind(int value) {
    sqlite3_bind_int(stmt_, next_++, value);
    return *this;
  }
  Statement& Bind(const std::optional<double>& value) {
    if (value)
      sqlite3_bind_double(stmt_, next_++, *value);
    else
      sqlite3_bind_null(stmt_, next_++);
    return *this;
  }
  // SQLITE_ROW or SQLITE_DONE, or the error code.
  int Step() { return sqlite3_step(stmt_); }

  std::string Text(int column) const {
    const unsigned char* text = sqlite3_column_text(stmt_, column);
    return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(stmt_, column)) : "";
  }
  void TextInto(int column, std::string& text) const {
    const unsigned char* chars = sqlite3_column_text(stmt_, column);
    if (chars)
      text.assign(reinterpret_cast<const char*>(chars), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    else
      text.clear();
  }
  bool TextIs(int column, const std::string& text) const {
    const unsigned char* chars = sqlite3_column_text(stmt_, column);
    return chars && static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)) == text.size() &&
           std::memcmp(chars, text.data(), text.size()) == 0;
  }
  int Int(int column) const { return sqlite3_column_int(stmt_, column); }
  bool Null(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
  double Double(int column) const { return sqlite3_column_double(stmt_, column); }
  std::optional<double> Real(int column) const {
    if (sqlite3_column_type(stmt_, column) == SQLITE_NULL) return std::nullopt;
    return sqlite3_column_double(stmt_, column);
  }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int next_ = 1;
};

const char* const kRunColumns =
    "id, started, ended, exit_status, end_reason, program_version, build, bus, simulated, sim_faults, "
    "station, operator, identity, model, firmware, serial, checks, verdict, customer, temperature, humidity, centre";
constexpr int kRunColumnCount = 22;



Run RunFromRow(const Statement& s) {
  Run run;
  run.id = s.Text(0);
  run.started = s.Text(1);
  run.ended = s.Text(2);
  run.exit_status = s.Int(3);
  run.end_reason = s.Text(4);
  run.program_version = s.Text(5);
  run.build = s.Text(6);
  run.bus = s.Text(7);
  run.simulated = s.Int(8) != 0;
  run.sim_faults = s.Text(9);
  run.station = s.Text(10);
  run.operator_name = s.Text(11);
  run.identity = s.Text(12);
  run.model = s.Text(13);
  run.firmware = s.Text(14);
  run.serial = s.Text(15);
  run.checks = s.Int(16);
  run.verdict = VerdictNamed(s.Text(17)).value_or(Verdict::None);
  run.customer = s.Text(18);
  run.temperature = s.Real(19);
  run.humidity = s.Real(20);
  run.centre = s.Text(21);
  return run;
}

class SqliteStore : public Store {
 public:
  explicit SqliteStore(const std::string& path) : path_(path) {}
  ~SqliteStore() override {
    // The statements go first: sqlite3_close_v2 keeps a connection alive until its last statement
    // is finalized. It accepts a null db_, so a store whose Open failed early can be destroyed
    // too.
    statements_.clear();
    sqlite3_close_v2(db_);
  }

  void BeginRun(const Run& r) override {
    Transaction([&] {
      Write(
          "INSERT OR IGNORE INTO runs (id, started, ended, exit_status, end_reason, program_version, build, bus, "
          "simulated, sim_faults, station, operator, identity, model, firmware, serial, customer, temperature, "
          "humidity, centre) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?)",
          [&](Statement& s) {
            s.Bind(r.id).Bind(r.started).Bind(r.ended).Bind(r.exit_status).Bind(r.end_reason);
            s.Bind(r.program_version).Bind(r.build).Bind(r.bus).Bind(r.simulated ? 1 : 0).Bind(r.sim_faults);
            s.Bind(r.station).Bind(r.operator_name).Bind(r.identity).Bind(r.model).Bind(r.firmware).Bind(r.serial);
            s.Bind(r.customer).Bind(r.temperature).Bind(r.humidity).Bind(r.centre);
          });
      for (const StandardUse& u : r.standards_used) {
        Write(
            "INSERT OR IGNORE INTO run_standards (run_id, type, serial, calibrated, due, certificate, state) "
            "VALUES (?,?,?,?,?,?,?)",
            [&](Statement& s) {
              s.Bind(r.id).Bind(u.type).Bind(u.serial).Bind(u.calibrated).Bind(u.due).Bind(u.certificate);
              s.Bind(u.state);
            });
      }
    });
  }

  void BeginAttempt(const std::string& run_id, const Attempt& a) override {
    Transaction([&] {
      Write(
          "INSERT OR IGNORE INTO attempts (run_id, seq, procedure, label, attempt, started, standards) "
          "VALUES (?,?,?,?,?,?,?)",
          [&](Statement& s) {
            s.Bind(run_id).Bind(a.seq).Bind(a.procedure).Bind(a.label).Bind(a.attempt).Bind(a.started);
            s.Bind(a.standards);
          });
      if (sqlite3_changes(db_) > 0) CountCheck(run_id);
    });
  }

  void AddMeasurement(const std::string& run_id, int attempt_seq, const Measurement& m) override {
    // No Summarise here, since the run's count and verdict come from its attempts alone. A
    // measurement whose attempt is not stored fails on the foreign key.
    Write(
        "INSERT OR IGNORE INTO measurements (run_id, attempt_seq, seq, name, channel, setting, value, shown, unit, "
        "low, high, verdict, reply) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?)",
        [&](Statement& s) {
          s.Bind(run_id).Bind(attempt_seq).Bind(m.seq).Bind(m.name).Bind(m.channel).Bind(m.setting);
          s.Bind(m.value).Bind(m.shown).Bind(m.unit).Bind(m.low).Bind(m.high);
          s.Bind(std::string(VerdictName(m.verdict))).Bind(m.reply);
        });
  }

  void Whole(const std::function<void()>& body) override { Transaction(body); }

  void SetVerdict(const std::string& run_id, int attempt_seq, Verdict verdict) override {
    Transaction([&] {
      Write("UPDATE attempts SET verdict = ? WHERE run_id = ? AND seq = ? AND ended = '' AND verdict = ''",
            [&](Statement& s) { s.Bind(std::string(VerdictName(verdict))).Bind(run_id).Bind(attempt_seq); });
      if (sqlite3_changes(db_) > 0) FoldVerdict(run_id, attempt_seq);
    });
  }

  void EndAttempt(const std::string& run_id, const Attempt& a) override {
    Transaction([&] {
      Write(
          "UPDATE attempts SET ended = ?, ending = ?, verdict = CASE verdict WHEN '' THEN ? ELSE verdict END "
          "WHERE run_id = ? AND seq = ? AND ended = ''",
          [&](Statement& s) {
            s.Bind(a.ended).Bind(std::string(EndingName(a.ending))).Bind(std::string(VerdictName(a.verdict)));
            s.Bind(run_id).Bind(a.seq);
          });
      if (sqlite3_changes(db_) == 0) return;
      FoldVerdict(run_id, a.seq);
    });
  }

  void Annotate(const std::string& run_id, const Annotation& a) override {
    Write(
        "INSERT OR IGNORE INTO annotations (id, run_id, attempt_seq, kind, value, text, author, at) "
        "VALUES (?,?,?,?,?,?,?,?)",
        [&](Statement& s) {
          s.Bind(a.id).Bind(run_id).Bind(a.attempt_seq).Bind(a.kind).Bind(a.value).Bind(a.text).Bind(a.author);
          s.Bind(a.at);
        });
  }

  Annotation Approve(const std::string& run_id, const Annotation& approval) override {
    Annotation a = approval;
    Transaction([&] {
      Statement& run = Prepared("SELECT ended FROM runs WHERE id = ?");
      run.Reset().Bind(run_id);
      std::optional<std::string> ended;
      Rows(run, [&] { ended = run.Text(0); });
      if (!ended) throw StoreError("no run " + run_id);
      if (ended->empty()) throw StoreError("the run " + run_id + " has not ended: it cannot be approved yet");
      Statement& given = Prepared("SELECT value, author, at FROM annotations WHERE run_id = ? AND kind = 'approval'");
      given.Reset().Bind(run_id);
      Rows(given, [&] {
        throw StoreError("the run " + run_id + " was approved already, as " + given.Text(0) + " by " + given.Text(1) +
                         " at " + given.Text(2));
      });
      const std::string year = a.at.substr(0, 4);
      Write(
          "INSERT INTO certificate_numbers (year, last) VALUES (?, 1) "
          "ON CONFLICT (year) DO UPDATE SET last = last + 1",
          [&](Statement& s) { s.Bind(year); });
      Statement& last = Prepared("SELECT last FROM certificate_numbers WHERE year = ?");
      last.Reset().Bind(year);
      int number = 0;
      Rows(last, [&] { number = last.Int(0); });
      a.kind = kApproval;
      a.value = CertificateNumber(year, number);
      Annotate(run_id, a);
    });
    return a;
  }

  void EndRun(const Run& r) override {
    Write("UPDATE runs SET ended = ?, exit_status = ?, end_reason = ? WHERE id = ? AND ended = ''",
          [&](Statement& s) { s.Bind(r.ended).Bind(r.exit_status).Bind(r.end_reason).Bind(r.id); });
  }

  void ListRuns(const RunFilter& filter, const std::function<void(const Run&)>& each) override {
    // The different checks of each run listed, by the attempts' key, and the failed ones.
    const FilterSql where = FilterConditions(filter, SqlDialect::Sqlite);
    std::string sql = std::string("SELECT ") + kRunColumns +
                      ", (SELECT count(DISTINCT procedure) FROM attempts WHERE run_id = runs.id), " +
                      FailedChecksColumn(SqlDialect::Sqlite) + " FROM runs WHERE 1 = 1" + where.where +
                      " ORDER BY started DESC, id DESC";
    if (filter.limit > 0) sql += " LIMIT ?";
    Statement s(db_, sql);
    Check(s.Ok(), "cannot read");
    for (const std::string& value : where.values) s.Bind(value);
    if (filter.limit > 0) s.Bind(filter.limit);
    Rows(s, [&] {
      Run run = RunFromRow(s);
      run.distinct_checks = s.Int(kRunColumnCount);
      run.failed_checks = FailedChecksFrom(s.Text(kRunColumnCount + 1));
      each(run);
    });
  }

  void ListRunsWithJudgedValues(const RunFilter& filter,
                                const std::function<void(const Run&, std::span<const JudgedValue>)>& each) override {
    RunFilter all = filter;
    all.limit = 0;
    const FilterSql where = FilterConditions(all, SqlDialect::Sqlite);
    // The runs and their checks in the same order, stepped side by side: the
    // pages read for a run's row are still in the cache for its checks. Both
    // statements read in the connection's one read transaction, so they see
    // the same runs.
    Statement runs(
        db_, std::string("SELECT ") + kRunColumns + " FROM runs WHERE 1 = 1" + where.where + " ORDER BY started, id");
    Statement checks(db_, ChecksAndValuesSql(where, " ORDER BY runs.started, runs.id"));
    Check(runs.Ok() && checks.Ok(), "cannot read");
    for (const std::string& value : where.values) runs.Bind(value), checks.Bind(value);
    RunChecks counted;
    // The values' objects, their texts' room reused: a centre's million
    // values should not cost millions of allocations.
    std::vector<JudgedValue> room;
    std::string procedure, verdict;
    int next = checks.Step();
    Rows(runs, [&] {
      Run run = RunFromRow(runs);
      std::size_t n = 0;
      int attempt = -1;
      for (; next == SQLITE_ROW && checks.TextIs(0, run.id); next = checks.Step()) {
        if (checks.Int(1) != attempt) {
          attempt = checks.Int(1);
          checks.TextInto(2, procedure);
          counted.Attempt(procedure, checks.Int(3) != 0);
        }
        if (checks.Null(4)) continue;
        if (n == room.size()) room.emplace_back();
        JudgedValue& v = room[n++];
        v.attempt_seq = attempt;
        v.seq = checks.Int(4);
        v.procedure = procedure;
        checks.TextInto(5, v.name);
        v.channel = checks.Int(6);
        checks.TextInto(7, v.setting);
        v.value = checks.Double(8);
        v.low = checks.Real(9);
        v.high = checks.Real(10);
        checks.TextInto(11, verdict);
        v.verdict = VerdictNamed(verdict).value_or(Verdict::None);
      }
      if (next != SQLITE_ROW && next != SQLITE_DONE) Fail("cannot be read");
      counted.Into(run);
      const std::span<JudgedValue> judged(room.data(), n);
      // The runs' index gives them in this order; a sort that the filter
      // needs gives no order among one run's values.
      const auto in_run = [](const JudgedValue& a, const JudgedValue& b) {
        return std::pair(a.attempt_seq, a.seq) < std::pair(b.attempt_seq, b.seq);
      };
      if (!std::is_sorted(judged.begin(), judged.end(), in_run)) std::sort(judged.begin(), judged.end(), in_run);
      each(run, judged);
    });
    // Every check belongs to a run listed before it; one left over would be lost.
    if (next != SQLITE_DONE) throw StoreError(path_ + ": cannot be read (checks of a run not listed)");
  }

  std::vector<StandardInUse> StandardsInUse(const RunFilter& filter) override {
    const FilterSql where = FilterConditions(filter, SqlDialect::Sqlite);
    Statement s(db_, std::string(kStandardsInUse) + where.where + kStandardsInUseEnd);
    Check(s.Ok(), "cannot read");
    for (const std::string& value : where.values) s.Bind(value);
    std::vector<StandardInUse> used;
    Rows(s, [&] {
      used.push_back({{s.Text(0), s.Text(1), s.Text(2), s.Text(3), s.Text(4), s.Text(5)}, s.Text(6), s.Int(7)});
    });
    return used;
  }

  std::vector<std::string> FindRuns(const std::string& prefix, int limit) override {
    // The ids are UUIDs: a prefix is matched by range, never as a pattern.
    Statement& s =
        Prepared("SELECT id FROM runs WHERE substr(id, 1, length(?1)) = ?1 ORDER BY started DESC, id DESC LIMIT ?2");
    // ?1 stands twice in the SQL but is one parameter, so the limit is the second Bind. Comparing
    // the leading characters keeps % and _ in a prefix literal.
    s.Reset().Bind(prefix).Bind(limit);
    std::vector<std::string> ids;
    Rows(s, [&] { ids.push_back(s.Text(0)); });
    return ids;
  }

  std::optional<Run> LoadRun(const std::string& id) override {
    Statement& s = Prepared(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ?");
    s.Reset().Bind(id);
    std::optional<Run> run;
    // The id is the primary key, so the body runs at most once; an unknown id leaves run empty and
    // the caller gets nullopt.
    Rows(s, [&] { run = RunFromRow(s); });
    if (run) LoadAttempts(*run);
    return run;
  }

  void ExportRuns(const std::vector<std::string>& ids, const std::function<void(const Run&)>& each) override {
    if (!ids.empty()) {
      // Ids that are not found are skipped without an error, and an id given twice is handed over
      // twice.
      for (const std::string& id : ids)
        if (std::optional<Run> run = LoadRun(id)) each(*run);
      return;
    }
    // This statement stays in mid-read while LoadAttempts runs its own cached statements for each
    // run, so only one run is held in memory at a time.
    Statement s(db_, std::string("SELECT ") + kRunColumns + " FROM runs ORDER BY started, id");
    Check(s.Ok(), "cannot read");
    Rows(s, [&] {
      Run run = RunFromRow(s);
      LoadAttempts(run);
      each(run);
    });
  }

 private:
  [[noreturn]] void Fail(const std::string& what) const {
    const int code = db_ ? sqlite3_errcode(db_) & 0xff : SQLITE_OK;
    if (code == SQLITE_CORRUPT || code == SQLITE_NOTADB)
      throw StoreDamaged(path_ + ": the database is damaged (" + sqlite3_errmsg(db_) + ")");
    throw StoreError(path_ + ": " + what + (db_ ? std::string(" (") + sqlite3_errmsg(db_) + ")" : ""));
  }
  void Check(bool ok, const std::string& what) const {
    if (!ok) Fail(what);
  }

  void Exec(const std::string& sql, const std::string& what) {
    Check(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK, what);
  }

  int PragmaInt(const std::string& name) {
    Statement s(db_, "PRAGMA " + name);
    // sqlite3_open_v2 does not read the file's contents, so a file that is no database is first
    // noticed by this step.
    int rc = s.Ok() ? s.Step() : sqlite3_errcode(db_);
    if (rc == SQLITE_ROW) return s.Int(0);
    // Extended codes keep the primary code in their low byte: 517 (SQLITE_BUSY_SNAPSHOT) & 0xff is
    // 5 (SQLITE_BUSY).
    if ((rc & 0xff) == SQLITE_NOTADB) throw StoreError(path_ + ": not an SQLite database");
    Fail("cannot be read");
  }

 public:
  // Apart from the constructor, so that a refused file is closed again.
  void Open(bool read_only) {
    // SQLite opens it again, and more than once: a file, never a pipe or a device.
    static const platform::InputKind kDatabase{"results database"};
    struct stat st {};
    bool exists = false;
    try {
      exists = platform::CheckInputFile(path_, kDatabase);
    } catch (const platform::InputFileError& e) {
      throw StoreError(e.what());
    }
    if (exists && stat(path_.c_str(), &st) != 0) exists = false;
    if (!exists && read_only) throw StoreError(path_ + ": no results database there");
    // A write-protected file is refused even where the user could write it
    // anyway (root): the protection says that it is not to be written.
    if (exists && !read_only && ((st.st_mode & 0222) == 0 || access(path_.c_str(), W_OK) != 0))
      throw StoreError(path_ + ": is read-only");
    if (!exists) {
      std::error_code ec;
      std::filesystem::path parent = std::filesystem::path(path_).parent_path();
      if (!parent.empty()) std::filesystem::create_directories(parent, ec);
      if (ec) throw StoreError(path_ + ": cannot create its folder (" + ec.message() + ")");
    }
    std::optional<OpenLock> lock;
    if (!read_only) lock.emplace(path_);
    // A reader's connection is used by the one thread that opened it: no
    // lock around each call, and a reader of a centre's years of runs makes
    // millions of them.
    const int flags =
        read_only ? SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
    if (sqlite3_open_v2(path_.c_str(), &db_, flags, nullptr) != SQLITE_OK) Fail("cannot be opened");
    sqlite3_extended_result_codes(db_, 1);
    sqlite3_busy_timeout(db_, kBusyMilliseconds);

    const int application = PragmaInt("application_id");
    const int version = PragmaInt("user_version");
    if (application != kApplicationId && application != 0)
      throw StoreError(path_ + ": an SQLite database of another program, not a results database");
    // Any 32-bit value may stand there in a file another program wrote.
    if (version < 0)
      throw StoreError(path_ + ": not a results database (schema version " + std::to_string(version) + ")");
    if (version > kSchemaVersion)
      throw StoreError(path_ + ": a results database of a newer program (schema version " + std::to_string(version) +
                       "; this program knows up to " + std::to_string(kSchemaVersion) + ")");
    if (application == 0 && version == 0) {
      Statement tables(db_, "SELECT count(*) FROM sqlite_master");
      Check(tables.Ok() && tables.Step() == SQLITE_ROW, "cannot be read");
      if (tables.Int(0) != 0)
        throw StoreError(path_ + ": an SQLite database of another program, not a results database");
    }
    if (read_only) {
      if (version == 0) throw StoreError(path_ + ": holds no results yet");
      if (version < kSchemaVersion)
        throw StoreError(path_ + ": holds the older schema version " + std::to_string(version) +
                         "; k9xx-results --results " + path_ + " migrate brings it up to version " +
                         std::to_string(kSchemaVersion));
      // A reader of a centre's years of runs keeps more of the file cached
      // than a writer needs (16 MiB).
      sqlite3_exec(db_, "PRAGMA cache_size = -16384", nullptr, nullptr, nullptr);
      return;
    }
    Exec("PRAGMA journal_mode = WAL", "cannot be opened for writing");
    // In WAL mode a commit survives a killed program without a sync to disk.
    Exec("PRAGMA synchronous = NORMAL", "cannot be opened for writing");
    Exec("PRAGMA foreign_keys = ON", "cannot be opened for writing");
    if (version < kSchemaVersion) Migrate();
  }

 private:
  // Brings the schema up to this program's, one step a version, under the
  // write lock, so that two programs opening a new file at once do it once.
  void Migrate() {
    Exec("BEGIN IMMEDIATE", "cannot be locked for its schema");
    try {
      int version = PragmaInt("user_version");
      if (version < 0 || version > kSchemaVersion)
        throw StoreError(path_ + ": not a results database (schema version " + std::to_string(version) + ")");
      for (; version < kSchemaVersion; ++version) {
        Exec(std::string(kSchemaSteps[static_cast<std::size_t>(version)]),
             "cannot be brought to schema version " + std::to_string(version + 1));
      }
      Exec("PRAGMA user_version = " + std::to_string(kSchemaVersion), "cannot record its schema version");
      Exec("PRAGMA application_id = " + std::to_string(kApplicationId), "cannot record its schema version");
      Exec("COMMIT", "cannot commit its schema");
    } catch (...) {
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // Returns the same Statement for the same SQL, so one use must be finished before the next
  // begins. The reference stays valid as the map grows, and a statement that fails to prepare is
  // not cached.
  Statement& Prepared(const std::string& sql) {
    auto found = statements_.find(sql);
    if (found == statements_.end()) {
      auto statement = std::make_unique<Statement>(db_, sql);
      Check(statement->Ok(), "cannot prepare a statement");
      found = statements_.emplace(sql, std::move(statement)).first;
    }
    return *found->second;
  }

  // Calls body once for each row, with s standing on that row. The Reset at the end finishes the
  // read; a statement left in mid-read would hold its snapshot and keep WAL checkpoints from
  // completing.
  template <typename Body>
  void Rows(Statement& s, Body body) {
    for (;;) {
      int rc = s.Step();
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail("cannot be read");
      body();
    }
    s.Reset();
  }

  // A file removed or renamed under the program takes every later write to
  // nowhere; it counts as a failed write.
  void CheckStillThere() {
    // Where the file layer does not support this query, the result is not SQLITE_OK and the write
    // goes ahead.
    int moved = 0;
    if (sqlite3_file_control(db_, "main", SQLITE_FCNTL_HAS_MOVED, &moved) == SQLITE_OK && moved)
      throw StoreError(path_ + ": the database was removed or moved while the program wrote to it");
  }

  // Runs one statement that returns no rows, so SQLITE_DONE is its only success. Outside a
  // Transaction, SQLite commits it before Step returns, which is how BeginRun, AddMeasurement and
  // EndRun are durable without a BEGIN.
  template <typename Binder>
  void Write(const std::string& sql, Binder bind) {
    CheckStillThere();
    Statement& s = Prepared(sql);
    s.Reset();
    bind(s);
    int rc = s.Step();
    s.Reset();
    if (rc != SQLITE_DONE) Fail("cannot be written");
  }

  template <typename Body>
  void Transaction(Body body) {
    // Within a transaction already (Whole), the body is part of it.
    if (in_transaction_) return body();
    Exec("BEGIN IMMEDIATE", "cannot be written");
    in_transaction_ = true;
    try {
      body();
      in_transaction_ = false;
      Exec("COMMIT", "cannot be written");
    } catch (...) {
      in_transaction_ = false;
      sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
      throw;
    }
  }

  // The run's count of checks and its overall verdict follow its attempts
  // one change at a time, not by a recount of the whole run at each: an
  // attempt's verdict is only ever set once, so Fail over Pass over none
  // folds in the same as a recount gives.
  void CountCheck(const std::string& run_id) {
    Write("UPDATE runs SET checks = checks + 1 WHERE id = ? AND ended = ''", [&](Statement& s) { s.Bind(run_id); });
  }
  void FoldVerdict(const std::string& run_id, int attempt_seq) {
    Write(
        "UPDATE runs SET verdict = (SELECT CASE WHEN runs.verdict = 'fail' OR a.verdict = 'fail' THEN 'fail' "
        "WHEN runs.verdict = 'pass' OR a.verdict = 'pass' THEN 'pass' ELSE '' END "
        "FROM attempts a WHERE a.run_id = ?1 AND a.seq = ?2) WHERE id = ?1 AND ended = ''",
        [&](Statement& s) { s.Bind(run_id).Bind(attempt_seq); });
  }

  void LoadAnnotations(Run& run) {
    Statement& n = Prepared(
        "SELECT id, attempt_seq, kind, value, text, author, at FROM annotations WHERE run_id = ? ORDER BY at, id");
    n.Reset().Bind(run.id);
    Rows(n, [&] {
      run.annotations.push_back({n.Text(0), n.Int(1), n.Text(2), n.Text(3), n.Text(4), n.Text(5), n.Text(6)});
    });
  }

  void LoadStandards(Run& run) {
    Statement& u = Prepared(
        "SELECT type, serial, calibrated, due, certificate, state FROM run_standards WHERE run_id = ? ORDER BY type");
    u.Reset().Bind(run.id);
    Rows(u, [&] { run.standards_used.push_back({u.Text(0), u.Text(1), u.Text(2), u.Text(3), u.Text(4), u.Text(5)}); });
  }

  void LoadAttempts(Run& run) {
    LoadStandards(run);
    LoadAnnotations(run);
    Statement& a = Prepared(
        "SELECT seq, procedure, label, attempt, started, ended, ending, standards, verdict FROM attempts "
        "WHERE run_id = ? ORDER BY seq");
    a.Reset().Bind(run.id);
    Rows(a, [&] {
      Attempt attempt;
      attempt.seq = a.Int(0);
      attempt.procedure = a.Text(1);
      attempt.label = a.Text(2);
      attempt.attempt = a.Int(3);
      attempt.started = a.Text(4);
      attempt.ended = a.Text(5);
      attempt.ending = EndingNamed(a.Text(6)).value_or(Ending::Open);
      attempt.standards = a.Text(7);
      attempt.verdict = VerdictNamed(a.Text(8)).value_or(Verdict::None);
      run.attempts.push_back(std::move(attempt));
    });
    Statement& m = Prepared(
        "SELECT attempt_seq, seq, name, channel, setting, value, shown, unit, low, high, verdict, reply "
        "FROM measurements WHERE run_id = ? ORDER BY attempt_seq, seq");
    m.Reset().Bind(run.id);
    std::size_t at = 0;
    Rows(m, [&] {
      const int attempt_seq = m.Int(0);
      while (at < run.attempts.size() && run.attempts[at].seq < attempt_seq) ++at;
      if (at == run.attempts.size() || run.attempts[at].seq != attempt_seq) return;
      Measurement x;
      x.seq = m.Int(1);
      x.name = m.Text(2);
      x.channel = m.Int(3);
      x.setting = m.Text(4);
      x.value = m.Real(5);
      x.shown = m.Text(6);
      x.unit = m.Text(7);
      x.low = m.Real(8);
      x.high = m.Real(9);
      x.verdict = VerdictNamed(m.Text(10)).value_or(Verdict::None);
      x.reply = m.Text(11);
      run.attempts[at].measurements.push_back(std::move(x));
    });
  }

  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, std::unique_ptr<Statement>> statements_;
  bool in_transaction_ = false;
};

}  // namespace

std::unique_ptr<Store> OpenSqliteStore(const std::string& path, bool read_only) {
  auto store = std::make_unique<SqliteStore>(path);
  store->Open(read_only);
  return store;
}

}  // namespace results
