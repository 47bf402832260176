#pragma once
// The tables of the results database, version by version. A store keeps
// the version it holds (SQLite: PRAGMA user_version) and runs the steps
// after it, in order, when it opens; a store newer than this program is
// refused. Step N brings version N-1 to N; version 0 is an empty file.
#include <array>
#include <string_view>

namespace results {

inline constexpr int kSchemaVersion = 5;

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
    // Entries beside a run (the operator's verdicts and remarks, approvals,
    // as-found links), which are only ever added, and the certificate
    // numbers that approvals take, one sequence a year.
    R"sql(
CREATE TABLE annotations (
  id          TEXT PRIMARY KEY,
  run_id      TEXT NOT NULL REFERENCES runs (id),
  attempt_seq INTEGER NOT NULL,
  kind        TEXT NOT NULL,
  value       TEXT NOT NULL,
  text        TEXT NOT NULL,
  author      TEXT NOT NULL,
  at          TEXT NOT NULL
) WITHOUT ROWID;
CREATE INDEX annotations_by_run ON annotations (run_id, at);
CREATE UNIQUE INDEX one_approval_a_run ON annotations (run_id) WHERE kind = 'approval';
CREATE TRIGGER annotations_are_kept BEFORE UPDATE ON annotations
BEGIN SELECT RAISE(ABORT, 'an annotation is never changed: add another'); END;
CREATE TRIGGER annotations_are_not_deleted BEFORE DELETE ON annotations
BEGIN SELECT RAISE(ABORT, 'an annotation is never deleted: add another'); END;
CREATE TABLE certificate_numbers (
  year TEXT PRIMARY KEY,
  last INTEGER NOT NULL
) WITHOUT ROWID;
)sql",
    // Records are append-only: a run or a check is added, ended once and
    // then kept as it is; what identifies it and what was measured never
    // changes, a verdict is written once, nothing is removed. A correction
    // is an annotation beside the original.
    R"sql(
CREATE TRIGGER runs_append_only BEFORE UPDATE ON runs
WHEN OLD.ended <> '' OR NEW.id IS NOT OLD.id OR NEW.started IS NOT OLD.started
  OR NEW.program_version IS NOT OLD.program_version OR NEW.build IS NOT OLD.build OR NEW.bus IS NOT OLD.bus
  OR NEW.simulated IS NOT OLD.simulated OR NEW.sim_faults IS NOT OLD.sim_faults OR NEW.station IS NOT OLD.station
  OR NEW.operator IS NOT OLD.operator OR NEW.identity IS NOT OLD.identity OR NEW.model IS NOT OLD.model
  OR NEW.firmware IS NOT OLD.firmware OR NEW.serial IS NOT OLD.serial OR NEW.customer IS NOT OLD.customer
  OR NEW.temperature IS NOT OLD.temperature OR NEW.humidity IS NOT OLD.humidity OR NEW.centre IS NOT OLD.centre
BEGIN SELECT RAISE(ABORT, 'records are append-only: a run that has ended, and what identifies a run, are kept as they are'); END;
CREATE TRIGGER attempts_append_only BEFORE UPDATE ON attempts
WHEN OLD.ended <> '' OR (OLD.verdict <> '' AND NEW.verdict IS NOT OLD.verdict) OR NEW.run_id IS NOT OLD.run_id
  OR NEW.seq IS NOT OLD.seq OR NEW.procedure IS NOT OLD.procedure OR NEW.label IS NOT OLD.label
  OR NEW.attempt IS NOT OLD.attempt OR NEW.started IS NOT OLD.started OR NEW.standards IS NOT OLD.standards
BEGIN SELECT RAISE(ABORT, 'records are append-only: a check that has ended, and a verdict, are kept as they are'); END;
CREATE TRIGGER attempts_of_open_runs BEFORE INSERT ON attempts
WHEN (SELECT ended FROM runs WHERE id = NEW.run_id) <> ''
  AND NOT EXISTS (SELECT 1 FROM attempts WHERE run_id = NEW.run_id AND seq = NEW.seq)
BEGIN SELECT RAISE(ABORT, 'records are append-only: a run that has ended takes no more checks'); END;
CREATE TRIGGER measurements_of_open_attempts BEFORE INSERT ON measurements
WHEN (SELECT ended FROM attempts WHERE run_id = NEW.run_id AND seq = NEW.attempt_seq) <> ''
  AND NOT EXISTS (SELECT 1 FROM measurements WHERE run_id = NEW.run_id AND attempt_seq = NEW.attempt_seq
                  AND seq = NEW.seq)
BEGIN SELECT RAISE(ABORT, 'records are append-only: a check that has ended takes no more measurements'); END;
CREATE TRIGGER measurements_kept BEFORE UPDATE ON measurements
BEGIN SELECT RAISE(ABORT, 'records are append-only: a measurement is kept as it is'); END;
CREATE TRIGGER run_standards_kept BEFORE UPDATE ON run_standards
BEGIN SELECT RAISE(ABORT, 'records are append-only: the standards of a run are kept as they are'); END;
CREATE TRIGGER runs_not_removed BEFORE DELETE ON runs
BEGIN SELECT RAISE(ABORT, 'records are append-only: nothing is removed'); END;
CREATE TRIGGER attempts_not_removed BEFORE DELETE ON attempts
BEGIN SELECT RAISE(ABORT, 'records are append-only: nothing is removed'); END;
CREATE TRIGGER measurements_not_removed BEFORE DELETE ON measurements
BEGIN SELECT RAISE(ABORT, 'records are append-only: nothing is removed'); END;
CREATE TRIGGER run_standards_not_removed BEFORE DELETE ON run_standards
BEGIN SELECT RAISE(ABORT, 'records are append-only: nothing is removed'); END;
)sql",
    // A unit's history matches its serial in any letter case: by this index.
    R"sql(
CREATE INDEX runs_by_unit ON runs (lower(serial), started);
)sql",
};

}  // namespace results
