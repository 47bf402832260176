#pragma once
// A service centre's results database on a PostgreSQL server, shared by
// many stations: the same records as the station's SQLite file, written
// with prepared statements only, each call its own transaction.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "results/store.h"

namespace results {

// A store on a server, which can tell what it already holds of runs kept
// elsewhere and take a whole run at once.
class ServerStore : public Store {
 public:
  // The runs of `ids` that the server holds, without their attempts, by id.
  virtual std::map<std::string, Run> Heads(const std::vector<std::string>& ids) = 0;
  // A whole run (with its attempts and measurements) in one transaction;
  // what the server holds already stays as it is, an end not yet there is
  // added.
  virtual void PutRun(const Run& run) = 0;
};

// The server could not be reached (as opposed to one that answered and
// refused): a station goes on without it.
class ServerUnreachable : public StoreError {
 public:
  using StoreError::StoreError;
};

// True for a libpq connection URI (postgresql:// or postgres://).
bool IsPostgresUri(const std::string& location);

// The URI as it may be shown: a password in it replaced by "***".
std::string ShownUri(const std::string& uri);

// Connects to the server at `uri` and checks its schema: brings an older one
// up to this program's where the role may (the database's owner), and
// refuses a newer one. Throws StoreError naming the URI (without its
// password) and saying what is wrong: not a URI, the server out of reach,
// the login refused, not a results database, a schema too old or too new.
// A connection waits at most a few seconds for a server that does not
// answer, unless the URI sets connect_timeout.
std::unique_ptr<ServerStore> OpenPostgresStore(const std::string& uri, bool read_only);

}  // namespace results
