#include "results/postgres_store.h"

#include "results/libpq.h"
#include <poll.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <utility>

#include <nlohmann/json.hpp>

#include "results/postgres_schema.h"
#include "results/run_filter_sql.h"
#include "results/server_text.h"

namespace results {

namespace {

// Two stations opening a new database at once bring it up once.
constexpr long long kMigrationLock = 0x4B395852;

// How long a station waits for the server's answer to a write before it
// counts the server as away: a server that hangs must not hold the operator.
// This is the network's time, not the program's clock (a scripted run's
// virtual seconds do not pass while a socket waits).
constexpr int kAnswerMilliseconds = 5000;

const char* const kRunColumns =
    "id, started, ended, exit_status, end_reason, program_version, build, bus, simulated, sim_faults, "
    "station, operator, identity, model, firmware, serial, checks, verdict, customer, temperature, humidity, centre";
constexpr int kRunColumnCount = 22;

// The values of one statement, as texts; a missing number is NULL.
class Params {
 public:
  Params& Add(const std::string& text) {
    values_.push_back(ServerText(text));
    nulls_.push_back(false);
    return *this;
  }
  Params& Add(int value) { return Add(std::to_string(value)); }
  Params& Add(const std::optional<double>& value) {
    if (!value) {
      values_.emplace_back();
      nulls_.push_back(true);
      return *this;
    }
    // 17 significant digits: the server's double is the same double.
    char text[32];
    std::snprintf(text, sizeof text, "%.17g", *value);
    return Add(std::string(text));
  }
  int Count() const { return static_cast<int>(values_.size()); }
  std::vector<const char*> Pointers() const {
    std::vector<const char*> p;
    for (std::size_t i = 0; i < values_.size(); ++i) p.push_back(nulls_[i] ? nullptr : values_[i].c_str());
    return p;
  }

 private:
  std::vector<std::string> values_;
  std::vector<bool> nulls_;
};

class Result {
 public:
  explicit Result(PGresult* result) : r_(result) {}
  ~Result() { PQclear(r_); }
  Result(Result&& other) noexcept : r_(std::exchange(other.r_, nullptr)) {}
  Result& operator=(Result&& other) noexcept {
    PQclear(std::exchange(r_, std::exchange(other.r_, nullptr)));
    return *this;
  }
  Result(const Result&) = delete;
  Result& operator=(const Result&) = delete;

  PGresult* get() const { return r_; }
  int Rows() const { return PQntuples(r_); }
  std::string Text(int row, int column) const { return PQgetvalue(r_, row, column); }
  int Int(int row, int column) const { return std::atoi(PQgetvalue(r_, row, column)); }
  std::optional<double> Real(int row, int column) const {
    if (PQgetisnull(r_, row, column)) return std::nullopt;
    return std::strtod(PQgetvalue(r_, row, column), nullptr);
  }
  bool Null(int row, int column) const { return PQgetisnull(r_, row, column) != 0; }

 private:
  PGresult* r_;
};

Run RunFromRow(const Result& r, int row, int first = 0) {
  Run run;
  run.id = r.Text(row, first + 0);
  run.started = r.Text(row, first + 1);
  run.ended = r.Text(row, first + 2);
  run.exit_status = r.Int(row, first + 3);
  run.end_reason = r.Text(row, first + 4);
  run.program_version = r.Text(row, first + 5);
  run.build = r.Text(row, first + 6);
  run.bus = r.Text(row, first + 7);
  run.simulated = r.Int(row, first + 8) != 0;
  run.sim_faults = r.Text(row, first + 9);
  run.station = r.Text(row, first + 10);
  run.operator_name = r.Text(row, first + 11);
  run.identity = r.Text(row, first + 12);
  run.model = r.Text(row, first + 13);
  run.firmware = r.Text(row, first + 14);
  run.serial = r.Text(row, first + 15);
  run.checks = r.Int(row, first + 16);
  run.verdict = VerdictNamed(r.Text(row, first + 17)).value_or(Verdict::None);
  run.customer = r.Text(row, first + 18);
  run.temperature = r.Real(row, first + 19);
  run.humidity = r.Real(row, first + 20);
  run.centre = r.Text(row, first + 21);
  return run;
}

const char* const kAttemptColumns = "seq, procedure, label, attempt, started, ended, ending, standards, verdict";
constexpr int kAttemptColumnCount = 9;

Attempt AttemptFromRow(const Result& r, int row, int first) {
  Attempt a;
  a.seq = r.Int(row, first + 0);
  a.procedure = r.Text(row, first + 1);
  a.label = r.Text(row, first + 2);
  a.attempt = r.Int(row, first + 3);
  a.started = r.Text(row, first + 4);
  a.ended = r.Text(row, first + 5);
  a.ending = EndingNamed(r.Text(row, first + 6)).value_or(Ending::Open);
  a.standards = r.Text(row, first + 7);
  a.verdict = VerdictNamed(r.Text(row, first + 8)).value_or(Verdict::None);
  return a;
}

const char* const kMeasurementColumns = "seq, name, channel, setting, value, shown, unit, low, high, verdict, reply";
constexpr int kMeasurementColumnCount = 11;

// The run's standards as one JSON text, so that the rows of a streamed
// export carry them beside the run.
const char* const kStandardsJson =
    "(SELECT json_agg(json_build_array(type, serial, calibrated, due, certificate, state) ORDER BY type)::text "
    "FROM run_standards WHERE run_id = r.id)";

const char* const kAnnotationsJson =
    "(SELECT json_agg(json_build_array(id, attempt_seq, kind, value, text, author, at) ORDER BY at, id)::text "
    "FROM annotations WHERE run_id = r.id)";

std::vector<Annotation> AnnotationsFromJson(const std::string& text) {
  std::vector<Annotation> annotations;
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return annotations;
  for (const nlohmann::json& n : list) {
    if (!n.is_array() || n.size() != 7 || !n[1].is_number_integer()) continue;
    Annotation a;
    a.attempt_seq = n[1].get<int>();
    std::string* fields[] = {&a.id, &a.kind, &a.value, &a.text, &a.author, &a.at};
    const std::size_t at[] = {0, 2, 3, 4, 5, 6};
    for (std::size_t i = 0; i < 6; ++i)
      if (n[at[i]].is_string()) *fields[i] = n[at[i]].get<std::string>();
    annotations.push_back(a);
  }
  return annotations;
}

std::vector<StandardUse> StandardsFromJson(const std::string& text) {
  std::vector<StandardUse> standards;
  if (text.empty()) return standards;
  const nlohmann::json list = nlohmann::json::parse(text, nullptr, false);
  if (!list.is_array()) return standards;
  for (const nlohmann::json& s : list) {
    if (!s.is_array() || s.size() != 6) continue;
    StandardUse u;
    std::string* fields[] = {&u.type, &u.serial, &u.calibrated, &u.due, &u.certificate, &u.state};
    for (std::size_t i = 0; i < 6; ++i)
      if (s[i].is_string()) *fields[i] = s[i].get<std::string>();
    standards.push_back(u);
  }
  return standards;
}

Measurement MeasurementFromRow(const Result& r, int row, int first) {
  Measurement m;
  m.seq = r.Int(row, first + 0);
  m.name = r.Text(row, first + 1);
  m.channel = r.Int(row, first + 2);
  m.setting = r.Text(row, first + 3);
  m.value = r.Real(row, first + 4);
  m.shown = r.Text(row, first + 5);
  m.unit = r.Text(row, first + 6);
  m.low = r.Real(row, first + 7);
  m.high = r.Real(row, first + 8);
  m.verdict = VerdictNamed(r.Text(row, first + 9)).value_or(Verdict::None);
  m.reply = r.Text(row, first + 10);
  return m;
}

// Each column of a list, with a table's alias before it.
std::string Qualified(const std::string& alias, const std::string& columns) {
  std::string out = alias + ".";
  for (char c : columns) {
    out += c;
    if (c == ' ') out += alias + ".";
  }
  return out;
}

// The first line of a libpq or server message, without libpq's preamble.
std::string Reason(std::string message) {
  const std::size_t failed = message.find("failed: ");
  if (message.rfind("connection to server", 0) == 0 && failed != std::string::npos) message.erase(0, failed + 8);
  if (message.rfind("FATAL:  ", 0) == 0) message.erase(0, 8);
  if (message.rfind("ERROR:  ", 0) == 0) message.erase(0, 8);
  const std::size_t end = message.find('\n');
  if (end != std::string::npos) message.erase(end);
  return message;
}

// A text array of the form the server reads ({"a","b"}), passed as a value.
std::string TextArray(const std::vector<std::string>& items) {
  std::string out = "{";
  for (const std::string& item : items) {
    if (out.size() > 1) out += ',';
    out += '"';
    for (char c : ServerText(item)) {
      if (c == '"' || c == '\\') out += '\\';
      out += c;
    }
    out += '"';
  }
  return out + "}";
}

class PostgresStore : public ServerStore {
 public:
  PostgresStore(const std::string& uri, bool read_only) : shown_(ShownUri(uri)) {
    try {
      Open(uri, read_only);
    } catch (...) {
      PQfinish(conn_);
      throw;
    }
  }
  ~PostgresStore() override { PQfinish(conn_); }

  void BeginRun(const Run& r) override {
    Transaction([&] {
      Exec(kInsertRun, RunParams(r));
      InsertStandards(r);
    });
  }

  void BeginAttempt(const std::string& run_id, const Attempt& a) override {
    Transaction([&] {
      if (Changed(Exec(kInsertAttempt, AttemptParams(run_id, a)))) CountCheck(run_id);
    });
  }

  void AddMeasurement(const std::string& run_id, int attempt_seq, const Measurement& m) override {
    Exec(kInsertMeasurement, MeasurementParams(run_id, attempt_seq, m));
  }

  void Whole(const std::function<void()>& body) override { Transaction(body); }

  void SetVerdict(const std::string& run_id, int attempt_seq, Verdict verdict) override {
    Transaction([&] {
      Params p;
      p.Add(std::string(VerdictName(verdict))).Add(run_id).Add(attempt_seq);
      if (Changed(Exec("UPDATE attempts SET verdict = $1 WHERE run_id = $2 AND seq = $3 AND ended = '' AND verdict = ''",
                       p)))
        FoldVerdict(run_id, attempt_seq);
    });
  }

  void EndAttempt(const std::string& run_id, const Attempt& a) override {
    Transaction([&] {
      Params p;
      p.Add(a.ended).Add(std::string(EndingName(a.ending))).Add(std::string(VerdictName(a.verdict)));
      p.Add(run_id).Add(a.seq);
      if (Changed(Exec("UPDATE attempts SET ended = $1, ending = $2, verdict = CASE verdict WHEN '' THEN $3 ELSE "
                       "verdict END WHERE run_id = $4 AND seq = $5 AND ended = ''",
                       p)))
        FoldVerdict(run_id, a.seq);
    });
  }

  void Annotate(const std::string& run_id, const Annotation& a) override {
    Params p;
    p.Add(a.id).Add(run_id).Add(a.attempt_seq).Add(a.kind).Add(a.value).Add(a.text).Add(a.author).Add(a.at);
    Exec(
        "INSERT INTO annotations (id, run_id, attempt_seq, kind, value, text, author, at) "
        "VALUES ($1,$2,$3,$4,$5,$6,$7,$8) ON CONFLICT DO NOTHING",
        p);
  }

  Annotation Approve(const std::string& run_id, const Annotation& approval) override {
    Annotation a = approval;
    Transaction([&] {
      Params id;
      id.Add(run_id);
      // The run's row is held, so that two approvals of one run take turns.
      Result run = Exec("SELECT ended FROM runs WHERE id = $1 FOR UPDATE", id);
      if (run.Rows() == 0) throw StoreError("no run " + run_id);
      if (run.Text(0, 0).empty()) throw StoreError("the run " + run_id + " has not ended: it cannot be approved yet");
      Result given = Exec("SELECT value, author, at FROM annotations WHERE run_id = $1 AND kind = 'approval'", id);
      if (given.Rows() > 0)
        throw StoreError("the run " + run_id + " was approved already, as " + given.Text(0, 0) + " by " +
                         given.Text(0, 1) + " at " + given.Text(0, 2));
      Params year;
      year.Add(a.at.substr(0, 4));
      Result last = Exec(
          "INSERT INTO certificate_numbers (year, last) VALUES ($1, 1) "
          "ON CONFLICT (year) DO UPDATE SET last = certificate_numbers.last + 1 RETURNING last",
          year);
      a.kind = kApproval;
      a.value = CertificateNumber(a.at.substr(0, 4), last.Int(0, 0));
      Annotate(run_id, a);
    });
    return a;
  }

  void EndRun(const Run& r) override {
    Params p;
    p.Add(r.ended).Add(r.exit_status).Add(r.end_reason).Add(r.id);
    Exec("UPDATE runs SET ended = $1, exit_status = $2, end_reason = $3 WHERE id = $4 AND ended = ''", p);
  }

  void ListRuns(const RunFilter& filter, const std::function<void(const Run&)>& each) override {
    // The different checks of each run listed, by the attempts' key, and the failed ones.
    const FilterSql where = FilterConditions(filter, SqlDialect::Postgres);
    std::string sql = std::string("SELECT ") + kRunColumns +
                      ", (SELECT count(DISTINCT procedure) FROM attempts WHERE run_id = runs.id), " +
                      FailedChecksColumn(SqlDialect::Postgres) + " FROM runs WHERE true" + where.where +
                      " ORDER BY started DESC, id DESC";
    Params p;
    for (const std::string& value : where.values) p.Add(value);
    if (filter.limit > 0) {
      p.Add(filter.limit);
      sql += " LIMIT $" + std::to_string(p.Count());
    }
    Result r = Exec(sql, p);
    for (int i = 0; i < r.Rows(); ++i) {
      Run run = RunFromRow(r, i);
      run.distinct_checks = r.Int(i, kRunColumnCount);
      run.failed_checks = FailedChecksFrom(r.Text(i, kRunColumnCount + 1));
      each(run);
    }
  }

  void ListRunsWithJudgedValues(const RunFilter& filter,
                                const std::function<void(const Run&, std::span<const JudgedValue>)>& each) override {
    RunFilter all = filter;
    all.limit = 0;
    const FilterSql where = FilterConditions(all, SqlDialect::Postgres);
    Params p;
    for (const std::string& value : where.values) p.Add(value);
    Result runs(nullptr), checks(nullptr);
    // One snapshot for both, so that a run that a station adds between them
    // is in both or in neither.
    Transaction(
        [&] {
          runs = Exec(
              std::string("SELECT ") + kRunColumns + " FROM runs WHERE true" + where.where + " ORDER BY started, id",
              p);
          checks = Exec(ChecksAndValuesSql(where, " ORDER BY runs.started, runs.id, a.seq, m.seq"), p);
        },
        "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", "cannot be read");
    RunChecks counted;
    std::vector<JudgedValue> judged;
    int next = 0;
    for (int i = 0; i < runs.Rows(); ++i) {
      Run run = RunFromRow(runs, i);
      judged.clear();
      for (int attempt = -1; next < checks.Rows() && checks.Text(next, 0) == run.id; ++next) {
        if (checks.Int(next, 1) != attempt) {
          attempt = checks.Int(next, 1);
          counted.Attempt(checks.Text(next, 2), checks.Text(next, 3) == "t");
        }
        if (checks.Null(next, 4)) continue;
        judged.push_back({attempt, checks.Int(next, 4), checks.Text(next, 2), checks.Text(next, 5), checks.Int(next, 6),
                          checks.Text(next, 7), *checks.Real(next, 8), checks.Real(next, 9), checks.Real(next, 10),
                          VerdictNamed(checks.Text(next, 11)).value_or(Verdict::None)});
      }
      counted.Into(run);
      each(run, judged);
    }
    // Every check belongs to a run listed before it; one left over would be lost.
    if (next != checks.Rows()) Fail("cannot be read", "checks of a run not listed");
  }

  std::vector<StandardInUse> StandardsInUse(const RunFilter& filter) override {
    const FilterSql where = FilterConditions(filter, SqlDialect::Postgres);
    Params p;
    for (const std::string& value : where.values) p.Add(value);
    Result r = Exec(std::string(kStandardsInUse) + where.where + kStandardsInUseEnd, p);
    std::vector<StandardInUse> used;
    for (int i = 0; i < r.Rows(); ++i) {
      used.push_back({{r.Text(i, 0), r.Text(i, 1), r.Text(i, 2), r.Text(i, 3), r.Text(i, 4), r.Text(i, 5)},
                      r.Text(i, 6), r.Int(i, 7)});
    }
    return used;
  }

  std::vector<std::string> FindRuns(const std::string& prefix, int limit) override {
    Params p;
    p.Add(prefix).Add(limit);
    Result r = Exec("SELECT id FROM runs WHERE left(id, length($1)) = $1 ORDER BY started DESC, id DESC LIMIT $2", p);
    std::vector<std::string> ids;
    for (int i = 0; i < r.Rows(); ++i) ids.push_back(r.Text(i, 0));
    return ids;
  }

  std::optional<Run> LoadRun(const std::string& id) override {
    Params p;
    p.Add(id);
    Result r = Exec(std::string("SELECT ") + Qualified("r", kRunColumns) + ", " + kStandardsJson + ", " +
                        kAnnotationsJson + " FROM runs r WHERE r.id = $1",
                    p);
    if (r.Rows() == 0) return std::nullopt;
    Run run = RunFromRow(r, 0);
    if (!r.Null(0, kRunColumnCount)) run.standards_used = StandardsFromJson(r.Text(0, kRunColumnCount));
    if (!r.Null(0, kRunColumnCount + 1)) run.annotations = AnnotationsFromJson(r.Text(0, kRunColumnCount + 1));
    Result a = Exec(std::string("SELECT ") + kAttemptColumns + " FROM attempts WHERE run_id = $1 ORDER BY seq", p);
    for (int i = 0; i < a.Rows(); ++i) run.attempts.push_back(AttemptFromRow(a, i, 0));
    Result m = Exec(std::string("SELECT attempt_seq, ") + kMeasurementColumns +
                        " FROM measurements WHERE run_id = $1 ORDER BY attempt_seq, seq",
                    p);
    std::size_t at = 0;
    for (int i = 0; i < m.Rows(); ++i) {
      const int attempt_seq = m.Int(i, 0);
      while (at < run.attempts.size() && run.attempts[at].seq < attempt_seq) ++at;
      if (at == run.attempts.size() || run.attempts[at].seq != attempt_seq) continue;
      run.attempts[at].measurements.push_back(MeasurementFromRow(m, i, 1));
    }
    return run;
  }

  void ExportRuns(const std::vector<std::string>& ids, const std::function<void(const Run&)>& each) override {
    if (!ids.empty()) {
      for (const std::string& id : ids)
        if (std::optional<Run> run = LoadRun(id)) each(*run);
      return;
    }
    // One query, read a row at a time, so that memory stays flat however
    // many runs the centre holds.
    const std::string sql = "SELECT " + Qualified("r", kRunColumns) + ", " + Qualified("a", kAttemptColumns) + ", " +
                            Qualified("m", kMeasurementColumns) + ", " + kStandardsJson + ", " + kAnnotationsJson +
                            " FROM runs r LEFT JOIN attempts a ON a.run_id = r.id"
                            " LEFT JOIN measurements m ON m.run_id = a.run_id AND m.attempt_seq = a.seq"
                            " ORDER BY r.started, r.id, a.seq, m.seq";
    const std::string& name = Prepare(sql);
    if (!PQsendQueryPrepared(conn_, name.c_str(), 0, nullptr, nullptr, nullptr, 0) || !PQsetSingleRowMode(conn_))
      Fail("cannot be read", PQerrorMessage(conn_));
    std::optional<Run> run;
    std::string problem;
    constexpr int kA = kRunColumnCount, kM = kRunColumnCount + kAttemptColumnCount;
    for (PGresult* raw; (raw = PQgetResult(conn_)) != nullptr;) {
      Result r(raw);
      if (PQresultStatus(raw) == PGRES_TUPLES_OK) continue;  // the end of the rows
      if (PQresultStatus(raw) != PGRES_SINGLE_TUPLE) {
        problem = PQresultErrorMessage(raw);
        continue;  // read on to the end, so that the connection is free again
      }
      if (!problem.empty()) continue;
      if (!run || run->id != r.Text(0, 0)) {
        if (run) each(*run);
        run = RunFromRow(r, 0);
        constexpr int kS = kM + kMeasurementColumnCount;
        if (!r.Null(0, kS)) run->standards_used = StandardsFromJson(r.Text(0, kS));
        if (!r.Null(0, kS + 1)) run->annotations = AnnotationsFromJson(r.Text(0, kS + 1));
      }
      if (r.Null(0, kA)) continue;
      if (run->attempts.empty() || run->attempts.back().seq != r.Int(0, kA))
        run->attempts.push_back(AttemptFromRow(r, 0, kA));
      if (!r.Null(0, kM)) run->attempts.back().measurements.push_back(MeasurementFromRow(r, 0, kM));
    }
    if (!problem.empty()) Fail("cannot be read", problem);
    if (run) each(*run);
  }

  std::map<std::string, Run> Heads(const std::vector<std::string>& ids) override {
    Params p;
    p.Add(TextArray(ids));
    Result r = Exec(std::string("SELECT ") + kRunColumns + " FROM runs WHERE id = ANY ($1::text[])", p, true);
    std::map<std::string, Run> heads;
    for (int i = 0; i < r.Rows(); ++i) {
      Run run = RunFromRow(r, i);
      heads.emplace(run.id, std::move(run));
    }
    return heads;
  }

  void PutRun(const Run& run) override {
    Transaction([&] {
      // Begun open, its checks added, then ended: a run that has ended takes
      // no more checks.
      Run head = run;
      head.ended.clear();
      head.exit_status = -1;
      head.end_reason.clear();
      Exec(kInsertRun, RunParams(head));
      InsertStandards(run);
      for (const Annotation& a : run.annotations) Annotate(run.id, a);
      for (const Attempt& a : run.attempts) {
        Exec(kInsertAttempt, AttemptParams(run.id, a));
        for (const Measurement& m : a.measurements) Exec(kInsertMeasurement, MeasurementParams(run.id, a.seq, m));
        if (a.ending == Ending::Open) continue;
        // An end that the server has not seen yet; one it has stays.
        Params p;
        p.Add(a.ended).Add(std::string(EndingName(a.ending))).Add(std::string(VerdictName(a.verdict)));
        p.Add(run.id).Add(a.seq);
        Exec(
            "UPDATE attempts SET ended = $1, ending = $2, verdict = CASE verdict WHEN '' THEN $3 ELSE verdict END "
            "WHERE run_id = $4 AND seq = $5 AND ended = ''",
            p);
      }
      Summarise(run.id);
      if (run.exit_status == -1 && run.ended.empty()) return;
      Params p;
      p.Add(run.ended).Add(run.exit_status).Add(run.end_reason).Add(run.id);
      Exec("UPDATE runs SET ended = $1, exit_status = $2, end_reason = $3 WHERE id = $4 AND ended = ''", p);
    });
  }

 private:
  static constexpr const char* kInsertRun =
      "INSERT INTO runs (id, started, ended, exit_status, end_reason, program_version, build, bus, simulated, "
      "sim_faults, station, operator, identity, model, firmware, serial, customer, temperature, humidity, centre) "
      "VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13,$14,$15,$16,$17,$18,$19,$20) ON CONFLICT DO NOTHING";
  static constexpr const char* kInsertAttempt =
      "INSERT INTO attempts (run_id, seq, procedure, label, attempt, started, standards) "
      "VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT DO NOTHING";
  static constexpr const char* kInsertMeasurement =
      "INSERT INTO measurements (run_id, attempt_seq, seq, name, channel, setting, value, shown, unit, low, high, "
      "verdict, reply) VALUES ($1,$2,$3,$4,$5,$6,$7,$8,$9,$10,$11,$12,$13) ON CONFLICT DO NOTHING";

  void InsertStandards(const Run& r) {
    for (const StandardUse& u : r.standards_used) {
      Params p;
      p.Add(r.id).Add(u.type).Add(u.serial).Add(u.calibrated).Add(u.due).Add(u.certificate).Add(u.state);
      Exec(
          "INSERT INTO run_standards (run_id, type, serial, calibrated, due, certificate, state) "
          "VALUES ($1,$2,$3,$4,$5,$6,$7) ON CONFLICT DO NOTHING",
          p);
    }
  }

  static Params RunParams(const Run& r) {
    Params p;
    p.Add(r.id).Add(r.started).Add(r.ended).Add(r.exit_status).Add(r.end_reason);
    p.Add(r.program_version).Add(r.build).Add(r.bus).Add(r.simulated ? 1 : 0).Add(r.sim_faults);
    p.Add(r.station).Add(r.operator_name).Add(r.identity).Add(r.model).Add(r.firmware).Add(r.serial);
    p.Add(r.customer).Add(r.temperature).Add(r.humidity).Add(r.centre);
    return p;
  }
  static Params AttemptParams(const std::string& run_id, const Attempt& a) {
    Params p;
    p.Add(run_id).Add(a.seq).Add(a.procedure).Add(a.label).Add(a.attempt).Add(a.started).Add(a.standards);
    return p;
  }
  static Params MeasurementParams(const std::string& run_id, int attempt_seq, const Measurement& m) {
    Params p;
    p.Add(run_id).Add(attempt_seq).Add(m.seq).Add(m.name).Add(m.channel).Add(m.setting);
    p.Add(m.value).Add(m.shown).Add(m.unit).Add(m.low).Add(m.high);
    p.Add(std::string(VerdictName(m.verdict))).Add(m.reply);
    return p;
  }

  // During a run the count of checks and the overall verdict follow each
  // change (an attempt's verdict is set once, so Fail over Pass over none
  // folds in as a recount gives); a whole run pushed at once is recounted.
  static bool Changed(const Result& r) { return std::atoi(PQcmdTuples(r.get())) > 0; }
  void CountCheck(const std::string& run_id) {
    Params p;
    p.Add(run_id);
    Exec("UPDATE runs SET checks = checks + 1 WHERE id = $1 AND ended = ''", p);
  }
  void FoldVerdict(const std::string& run_id, int attempt_seq) {
    Params p;
    p.Add(run_id).Add(attempt_seq);
    Exec(
        "UPDATE runs SET verdict = CASE WHEN runs.verdict = 'fail' OR a.verdict = 'fail' THEN 'fail' "
        "WHEN runs.verdict = 'pass' OR a.verdict = 'pass' THEN 'pass' ELSE '' END "
        "FROM attempts a WHERE a.run_id = $1 AND a.seq = $2 AND runs.id = $1 AND runs.ended = ''",
        p);
  }
  // The run's count of checks and its overall verdict, from its attempts.
  void Summarise(const std::string& run_id) {
    Params p;
    p.Add(run_id);
    Exec(
        "UPDATE runs SET checks = s.checks, verdict = s.verdict FROM ("
        "SELECT count(*) AS checks, CASE WHEN count(*) FILTER (WHERE verdict = 'fail') > 0 THEN 'fail' "
        "WHEN count(*) FILTER (WHERE verdict = 'pass') > 0 THEN 'pass' ELSE '' END AS verdict "
        "FROM attempts WHERE run_id = $1) s WHERE id = $1 AND ended = ''",
        p);
  }

  [[noreturn]] void Fail(const std::string& what, const std::string& message) const {
    if (silent_) throw ServerUnreachable(shown_ + ": the results server stopped answering");
    if (PQstatus(conn_) == CONNECTION_BAD)
      throw ServerUnreachable(shown_ + ": the connection to the server was lost (" + Reason(message) + ")");
    throw StoreError(shown_ + ": " + what + " (" + Reason(message) + ")");
  }

  // A statement's name on this connection, prepared on first use.
  const std::string& Prepare(const std::string& sql) {
    auto found = prepared_.find(sql);
    if (found != prepared_.end()) return found->second;
    std::string name = "k9_" + std::to_string(prepared_.size() + 1);
    if (silent_ || !PQsendPrepare(conn_, name.c_str(), sql.c_str(), 0, nullptr))
      Fail("cannot prepare a statement", PQerrorMessage(conn_));
    Result r = Await(true);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK) Fail("cannot prepare a statement", PQresultErrorMessage(r.get()));
    return prepared_.emplace(sql, std::move(name)).first->second;
  }

  // A reader (k9xx-results) waits for a long answer; a writer does not,
  // nor a read that a station makes (`bounded`).
  Result Exec(const std::string& sql, const Params& p, bool bounded = false) {
    const std::string& name = Prepare(sql);
    std::vector<const char*> values = p.Pointers();
    const bool reading = sql.rfind("SELECT", 0) == 0;
    if (silent_ || !PQsendQueryPrepared(conn_, name.c_str(), p.Count(), values.data(), nullptr, nullptr, 0))
      Fail(reading ? "cannot be read" : "cannot be written", PQerrorMessage(conn_));
    Result r = Await(bounded || !reading);
    ExecStatusType status = PQresultStatus(r.get());
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
      Fail(reading ? "cannot be read" : "cannot be written", PQresultErrorMessage(r.get()));
    return r;
  }

  // A fixed statement of this program's own (no values in it), or several.
  Result Send(const std::string& sql, const std::string& what) {
    if (silent_ || !PQsendQuery(conn_, sql.c_str())) Fail(what, PQerrorMessage(conn_));
    return Await(true);
  }
  void Simple(const std::string& sql, const std::string& what) {
    Result r = Send(sql, what);
    if (PQresultStatus(r.get()) != PGRES_COMMAND_OK && PQresultStatus(r.get()) != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
      last_state_ = state ? state : "";
      Fail(what, PQresultErrorMessage(r.get()));
    }
  }
  Result Query(const std::string& sql, const std::string& what) {
    Result r = Send(sql, what);
    if (PQresultStatus(r.get()) != PGRES_TUPLES_OK) Fail(what, PQresultErrorMessage(r.get()));
    return r;
  }

  // The answer to what was sent: its last result, or its first failure.
  // `bounded`: at most kAnswerMilliseconds, after which the server counts as
  // away for good on this connection.
  Result Await(bool bounded) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerMilliseconds);
    Result answer(nullptr);
    for (;;) {
      while (PQisBusy(conn_)) {
        pollfd socket{PQsocket(conn_), POLLIN, 0};
        int timeout = -1;
        if (bounded) {
          const auto left =
              std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
          timeout = static_cast<int>(std::max<long long>(0, left.count()));
        }
        const int ready = poll(&socket, 1, timeout);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) {
          silent_ = true;
          throw ServerUnreachable(shown_ + ": the results server did not answer within " +
                                  std::to_string(kAnswerMilliseconds / 1000) + " s");
        }
        if (ready < 0 || !PQconsumeInput(conn_)) break;
      }
      PGresult* next = PQgetResult(conn_);
      if (!next) break;
      const bool kept_failure = answer.get() && PQresultStatus(answer.get()) != PGRES_COMMAND_OK &&
                                PQresultStatus(answer.get()) != PGRES_TUPLES_OK;
      if (kept_failure)
        PQclear(next);
      else
        answer = Result(next);
    }
    if (!answer.get()) Fail("cannot be reached", PQerrorMessage(conn_));
    return answer;
  }

  template <typename Body>
  void Transaction(Body body, const char* begin = "BEGIN", const char* what = "cannot be written") {
    // Within a transaction already (Whole), the body is part of it.
    if (in_transaction_) return body();
    Simple(begin, what);
    in_transaction_ = true;
    try {
      body();
      in_transaction_ = false;
      Simple("COMMIT", what);
    } catch (...) {
      in_transaction_ = false;
      if (!silent_ && PQsendQuery(conn_, "ROLLBACK")) {
        try {
          Await(true);
        } catch (const StoreError&) {
        }
      }
      throw;
    }
  }

  void Open(const std::string& uri, bool read_only) {
    char* problem = nullptr;
    PQconninfoOption* parsed = PQconninfoParse(uri.c_str(), &problem);
    if (!parsed) {
      std::string why = problem ? Reason(problem) : "out of memory";
      PQfreemem(problem);
      // libpq quotes the URI, password and all.
      for (std::size_t at; (at = why.find(uri)) != std::string::npos;) why.replace(at, uri.size(), shown_);
      throw StoreError(shown_ + ": not a valid connection URI (" + why + ")");
    }
    PQconninfoFree(parsed);
    // Defaults that the URI may override, save the encoding, which is ours:
    // a station never waits long for a server that does not answer.
    const char* keys[] = {"connect_timeout", "tcp_user_timeout", "fallback_application_name",
                          "dbname",          "client_encoding",  nullptr};
    const char* values[] = {"5", "5000", "k9xx-checkout", uri.c_str(), "UTF8", nullptr};
    conn_ = PQconnectdbParams(keys, values, 1);
    if (!conn_) throw StoreError(shown_ + ": cannot connect (out of memory)");
    if (PQstatus(conn_) != CONNECTION_OK) {
      const std::string message = PQerrorMessage(conn_);
      if (PQconnectionNeedsPassword(conn_))
        throw StoreError(shown_ + ": the server asks for a password and none was given (" + Reason(message) + ")");
      // A server starting, stopping or full is away for now, not refusing.
      const bool busy = message.find("the database system is") != std::string::npos ||
                        message.find("too many clients") != std::string::npos;
      if (message.find("FATAL:") != std::string::npos && !busy)
        throw StoreError(shown_ + ": the server refused the login (" + Reason(message) + ")");
      if (busy)
        throw ServerUnreachable(shown_ + ": the results server cannot take the station now (" + Reason(message) + ")");
      // Only what the network or a stopped server does counts as away; a
      // setting that libpq refuses (sslmode=sometimes) is the URI's fault,
      // and so is a requirement that the server cannot meet (TLS that it
      // does not offer, a certificate that does not verify), though libpq
      // words it as a failed connection.
      static const char* const kRequirements[] = {"SSL",
                                                  "certificate",
                                                  "GSSAPI",
                                                  "channel binding",
                                                  "authentication",
                                                  "password",
                                                  "for connection option",
                                                  "target_session_attrs"};
      bool unmet = false;
      for (const char* word : kRequirements) unmet = unmet || message.find(word) != std::string::npos;
      if (unmet) throw StoreError(shown_ + ": its settings cannot be used (" + Reason(message) + ")");
      if (message.rfind("connection to server", 0) == 0 || message.find("could not translate host name") == 0 ||
          message.find("timeout expired") != std::string::npos)
        throw ServerUnreachable(shown_ + ": cannot reach the results server (" + Reason(message) + ")");
      throw StoreError(shown_ + ": not a usable connection URI (" + Reason(message) + ")");
    }
    // The server's notices ("already exists, skipping") are not the operator's business.
    PQsetNoticeProcessor(
        conn_, [](void*, const char*) {}, nullptr);
    // Numbers as this program writes and reads them.
    Simple("SET extra_float_digits = 3", "cannot be opened");

    int version = Version();
    if (version > kSchemaVersion)
      throw StoreError(shown_ + ": a results database of a newer program (schema version " + std::to_string(version) +
                       "; this program knows up to " + std::to_string(kSchemaVersion) + ")");
    if (version == kSchemaVersion) return;
    if (read_only) {
      if (version == 0) throw StoreError(shown_ + ": holds no results yet");
      throw StoreError(shown_ + ": holds an older schema (version " + std::to_string(version) +
                       ") that this program reads only once it is brought up to version " +
                       std::to_string(kSchemaVersion) + " (docs/results.md)");
    }
    try {
      last_state_.clear();
      Migrate();
    } catch (const StoreError& e) {
      if (last_state_ != "42501") throw;  // insufficient privilege
      throw StoreError(shown_ + ": holds " +
                       (version == 0 ? std::string("no results schema yet")
                                     : "the older schema version " + std::to_string(version)) +
                       ", and the role " + PQuser(conn_) + " may not change it to version " +
                       std::to_string(kSchemaVersion) +
                       "; the database's owner brings it up (k9xx-results --results URI migrate, docs/results.md)");
    }
  }

  // The schema's version; 0 for an empty database. A database with tables
  // of its own but none of ours is not a results database.
  int Version() {
    Result ours = Query(
        "SELECT to_regclass('results_schema') IS NOT NULL, "
        "(SELECT count(*) FROM pg_catalog.pg_tables WHERE schemaname = current_schema())",
        "cannot be read");
    if (std::string(ours.Text(0, 0)) == "t") {
      Result v = Query("SELECT max(version) FROM results_schema", "cannot be read");
      return v.Int(0, 0);
    }
    if (ours.Int(0, 1) != 0) throw StoreError(shown_ + ": a database of another program, not a results database");
    return 0;
  }

  void Migrate() {
    Transaction([&] {
      Simple("SELECT pg_advisory_xact_lock(" + std::to_string(kMigrationLock) + ")", "cannot be locked for its schema");
      Simple(std::string(kPostgresVersionTable), "cannot keep its schema version");
      int version = Query("SELECT max(version) FROM results_schema", "cannot be read").Int(0, 0);
      for (; version < kSchemaVersion; ++version) {
        Simple(std::string(kPostgresSchemaSteps[static_cast<std::size_t>(version)]),
               "cannot be brought to schema version " + std::to_string(version + 1));
      }
      Simple("UPDATE results_schema SET version = " + std::to_string(kSchemaVersion), "cannot keep its schema version");
    });
  }

  std::string shown_;
  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> prepared_;
  std::string last_state_;
  // The server stopped answering: nothing more is sent on this connection.
  bool silent_ = false;
  bool in_transaction_ = false;
};

}  // namespace

bool IsPostgresUri(const std::string& location) {
  return location.rfind("postgresql://", 0) == 0 || location.rfind("postgres://", 0) == 0;
}

std::string ShownUri(const std::string& uri) {
  // postgresql://user:secret@host/db?password=secret
  static const std::regex in_user_info(R"(^(postgres(?:ql)?://[^:@/?]*):[^@/?]*@)");
  static const std::regex in_query(R"(([?&]password=)[^&]*)");
  std::string shown = std::regex_replace(uri, in_user_info, "$1:***@", std::regex_constants::format_first_only);
  return std::regex_replace(shown, in_query, "$1***");
}

std::unique_ptr<ServerStore> OpenPostgresStore(const std::string& uri, bool read_only) {
  return std::make_unique<PostgresStore>(uri, read_only);
}

}  // namespace results
