#pragma once
// The tables of the results database on a PostgreSQL server: the same
// tables, columns, keys and versions as the station's SQLite file
// (schema.h), in the server's dialect. Values are DOUBLE PRECISION, so
// that a value read back is the value written. The version is kept in
// results_schema; step N brings version N-1 to N.
//
// The rights of the stations go with the tables: members of the group role
// k9xx_station, where the centre has made it, may read and add records and
// set the end of a run or an attempt, and nothing else (no DELETE, no
// change to a measured value).
#include <array>
#include <string_view>

#include "results/schema.h"

namespace results {

inline constexpr std::string_view kPostgresVersionTable = R"sql(
CREATE TABLE IF NOT EXISTS results_schema (version INTEGER NOT NULL);
INSERT INTO results_schema (version) SELECT 0 WHERE NOT EXISTS (SELECT FROM results_schema);
)sql";

inline constexpr std::array<std::string_view, kSchemaVersion> kPostgresSchemaSteps = {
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
);
CREATE TABLE measurements (
  run_id      TEXT NOT NULL,
  attempt_seq INTEGER NOT NULL,
  seq         INTEGER NOT NULL,
  name        TEXT NOT NULL,
  channel     INTEGER NOT NULL,
  setting     TEXT NOT NULL,
  value       DOUBLE PRECISION,
  shown       TEXT NOT NULL,
  unit        TEXT NOT NULL,
  low         DOUBLE PRECISION,
  high        DOUBLE PRECISION,
  verdict     TEXT NOT NULL,
  reply       TEXT NOT NULL,
  PRIMARY KEY (run_id, attempt_seq, seq),
  FOREIGN KEY (run_id, attempt_seq) REFERENCES attempts (run_id, seq)
);
DO $$ BEGIN
  IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'k9xx_station') THEN
    GRANT SELECT ON results_schema TO k9xx_station;
    GRANT SELECT, INSERT ON runs, attempts, measurements TO k9xx_station;
    GRANT UPDATE (ended, exit_status, end_reason, checks, verdict) ON runs TO k9xx_station;
    GRANT UPDATE (ended, ending, verdict) ON attempts TO k9xx_station;
  END IF;
END $$;
)sql",
    R"sql(
ALTER TABLE runs ADD COLUMN customer TEXT NOT NULL DEFAULT '';
ALTER TABLE runs ADD COLUMN temperature DOUBLE PRECISION;
ALTER TABLE runs ADD COLUMN humidity DOUBLE PRECISION;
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
);
CREATE INDEX run_standards_by_serial ON run_standards (serial);
DO $$ BEGIN
  IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'k9xx_station') THEN
    GRANT SELECT, INSERT ON run_standards TO k9xx_station;
  END IF;
END $$;
)sql",
};

// A new version of schema.h without its step here would leave the array's
// last entries empty, and a server "brought up" to it without its tables.
constexpr bool EveryStepWritten(const std::array<std::string_view, kSchemaVersion>& steps) {
  for (std::string_view step : steps)
    if (step.empty()) return false;
  return true;
}
static_assert(EveryStepWritten(kPostgresSchemaSteps), "each schema version needs its step for the server");

}  // namespace results
