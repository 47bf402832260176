#pragma once
// A file written whole (a scenario, a report, an export): into a temporary
// file beside it, renamed over it once complete, so that a failure (a full
// disk, a signal) leaves the old file or nothing, never half of the new.
// Something that is no regular file (/dev/stdout, a pipe) is written
// directly: it cannot be replaced.
#include <optional>
#include <string>

namespace platform {

// Nothing when it was written; else the reason ("No space left on device").
std::optional<std::string> WriteWholeFile(const std::string& path, const std::string& content);

}  // namespace platform
