#include <pwd.h>
#include <unistd.h>
#include <cstdlib>

#include "results/postgres_store.h"
#include "results/sqlite_store.h"
#include "results/store.h"

namespace results {

std::unique_ptr<Store> OpenStore(const std::string& location, bool read_only) {
  if (IsPostgresUri(location)) return OpenPostgresStore(location, read_only);
  return OpenSqliteStore(location, read_only);
}

std::string DefaultStorePath() {
  const char* data = std::getenv("XDG_DATA_HOME");
  std::string base;
  if (data && data[0] == '/') {
    base = data;
  } else {
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
      const passwd* user = getpwuid(getuid());
      home = user ? user->pw_dir : "/";
    }
    base = std::string(home) + "/.local/share";
  }
  return base + "/k9xx-checkout/results.db";
}

}  // namespace results
