// The string form of a JSON value, as a Text member reads it.
#ifndef MEROVIN_TEXT_JSON_VALUE_TEXT_H
#define MEROVIN_TEXT_JSON_VALUE_TEXT_H

#include <string>

#include <json/value.h>

// null -> ""; string -> its bytes; integers -> decimal; reals -> printf "%.17g"
// with a decimal comma turned into a point; booleans -> "true"/"false".
// Arrays and objects raise JsonCpp's "Type is not convertible to string".
void JsonValueToString(const Json::Value& value, std::string& out);

#endif
