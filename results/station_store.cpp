/*
 * Chooses where a checkout records. A location that is not a PostgreSQL URI is opened as an SQLite
 * file; otherwise the server is tried first, and the default local file takes over on
 * ServerUnreachable alone.
 */
#include "results/station_store.h"

#include <cstdlib>
#include <filesystem>

#include "results/postgres_store.h"
#include "results/sqlite_store.h"

namespace results {

StationStore OpenStationStore(const std::string& location) {
  StationStore place;
  if (!IsPostgresUri(location)) {
    place.store = OpenSqliteStore(location, false);
    place.local_path = location;
    return place;
  }
  place.local_path = DefaultStorePath();
  // Filled in before the connection is tried, so it stays set when the run falls back to the local
  // file.
  place.server = ShownUri(location);
  // The folder of the station's own file, where a spool goes should the
  // server go away during the run.
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(place.local_path).parent_path(), ec);
  try {
    place.store = OpenPostgresStore(location, false);
  } catch (const ServerUnreachable& e) {
    place.store = OpenSqliteStore(place.local_path, false);
    place.offline = std::string(e.what()) + "; this run was kept in " + place.local_path +
                    ": k9xx-results push sends it to the server";
  }
  return place;
}

std::string DefaultLocation() {
  const char* set = std::getenv("K9XX_RESULTS");
  // A variable that is set but empty counts as unset.
  return set && *set ? set : DefaultStorePath();
}

}  // namespace results
