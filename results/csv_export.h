#pragma once
// The record as CSV (RFC 4180: CRLF line ends, fields with a comma, quote
// or line break quoted, quotes doubled): one row per measurement with the
// fields of its check and its run.
#include <ostream>
#include <string>
#include <vector>

#include "results/record.h"

namespace results {

void WriteCsvHeader(std::ostream& out);
void WriteCsvRows(const Run& run, std::ostream& out);
std::string CsvField(const std::string& text);
// One row of fields, each quoted where it must be.
void WriteCsvRow(const std::vector<std::string>& fields, std::ostream& out);

}  // namespace results
