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
);
CREATE INDEX annotations_by_run ON annotations (run_id, at);
CREATE UNIQUE INDEX one_approval_a_run ON annotations (run_id) WHERE kind = 'approval';
CREATE FUNCTION annotations_are_kept() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN RAISE EXCEPTION 'an annotation is never changed or deleted: add another'; END $f$;
CREATE TRIGGER annotations_are_kept BEFORE UPDATE OR DELETE ON annotations
  FOR EACH ROW EXECUTE FUNCTION annotations_are_kept();
-- Only who keeps the certificate numbers approves.
CREATE FUNCTION approvals_are_the_centres() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  IF NEW.kind = 'approval' AND NOT has_table_privilege('certificate_numbers', 'UPDATE') THEN
    RAISE EXCEPTION 'only the centre approves a run';
  END IF;
  RETURN NEW;
END $f$;
CREATE TRIGGER approvals_are_the_centres BEFORE INSERT ON annotations
  FOR EACH ROW EXECUTE FUNCTION approvals_are_the_centres();
CREATE TABLE certificate_numbers (
  year TEXT PRIMARY KEY,
  last INTEGER NOT NULL
);
DO $$ BEGIN
  IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'k9xx_station') THEN
    -- A station adds its operators' verdicts and remarks; approvals are the
    -- centre's (the sequence of certificate numbers is not the stations').
    GRANT SELECT, INSERT ON annotations TO k9xx_station;
  END IF;
END $$;
)sql",
    // Append-only records and the stations' names. The triggers hold for
    // every role: a run or a check is ended once and then kept, what
    // identifies it never changes, a verdict is written once, nothing is
    // removed. Row-level security lets a login other than the owner add
    // and end runs only under a station name that the owner has given it
    // in station_logins.
    R"sql(
CREATE TABLE station_logins (
  login   TEXT NOT NULL,
  station TEXT NOT NULL,
  PRIMARY KEY (login, station)
);

CREATE FUNCTION k9xx_append_only() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  IF TG_OP = 'DELETE' THEN
    RAISE EXCEPTION 'records are append-only: nothing is removed';
  END IF;
  IF TG_TABLE_NAME = 'runs' THEN
    IF OLD.ended <> '' OR (NEW.id, NEW.started, NEW.program_version, NEW.build, NEW.bus, NEW.simulated,
        NEW.sim_faults, NEW.station, NEW.operator, NEW.identity, NEW.model, NEW.firmware, NEW.serial, NEW.customer,
        NEW.temperature, NEW.humidity, NEW.centre) IS DISTINCT FROM (OLD.id, OLD.started, OLD.program_version,
        OLD.build, OLD.bus, OLD.simulated, OLD.sim_faults, OLD.station, OLD.operator, OLD.identity, OLD.model,
        OLD.firmware, OLD.serial, OLD.customer, OLD.temperature, OLD.humidity, OLD.centre) THEN
      RAISE EXCEPTION 'records are append-only: a run that has ended, and what identifies a run, are kept as they are';
    END IF;
  ELSIF TG_TABLE_NAME = 'attempts' THEN
    IF OLD.ended <> '' OR (OLD.verdict <> '' AND NEW.verdict IS DISTINCT FROM OLD.verdict)
        OR (NEW.run_id, NEW.seq, NEW.procedure, NEW.label, NEW.attempt, NEW.started, NEW.standards)
           IS DISTINCT FROM (OLD.run_id, OLD.seq, OLD.procedure, OLD.label, OLD.attempt, OLD.started, OLD.standards) THEN
      RAISE EXCEPTION 'records are append-only: a check that has ended, and a verdict, are kept as they are';
    END IF;
  ELSE
    RAISE EXCEPTION 'records are append-only: % are kept as they are', TG_TABLE_NAME;
  END IF;
  RETURN NEW;
END $f$;
CREATE TRIGGER runs_append_only BEFORE UPDATE OR DELETE ON runs
  FOR EACH ROW EXECUTE FUNCTION k9xx_append_only();
CREATE TRIGGER attempts_append_only BEFORE UPDATE OR DELETE ON attempts
  FOR EACH ROW EXECUTE FUNCTION k9xx_append_only();
CREATE TRIGGER measurements_append_only BEFORE UPDATE OR DELETE ON measurements
  FOR EACH ROW EXECUTE FUNCTION k9xx_append_only();
CREATE TRIGGER run_standards_append_only BEFORE UPDATE OR DELETE ON run_standards
  FOR EACH ROW EXECUTE FUNCTION k9xx_append_only();

CREATE FUNCTION k9xx_open_parent() RETURNS trigger LANGUAGE plpgsql AS $f$
BEGIN
  IF TG_TABLE_NAME = 'attempts' THEN
    IF EXISTS (SELECT FROM runs WHERE id = NEW.run_id AND ended <> '')
        AND NOT EXISTS (SELECT FROM attempts WHERE run_id = NEW.run_id AND seq = NEW.seq) THEN
      RAISE EXCEPTION 'records are append-only: a run that has ended takes no more checks';
    END IF;
  ELSIF EXISTS (SELECT FROM attempts WHERE run_id = NEW.run_id AND seq = NEW.attempt_seq AND ended <> '')
      AND NOT EXISTS (SELECT FROM measurements WHERE run_id = NEW.run_id AND attempt_seq = NEW.attempt_seq
                      AND seq = NEW.seq) THEN
    RAISE EXCEPTION 'records are append-only: a check that has ended takes no more measurements';
  END IF;
  RETURN NEW;
END $f$;
CREATE TRIGGER attempts_of_open_runs BEFORE INSERT ON attempts
  FOR EACH ROW EXECUTE FUNCTION k9xx_open_parent();
CREATE TRIGGER measurements_of_open_attempts BEFORE INSERT ON measurements
  FOR EACH ROW EXECUTE FUNCTION k9xx_open_parent();

-- The owner (who makes the tables) is not held by these; every other login is.
CREATE FUNCTION k9xx_station_of_login(name TEXT) RETURNS BOOLEAN LANGUAGE sql STABLE AS $f$
  SELECT EXISTS (SELECT FROM station_logins WHERE login = current_user AND station = name)
$f$;
ALTER TABLE runs ENABLE ROW LEVEL SECURITY;
CREATE POLICY runs_read ON runs FOR SELECT USING (true);
CREATE POLICY runs_add ON runs FOR INSERT WITH CHECK (k9xx_station_of_login(station));
CREATE POLICY runs_end ON runs FOR UPDATE USING (k9xx_station_of_login(station) AND ended = '')
  WITH CHECK (k9xx_station_of_login(station));
ALTER TABLE attempts ENABLE ROW LEVEL SECURITY;
CREATE POLICY attempts_read ON attempts FOR SELECT USING (true);
CREATE POLICY attempts_add ON attempts FOR INSERT
  WITH CHECK (EXISTS (SELECT FROM runs r WHERE r.id = run_id AND k9xx_station_of_login(r.station)));
CREATE POLICY attempts_end ON attempts FOR UPDATE
  USING (ended = '' AND EXISTS (SELECT FROM runs r WHERE r.id = run_id AND k9xx_station_of_login(r.station)))
  WITH CHECK (EXISTS (SELECT FROM runs r WHERE r.id = run_id AND k9xx_station_of_login(r.station)));
ALTER TABLE measurements ENABLE ROW LEVEL SECURITY;
CREATE POLICY measurements_read ON measurements FOR SELECT USING (true);
CREATE POLICY measurements_add ON measurements FOR INSERT
  WITH CHECK (EXISTS (SELECT FROM runs r WHERE r.id = run_id AND k9xx_station_of_login(r.station)));
ALTER TABLE run_standards ENABLE ROW LEVEL SECURITY;
CREATE POLICY run_standards_read ON run_standards FOR SELECT USING (true);
CREATE POLICY run_standards_add ON run_standards FOR INSERT
  WITH CHECK (EXISTS (SELECT FROM runs r WHERE r.id = run_id AND k9xx_station_of_login(r.station)));
DO $$ BEGIN
  IF EXISTS (SELECT FROM pg_roles WHERE rolname = 'k9xx_station') THEN
    GRANT SELECT ON station_logins TO k9xx_station;
  END IF;
END $$;
)sql",
    R"sql(
CREATE INDEX runs_by_unit ON runs (lower(serial), started);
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
