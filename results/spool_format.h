#pragma once
// The rules of the record format for one spool line, as docs/results.md
// gives them: the event kinds and their fields, each of its type, whole
// numbers where whole numbers belong and within their range, names that
// the record knows, and the names a record is found by within their
// limits. A line that another program wrote, or a hand, is held to them
// before anything of it goes into a store.
#include <stdexcept>

#include <nlohmann/json.hpp>

namespace results {

class SpoolLineError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Throws SpoolLineError saying which field is wrong and how.
void CheckSpoolLine(const nlohmann::json& event);

}  // namespace results
