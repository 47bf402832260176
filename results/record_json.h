#pragma once
// The record as JSON objects: the lines of a spool file and the objects of
// `k9xx-results export --format json`. Keys are the record's field names.
#include <nlohmann/json.hpp>

#include "results/record.h"

namespace results {

nlohmann::json ToJson(const Measurement& measurement);
// With "measurements" when it has any or `with_children`.
nlohmann::json ToJson(const Attempt& attempt, bool with_children);
nlohmann::json ToJson(const Run& run, bool with_children);
// The run's own fields and standards, without its attempts and annotations.
nlohmann::json RunFieldsJson(const Run& run);
nlohmann::json ToJson(const StandardUse& standard);
nlohmann::json ToJson(const Annotation& annotation);
Annotation AnnotationFromJson(const nlohmann::json& j);

// Throw nlohmann::json::exception on a missing key or a wrong type.
Measurement MeasurementFromJson(const nlohmann::json& j);
Attempt AttemptFromJson(const nlohmann::json& j);
Run RunFromJson(const nlohmann::json& j);
StandardUse StandardFromJson(const nlohmann::json& j);

// One line of JSON text; invalid UTF-8 in a reply becomes U+FFFD.
std::string JsonLine(const nlohmann::json& j);

}  // namespace results
