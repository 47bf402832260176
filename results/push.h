#pragma once
// Sending what a station kept while its results server was away: the runs
// of its own SQLite file and its spool files, to the server, so that every
// run ends up there once.
#include <string>
#include <vector>

#include "results/postgres_store.h"

namespace results {

struct PushResult {
  // Runs sent (new or completed on the server), and runs the server held whole already.
  int sent = 0;
  int already = 0;
  // Spool files brought in.
  int spools = 0;
  // What could not be sent, one text each; the rest went on.
  std::vector<std::string> problems;
};

// Sends every run of the SQLite file at `local_path` (none when it is
// missing) that the server does not hold whole, and brings in the spool
// files of that file (PATH.<run>.spool.jsonl) and of the temporary folder
// (k9xx-results.<run>.spool.jsonl). A spool whose run the server then holds
// to its end is renamed to ....pushed, so that it is not sent again. Runs
// are keyed by their id: pushing twice, or from two places at once, adds
// nothing twice. Throws StoreError when the local file cannot be read.
PushResult PushRuns(const std::string& local_path, ServerStore& server);

// The spool files that PushRuns brings in, for `local_path`.
std::vector<std::string> SpoolFiles(const std::string& local_path);

}  // namespace results
