/*
 * Compares what a run writes with what it reads, before the trace or the store is opened: the
 * trace first, against each input and the database, then the database against each input. The
 * first match becomes the message, and an empty path is skipped, since it names no file.
 */
#include "app/output_clash.h"

#include <utility>
#include <vector>

#include "app/recording.h"
#include "platform/same_file.h"
#include "results/postgres_store.h"

namespace app {

namespace {

// The file of the run's record, where it keeps one in a file.
std::string DatabaseFile(const Options& options) {
  // A server's URI is no path to compare, so it becomes empty, as for a run without a store; the
  // checks below then pass over the database.
  const std::string location = RecordStore(options);
  return results::IsPostgresUri(location) ? "" : location;
}

}  // namespace

std::optional<std::string> OutputClash(const Options& options) {
  const std::string database = DatabaseFile(options);
  const std::vector<std::pair<const char*, const std::string*>> inputs = {
      {"--script", &options.script}, {"--gpib-conf", &options.gpib_conf}, {"--gpib-lib", &options.gpib_lib}};
  if (!options.trace.empty()) {
    for (const auto& [option, input] : inputs) {
      if (!input->empty() && platform::SameFile(options.trace, *input))
        return "the trace file " + options.trace + " is the file of " + option + " " + *input;
    }
    if (!database.empty() && platform::SameFile(options.trace, database))
      return "the trace file " + options.trace + " is the results database " + database;
  }
  if (!database.empty()) {
    for (const auto& [option, input] : inputs) {
      if (!input->empty() && platform::SameFile(database, *input))
        return "the results database " + database + " is the file of " + option + " " + *input;
    }
  }
  return std::nullopt;
}

}  // namespace app
