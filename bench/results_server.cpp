// A service centre's results server (a PostgreSQL cluster of the bench's
// own, as the tests start it):
//  1. runs per second that 20 stations write at once, each on its own
//     connection and in the checkout's order of calls, every run shaped like
//     the record of a whole scripted checkout (bench/full_checkout.scn);
//  2. a unit's history (`k9xx-results history SERIAL`, and the same with
//     every run loaded as `show` does) on a database of 100,000 runs.
// The cluster keeps its commits durable (fsync on). Fails when the median
// history query takes 50 ms or more.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/checkout.h"
#include "app/options.h"
#include "app/run.h"
#include "gpiblib/settings.h"
#include "platform/console.h"
#include "process_time.h"
#include "results/postgres_store.h"
#include "results/recorder.h"
#include "results/sqlite_store.h"
#include "tests/pg_cluster.h"

namespace {

constexpr int kStations = 20;
constexpr int kRunsPerStation = 25;
constexpr int kRuns = 100000;
constexpr int kUnits = 10000;

// The record of one whole scripted checkout, as the template of every run.
results::Run RecordedCheckout() {
  char folder[] = "/tmp/k9bench-XXXXXX";
  if (!mkdtemp(folder)) return {};
  app::Options options;
  options.bus = "sim";
  options.script = std::string(K9_SOURCE_DIR) + "/bench/full_checkout.scn";
  options.results = std::string(folder) + "/template.db";
  options.serial = "B010101";
  gpiblib::ResetLibrary();
  platform::ResetScreen();
  std::ostringstream out, err;
  app::Run(options, "k9xx-checkout", app::Checkout, out, err);
  results::Run run;
  results::OpenSqliteStore(options.results, true)->ExportRuns({}, [&](const results::Run& r) { run = r; });
  std::filesystem::remove_all(folder);
  return run;
}

// A station writing runs as its checkout does: each call its own transaction.
void WriteRun(results::Store& store, results::Run run, const std::string& station) {
  run.id = results::NewRunId();
  run.station = station;
  results::Run head = run;
  head.attempts.clear();
  head.ended.clear();
  head.exit_status = -1;
  store.BeginRun(head);
  for (const results::Attempt& a : run.attempts) {
    store.BeginAttempt(run.id, a);
    for (const results::Measurement& m : a.measurements) store.AddMeasurement(run.id, a.seq, m);
    store.EndAttempt(run.id, a);
  }
  store.EndRun(run);
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}
double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[static_cast<std::size_t>(p * static_cast<double>(v.size() - 1))];
}

// Twenty stations writing whole records at once; false when one failed.
bool StationsAtOnce(const std::string& station_uri, const results::Run& checkout, std::size_t measurements) {
  std::vector<std::thread> stations;
  std::vector<std::vector<double>> per_run(kStations);
  std::atomic<int> failures{0};
  const double start = WallSeconds();
  for (int s = 0; s < kStations; ++s) {
    stations.emplace_back([&, s] {
      try {
        auto store = results::OpenPostgresStore(station_uri, false);
        for (int r = 0; r < kRunsPerStation; ++r) {
          const double t = WallSeconds();
          WriteRun(*store, checkout, "bench-" + std::to_string(s));
          per_run[s].push_back(WallSeconds() - t);
        }
      } catch (const results::StoreError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        ++failures;
      }
    });
  }
  for (std::thread& t : stations) t.join();
  const double elapsed = WallSeconds() - start;
  if (failures) return false;
  std::vector<double> all;
  for (const auto& v : per_run) all.insert(all.end(), v.begin(), v.end());
  const int runs = kStations * kRunsPerStation;
  std::printf(
      "   %d stations at once: %.0f runs/s (%d runs of %zu checks and %zu measurements in %.2f s, "
      "%.0f measurements/s); one run's writes: median %.1f ms, 99th percentile %.1f ms\n",
      kStations, runs / elapsed, runs, checkout.attempts.size(), measurements, elapsed,
      static_cast<double>(runs * measurements) / elapsed, Median(all) * 1e3, Percentile(all, 0.99) * 1e3);
  return true;
}

// A centre's database of 100,000 runs over 10,000 units and 20 stations,
// made on the server, every run with the template's attempts and
// measurements.
void FillCentre(PgCluster& pg, const results::Run& checkout, std::size_t measurements) {
  // CASCADE: the tables that name a run (its standards, its annotations) are emptied with it.
  pg.Admin("TRUNCATE runs, attempts, measurements CASCADE", "centre");
  const double fill = WallSeconds();
  pg.Admin(
      "INSERT INTO runs (id, started, ended, exit_status, end_reason, program_version, build, bus, simulated, "
      "sim_faults, station, operator, identity, model, firmware, serial, checks, verdict) "
      "SELECT md5(g::text), to_char(timestamp '2026-01-01' + g * interval '5 minutes', "
      "'YYYY-MM-DD\"T\"HH24:MI:SS.MS\"Z\"'), '', 0, 'quit', 'bench', 'bench', 'sim', 1, '', "
      "'bench-' || (g % 20), 'tech', 'DSO/K935B,CF:91.1CT,FV:v2.1', 'K935B', 'v2.1', "
      "'U' || (g % " +
          std::to_string(kUnits) +
          "), 12, CASE WHEN g % 7 = 0 THEN 'fail' ELSE 'pass' END "
          "FROM generate_series(1, " +
          std::to_string(kRuns) + ") g",
      "centre");
  pg.Admin(
      "INSERT INTO attempts (run_id, seq, procedure, label, attempt, started, ended, ending, standards, verdict) "
      "SELECT r.id, a, 'check-' || a, 'LABEL', 1, r.started, '', '', 'AC 740', 'pass' "
      "FROM runs r, generate_series(1, " +
          std::to_string(checkout.attempts.size()) + ") a",
      "centre");
  const int per_attempt = std::max<int>(1, static_cast<int>(measurements / checkout.attempts.size()));
  pg.Admin(
      "INSERT INTO measurements (run_id, attempt_seq, seq, name, channel, setting, value, shown, unit, low, high, "
      "verdict, reply) SELECT a.run_id, a.seq, m, 'reading', 1, '', 0.5, '0.5', 'V', 0.4, 0.6, 'pass', '0.5' "
      "FROM attempts a, generate_series(1, " +
          std::to_string(per_attempt) + ") m",
      "centre");
  // Ended after their measurements: the records are append-only, and a
  // check that has ended takes no more.
  pg.Admin("UPDATE attempts SET ended = started, ending = 'finished'", "centre");
  pg.Admin("VACUUM ANALYZE", "centre");
  std::printf("   %d runs made on the server in %.1f s (%s measurements)\n", kRuns, WallSeconds() - fill,
              pg.Value("SELECT count(*) FROM measurements", "centre").c_str());
}

// A unit's history, and each of its runs loaded; the median time of the list.
double UnitHistory(const std::string& station_uri) {
  auto reader = results::OpenPostgresStore(station_uri, true);
  std::vector<double> lists, shows;
  std::size_t found = 0;
  for (int q = 0; q < 200; ++q) {
    results::RunFilter unit;
    unit.unit = "U" + std::to_string((q * 7919) % kUnits);
    std::vector<std::string> ids;
    double t = WallSeconds();
    reader->ListRuns(unit, [&](const results::Run& r) { ids.push_back(r.id); });
    lists.push_back(WallSeconds() - t);
    t = WallSeconds();
    for (const std::string& id : ids) found += reader->LoadRun(id) ? 1 : 0;
    shows.push_back(WallSeconds() - t);
  }
  const double list_median = Median(lists);
  std::printf(
      "   a unit's history among %d runs (%zu runs each): list %.2f ms median, %.2f ms 95th percentile; "
      "every run loaded besides: %.1f ms median\n",
      kRuns, found / 200, list_median * 1e3, Percentile(lists, 0.95) * 1e3, Median(shows) * 1e3);
  return list_median;
}

}  // namespace

int main() {
  const results::Run checkout = RecordedCheckout();
  std::size_t measurements = 0;
  for (const results::Attempt& a : checkout.attempts) measurements += a.measurements.size();
  if (checkout.attempts.empty()) {
    std::fprintf(stderr, "the scripted checkout left no record\n");
    return 1;
  }
  // Commits go to the disk, as on the centre's server.
  PgCluster pg(true);
  pg.CreateCentre("centre", "station", "pw");
  pg.Admin("CREATE ROLE k9xx_station NOLOGIN; GRANT k9xx_station TO station");
  results::OpenPostgresStore(pg.Uri("centre"), false);
  // The login may add runs only under the station names the owner gave it.
  pg.Admin("INSERT INTO station_logins SELECT 'station', 'bench-' || n FROM generate_series(0, " +
               std::to_string(kStations - 1) + ") n",
           "centre");
  const std::string station_uri = pg.Uri("centre", "station", "pw");

  if (!StationsAtOnce(station_uri, checkout, measurements)) return 1;
  FillCentre(pg, checkout, measurements);
  const double list_median = UnitHistory(station_uri);
  std::printf("   a unit's history: list %.2f ms median (goal < 50 ms) %s\n", list_median * 1e3,
              list_median < 0.05 ? "met" : "MISSED");
  return list_median < 0.05 ? 0 : 1;
}
