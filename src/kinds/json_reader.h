// Parsing a host's JSON text and converting the values of its members.
#ifndef MEROVIN_KINDS_JSON_READER_H
#define MEROVIN_KINDS_JSON_READER_H

#include <cstdint>
#include <stdexcept>
#include <string>

#include <json/value.h>

#include "kinds/json_scan.h"

namespace kinds {

// Parses json with JsonCpp's Reader in its default features (comments allowed,
// any root) and with comments collected. False when the text does not parse;
// the reader's messages are not kept. Nesting past 1000 levels raises.
bool ParseJsonDocument(const std::string& json, Json::Value& root);

// A member's value as an Int32 / Int64 field; value is neither missing nor null.
// Raise JsonCpp's errors for values out of range or of the wrong type.
int32_t ReadJsonInt32(const Json::Value& value);
int64_t ReadJsonInt64(const Json::Value& value);

// Raised for a JSON string holding U+0000 ("\u0000"): a stored text goes down
// as zero-terminated text and would be cut there, so that two distinct items
// could become one row.
class ZeroInText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A Text member's value (text/json_value_text.h); value is neither missing nor
// null. Raises ZeroInText, naming the member, for a text holding U+0000.
void ReadJsonText(const Json::Value& value, const char* member, std::string& out);

// The same three reads of a member's value as the scan left it (neither
// absent nor null), with the same results and errors. SlotText takes a
// string's bytes out of the slot.
int32_t SlotInt32(const JsonSlot& slot);
int64_t SlotInt64(const JsonSlot& slot);
void SlotText(JsonSlot& slot, const char* member, std::string& out);

// Raises JsonCpp's "... requires objectValue", as its member access does on a
// value of this type; returns for an object or null.
void RaiseUnlessObject(JsonSlot::Type type);

}  // namespace kinds

#endif
