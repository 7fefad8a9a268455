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

// Host and group names: 1 to 255 bytes of UTF-8, every character printable
// (no control character, C1 control or line separator), and no white space
// at either end. The same check before either back end sees a name.
bool ValidName(const std::string& name);

// A name as text output shows it: as it is, or in double quotes (with " and
// \ escaped by \) when it holds a space, a comma or either of those, so
// that no name reads as two.
std::string ShownName(const std::string& name);

// The item for --json output, whose every text is UTF-8, member names and
// nested values included: each byte outside a valid sequence is shown as
// U+FFFD. A top-level text member's exact bytes go in hex into *bytes under
// its (shown) name; *deep is set when a member name or a text inside an
// object or array was not UTF-8 (the item's exact bytes are then the
// stored content, which the caller gives whole).
Json::Value Utf8Item(const Json::Value& item, Json::Value* bytes, bool* deep);

// Lower-case hex of the bytes.
std::string Hex(const std::string& bytes);

}  // namespace fleet

#endif
