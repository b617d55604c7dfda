// Records for tests: charts built from closes and volumes, and the host's
// trace in a compact form.
#pragma once

#include "host/KXBaseData.h"

#include <string>
#include <vector>

namespace test {

// One data source, one data set, a bar per close; volumes default to 100.
CKXBaseData MakeRecord(const std::vector<double>& closes, const std::vector<double>& volumes = {});

// Adds a data source with its own closes (volume 100) to `base`.
void AddDataSource(CKXBaseData& base, const std::vector<double>& closes);

// Turns the record's trace on and clears what it held.
void StartTrace(CKXBaseData& base);

// The trace as "Method@curBar/curData" lines, e.g. "Close@3/0".
std::vector<std::string> CallsAt(const CKXBaseData& base);

// The values plotted under `name` (empty when never plotted).
std::vector<double> Plotted(const CKXBaseData& base, const std::string& name);

// The column of series `name` (empty when the record has none).
std::vector<double> Column(const CKXBaseData& base, const std::string& name);

// On-balance volume by the plain rule, bar 0 being 0, for comparison.
std::vector<double> ReferenceObv(const std::vector<double>& closes,
                                 const std::vector<double>& volumes);

} // namespace test
