#include "kinds/json_reader.h"

#include <json/reader.h>

#include "text/json_value_text.h"

namespace kinds {

bool ParseJsonDocument(const std::string& json, Json::Value& root) {
    // Json::Reader is marked deprecated in some JsonCpp builds; its reading
    // rules (not CharReaderBuilder's) are the ones hosts rely on.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    Json::Reader reader;
    return reader.parse(json, root, /*collectComments=*/true);
#pragma GCC diagnostic pop
}

int32_t ReadJsonInt32(const Json::Value& value) { return value.asInt(); }

int64_t ReadJsonInt64(const Json::Value& value) {
    // JsonCpp's range test admits the real 2^63 (maxInt64 rounds up to it as a
    // double) and its cast then yields -2^63: a huge size would be stored as a
    // negative one. Refuse it with the message JsonCpp gives other reals out of range.
    if (value.type() == Json::realValue && value.asDouble() >= 9223372036854775808.0)
        Json::throwLogicError("double out of Int64 range");
    return value.asInt64();
}

void ReadJsonText(const Json::Value& value, const char* member, std::string& out) {
    JsonValueToString(value, out);
    if (out.find('\0') != std::string::npos)
        throw ZeroInText(std::string("member \"") + member +
                         "\" holds U+0000 (\\u0000), which a stored text cannot hold");
}

}  // namespace kinds
