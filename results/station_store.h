#pragma once
// The store that a checkout records into. A results server that cannot be
// reached must not stop the operator: the run goes into the station's own
// file instead, and `k9xx-results push` (or the next checkout) sends it on.
#include <memory>
#include <string>

#include "results/store.h"

namespace results {

struct StationStore {
  std::unique_ptr<Store> store;
  // The station's own file: the store itself, or the one beside a server,
  // where the record goes while the server is away and whose spools are
  // sent on to it.
  std::string local_path;
  // The server's URI when the record goes to a server; "" otherwise.
  std::string server;
  // Set when the server could not be reached: what to tell at the end.
  std::string offline;
};

// Opens `location` (a file, or a postgresql:// URI with the station's
// default file beside it) for a checkout's record. Throws StoreError when
// the place cannot be used: a bad file, a bad URI, a refused login, a
// schema too old or too new; only an unreachable server is gone round.
StationStore OpenStationStore(const std::string& location);

// The location of the record without --results: $K9XX_RESULTS when set,
// else the station's default file.
std::string DefaultLocation();

}  // namespace results
