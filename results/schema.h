#pragma once
// The tables of the results database, version by version. A store keeps
// the version it holds (SQLite: PRAGMA user_version) and runs the steps
// after it, in order, when it opens; a store newer than this program is
// refused. Step N brings version N-1 to N; version 0 is an empty file.
#include <array>
#include <string_view>

namespace results {

inline constexpr int kSchemaVersion = 2;

// Times are ISO 8601 texts in UTC with milliseconds, so that they sort as
// text; verdict and ending texts are the names of record.h. Values are
// REAL, NULL where none was read; a channel of 0 is no channel.
inline constexpr std::array<std::string_view, kSchemaVersion> kSchemaSteps = {
    R"sql(
CREATE TABLE runs (
  id              TEXT PRIMARY KEY,
  started         TEXT NOT NULL,
  ended           TEXT NOT NULL DEFAULT '',
  exit_status     INTEGER NOT NULL DEFAULT -1,
  end_reason      TEXT NOT NULL DEFAULT '',
  program_version TEXT NOT NULL,
  build           TEXT NOT NULL,
  bus             TEXT NOT NULL,
  simulated       INTEGER NOT NULL,
  sim_faults      TEXT NOT NULL,
  station         TEXT NOT NULL,
  operator        TEXT NOT NULL,
  identity        TEXT NOT NULL,
  model           TEXT NOT NULL,
  firmware        TEXT NOT NULL,
  serial          TEXT NOT NULL,
  checks          INTEGER NOT NULL DEFAULT 0,
  verdict         TEXT NOT NULL DEFAULT ''
);
CREATE INDEX runs_by_start ON runs (started, id);
CREATE INDEX runs_by_serial ON runs (serial, started);
CREATE TABLE attempts (
  run_id      TEXT NOT NULL REFERENCES runs (id),
  seq         INTEGER NOT NULL,
  procedure   TEXT NOT NULL,
  label       TEXT NOT NULL,
  attempt     INTEGER NOT NULL,
  started     TEXT NOT NULL,
  ended       TEXT NOT NULL DEFAULT '',
  ending      TEXT NOT NULL DEFAULT '',
  standards   TEXT NOT NULL,
  verdict     TEXT NOT NULL DEFAULT '',
  PRIMARY KEY (run_id, seq)
) WITHOUT ROWID;
CREATE TABLE measurements (
  run_id      TEXT NOT NULL,
  attempt_seq INTEGER NOT NULL,
  seq         INTEGER NOT NULL,
  name        TEXT NOT NULL,
  channel     INTEGER NOT NULL,
  setting     TEXT NOT NULL,
  value       REAL,
  shown       TEXT NOT NULL,
  unit        TEXT NOT NULL,
  low         REAL,
  high        REAL,
  verdict     TEXT NOT NULL,
  reply       TEXT NOT NULL,
  PRIMARY KEY (run_id, attempt_seq, seq),
  FOREIGN KEY (run_id, attempt_seq) REFERENCES attempts (run_id, seq)
) WITHOUT ROWID;
)sql",
    // The unit's customer and the bench's conditions as the operator gave
    // them, the service centre, and the station's register of standards as
    // it stood at the run's start, so that a standard found out of
    // tolerance later finds every unit it checked.
    R"sql(
ALTER TABLE runs ADD COLUMN customer TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN temperature REAL;
ALTER TABLE runs ADD COLUMN humidity REAL;
ALTER TABLE runs ADD COLUMN centre TEXT NOT NULL DEFAULT '';
CREATE TABLE run_standards (
  run_id      TEXT NOT NULL REFERENCES runs (id),
  type        TEXT NOT NULL,
  serial      TEXT NOT NULL,
  calibrated  TEXT NOT NULL,
  due         TEXT NOT NULL,
  certificate TEXT NOT NULL,
  state       TEXT NOT NULL,
  PRIMARY KEY (run_id, type)
) WITHOUT ROWID;
CREATE INDEX run_standards_by_serial ON run_standards (serial);
)sql",
};

}  // namespace results
