// Output of the fleet verbs: aligned columns for people, and the few values
// both forms share.
#ifndef MEROVIN_TOOL_FLEET_FLEET_TEXT_H
#define MEROVIN_TOOL_FLEET_FLEET_TEXT_H

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

// Prints rows under headers, each column as wide as its widest cell (in
// characters); columns whose header starts with '>' align right. The last
// column is not padded.
void PrintColumns(const std::vector<std::string>& headers, const std::vector<std::vector<std::string>>& rows);

std::string UtcTime(std::int64_t seconds);  // "2026-12-23 17:30:05"
std::string Percent(double share);          // "66.7%"

// The stored compact content as a JSON value again.
Json::Value ContentValue(const std::string& content);

// Host and group names: UTF-8 without control characters, 1 to 255 bytes.
bool ValidName(const std::string& name);

}  // namespace fleet

#endif
