// Makes a results database of many runs for the benchmarks of k9xx-results:
// each run a station's checkout of three checks with their readings, the
// runs spread over a year of stations, serials and models.
// usage: bench_results_generate FILE RUNS
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "results/store.h"

// Fills a results database with made-up runs, writing rows through prepared SQLite statements
// inside one transaction. Each value follows from the run's number, so the same count gives the
// same rows. A run's row goes in first, then each of its three checks with four readings, each
// check closed after its readings and the run closed last. Exit status 2 means wrong usage, 1 that
// the database did not open or the final commit or checkpoint failed.
int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FILE RUNS\n", argv[0]);
    return 2;
  }
  const std::string path = argv[1];
  // Text that is not a number gives 0, and the loop then adds no runs.
  const long runs = std::atol(argv[2]);
  results::OpenStore(path);  // the schema, as the programs make it
  sqlite3* db = nullptr;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  sqlite3_exec(db, "PRAGMA journal_mode = WAL; PRAGMA synchronous = OFF; BEGIN", nullptr, nullptr, nullptr);
  // Written as a checkout writes them, since ended records take no more:
  // the run and each check open, their values, then their ends.
  sqlite3_stmt *run = nullptr, *attempt = nullptr, *measurement = nullptr, *attempt_end = nullptr, *run_end = nullptr;
  sqlite3_prepare_v2(db, "UPDATE attempts SET ended = started, ending = 'finished' WHERE run_id = ?1 AND seq = ?2", -1,
                     &attempt_end, nullptr);
  sqlite3_prepare_v2(db, "UPDATE runs SET ended = started, exit_status = 0, end_reason = 'quit' WHERE id = ?1", -1,
                     &run_end, nullptr);
  // The empty end time and exit status -1 mark the run as open until run_end overwrites them.
  sqlite3_prepare_v2(db,
                     "INSERT INTO runs (id, started, ended, exit_status, end_reason, program_version, build, bus, "
                     "simulated, sim_faults, station, operator, identity, model, firmware, serial, checks, verdict) "
                     "VALUES (?1, ?2, '', -1, '', 'k9xx-checkout 1.0.0', 'bench', 'sim', 1, '', ?3, ?4, ?5, ?6, "
                     "'v2.1', ?7, 3, ?8)",
                     -1, &run, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO attempts (run_id, seq, procedure, label, attempt, started, ended, ending, standards, "
                     "verdict) VALUES (?1, ?2, ?3, ?3, 1, ?4, '', '', 'AC 740', ?5)",
                     -1, &attempt, nullptr);
  // ?6 fills both the shown text and the reply. The NULL high leaves the reading with a lower
  // limit alone.
  sqlite3_prepare_v2(db,
                     "INSERT INTO measurements (run_id, attempt_seq, seq, name, channel, setting, value, shown, unit, "
                     "low, high, verdict, reply) VALUES (?1, ?2, ?3, 'reading', ?4, '', ?5, ?6, '%', 94, NULL, ?7, ?6)",
                     -1, &measurement, nullptr);
  const char* models[] = {"K931", "K931B", "K933S", "K935", "K935B", "K937S", "K962"};
  const char* procedures[] = {"calibrator", "ccd-linearity", "bandwidth"};
  char id[64], started[64], text[64];
  for (long i = 0; i < runs; ++i) {
    // The last group is i itself, which keeps ids distinct, while the multiplied first group
    // scatters them out of insertion order: run 1 gets 9e3779b1-0000-4000-8000-000000000001.
    std::snprintf(id, sizeof id, "%08lx-0000-4000-8000-%012lx", i * 2654435761ul % 0xffffffff, i);
    // Days stop at 28, so the date exists in every month. Run 100 starts at 2026-05-17T01:40.
    std::snprintf(started, sizeof started, "2026-%02ld-%02ldT%02ld:%02ld:00.000Z", 1 + i % 12, 1 + i % 28, i / 60 % 24,
                  i % 60);
    const bool failed = i % 17 == 0;
    const std::string station = "bench-" + std::to_string(i % 9), serial = "B" + std::to_string(100000 + i % 5000);
    const std::string model = models[i % 7];
    const std::string identity = "DSO/" + model + ",CF:91.1CT,FV:v2.1";
    // SQLITE_TRANSIENT makes SQLite copy the text, since these buffers and strings change with
    // each run.
    sqlite3_bind_text(run, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 2, started, -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 3, station.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 4, "operator", -1, SQLITE_STATIC);
    sqlite3_bind_text(run, 5, identity.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 6, model.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 7, serial.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(run, 8, failed ? "fail" : "pass", -1, SQLITE_STATIC);
    sqlite3_step(run);
    // A stepped statement must be reset before it can take new bindings.
    sqlite3_reset(run);
    for (int a = 1; a <= 3; ++a) {
      sqlite3_bind_text(attempt, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(attempt, 2, a);
      sqlite3_bind_text(attempt, 3, procedures[a - 1], -1, SQLITE_STATIC);
      sqlite3_bind_text(attempt, 4, started, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(attempt, 5, failed && a == 2 ? "fail" : "pass", -1, SQLITE_STATIC);
      sqlite3_step(attempt);
      sqlite3_reset(attempt);
      for (int m = 1; m <= 4; ++m) {
        // Readings lie from 95.0 to 99.9, or 93.0 to 97.9 in the second check of a failed run. Run
        // 0 gives 93.7, 93.8, 93.9 and 94.0 there: three fail, and the last passes because the
        // limit itself is allowed.
        const double value = 95 + (i * 7 + a * 3 + m) % 50 / 10.0 - (failed && a == 2 ? 2 : 0);
        std::snprintf(text, sizeof text, "%.1f", value);
        sqlite3_bind_text(measurement, 1, id, -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(measurement, 2, a);
        sqlite3_bind_int(measurement, 3, m);
        // Readings 1 and 2 belong to channel 1, 3 and 4 to channel 2.
        sqlite3_bind_int(measurement, 4, 1 + (m - 1) / 2);
        sqlite3_bind_double(measurement, 5, value);
        sqlite3_bind_text(measurement, 6, text, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(measurement, 7, value < 94 ? "fail" : "pass", -1, SQLITE_STATIC);
        sqlite3_step(measurement);
        sqlite3_reset(measurement);
      }
      sqlite3_bind_text(attempt_end, 1, id, -1, SQLITE_TRANSIENT);
      sqlite3_bind_int(attempt_end, 2, a);
      sqlite3_step(attempt_end);
      sqlite3_reset(attempt_end);
    }
    sqlite3_bind_text(run_end, 1, id, -1, SQLITE_TRANSIENT);
    sqlite3_step(run_end);
    sqlite3_reset(run_end);
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  sqlite3_finalize(run);
  sqlite3_finalize(attempt);
  sqlite3_finalize(measurement);
  sqlite3_finalize(attempt_end);
  sqlite3_finalize(run_end);
  // The checkpoint cannot run inside the transaction, so it follows COMMIT; it moves the log into
  // the database file and empties the log.
  const int rc = sqlite3_exec(db, "COMMIT; PRAGMA wal_checkpoint(TRUNCATE)", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return rc == SQLITE_OK ? 0 : 1;
}
