#include "results/push.h"

#include <filesystem>

#include "results/record_json.h"
#include "results/spool.h"
#include "results/sqlite_store.h"

namespace results {

namespace {

// How many runs are asked about at once.
constexpr std::size_t kBatch = 500;

bool EndsWith(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The run id in a spool file's name (NAME.<id>.spool.jsonl, or <id>.spool.jsonl
// in the state folder).
std::string SpoolRunId(const std::string& path) {
  std::string name = std::filesystem::path(path).filename().string();
  name.erase(name.size() - std::string(".spool.jsonl").size());
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(dot + 1);
}

// Whether the server lacks something of the run that the station holds.
bool Behind(const Run& local, const std::map<std::string, Run>& heads) {
  auto found = heads.find(local.id);
  if (found == heads.end()) return true;
  const Run& there = found->second;
  // A run still open here may be going on (or was killed): its attempts
  // are sent again, which adds only what is missing.
  if (local.exit_status == -1) return true;
  // Heads carry no attempts, so the count of checks stands in for them beside the end time and
  // exit status.
  return there.exit_status != local.exit_status || there.ended != local.ended || there.checks != local.checks;
}

// Where a station's copy of a run says otherwise than the server's record
// of what has ended there (a file edited after the run went in), or nothing.
std::optional<std::string> Differs(const Run& local, const Run& server) {
  if (!server.ended.empty() && (local.ended != server.ended || local.exit_status != server.exit_status))
    return "its end";
  for (const Attempt& there : server.attempts) {
    if (there.ending == Ending::Open) continue;
    for (const Attempt& here : local.attempts) {
      if (here.seq != there.seq) continue;
      const std::string check = "check " + std::to_string(there.seq);
      if (here.ending != there.ending || here.verdict != there.verdict) return check + ", its end or verdict";
      if (ToJson(here, true).at("measurements") != ToJson(there, true).at("measurements"))
        return check + ", its measurements";
    }
  }
  return std::nullopt;
}

void PushBatch(Store& local, ServerStore& server, const std::vector<Run>& batch, PushResult& result) {
  std::vector<std::string> ids;
  for (const Run& r : batch) ids.push_back(r.id);
  const std::map<std::string, Run> heads = server.Heads(ids);
  for (const Run& head : batch) {
    if (!Behind(head, heads)) {
      ++result.already;
      continue;
    }
    std::optional<Run> whole = local.LoadRun(head.id);
    if (!whole) continue;
    try {
      server.PutRun(*whole);
      ++result.sent;
      if (std::optional<Run> kept = server.LoadRun(head.id))
        if (std::optional<std::string> where = Differs(*whole, *kept))
          result.problems.push_back("run " + head.id + ": this station's copy differs from the server's record (" +
                                    *where + "); the server's is kept");
    } catch (const ServerUnreachable&) {
      throw;
    } catch (const StoreError& e) {
      result.problems.push_back("run " + head.id + ": " + e.what());
    }
  }
}

}  // namespace

std::vector<std::string> SpoolFiles(const std::string& local_path) {
  std::vector<std::string> files;
  auto scan = [&](const std::filesystem::path& folder, const std::string& start) {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(start, 0) == 0 && EndsWith(name, ".spool.jsonl") && entry.is_regular_file(ec))
        files.push_back(entry.path().string());
    }
  };
  for (const std::string& start : SpoolPlaces(local_path)) {
    const std::filesystem::path place(start);
    scan(place.has_parent_path() ? place.parent_path() : ".", place.filename().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

PushResult PushRuns(const std::string& local_path, ServerStore& server) {
  PushResult result;
  std::error_code ec;
  if (std::filesystem::exists(local_path, ec)) {
    std::unique_ptr<Store> local = OpenSqliteStore(local_path, true);
    std::vector<Run> batch;
    std::vector<Run> heads;
    local->ListRuns({}, [&](const Run& r) { heads.push_back(r); });
    // With 1200 runs the batches hold 500, 500 and 200; the min keeps the last one within the
    // list.
    for (std::size_t at = 0; at < heads.size(); at += kBatch) {
      batch.assign(heads.begin() + static_cast<std::ptrdiff_t>(at),
                   heads.begin() + static_cast<std::ptrdiff_t>(std::min(heads.size(), at + kBatch)));
      PushBatch(*local, server, batch, result);
    }
  }
  for (const std::string& spool : SpoolFiles(local_path)) {
    try {
      ImportSpool(spool, server);
      ++result.spools;
    } catch (const ServerUnreachable&) {
      throw;
    } catch (const StoreError& e) {
      result.problems.push_back(e.what());
      continue;
    }
    // A spool still being written (its run goes on) stays, to be sent again.
    const std::string id = SpoolRunId(spool);
    const std::map<std::string, Run> heads = server.Heads({id});
    auto found = heads.find(id);
    // Status -1 means that the server has no end for the run yet, so the file keeps its name and
    // the next push finds it again.
    if (found != heads.end() && found->second.exit_status != -1) std::filesystem::rename(spool, spool + ".pushed", ec);
  }
  return result;
}

}  // namespace results
