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

namespace {

void CheckNoZero(const std::string& text, const char* member) {
    if (text.find('\0') != std::string::npos)
        throw ZeroInText(std::string("member \"") + member +
                         "\" holds U+0000 (\\u0000), which a stored text cannot hold");
}

// The value JsonCpp's tree would hold for the slot; a string's bytes are
// left out (no read below takes them from here).
Json::Value SlotValue(const JsonSlot& slot) {
    switch (slot.type) {
    case JsonSlot::kInt: return Json::Value(static_cast<Json::LargestInt>(slot.integer));
    case JsonSlot::kUInt: return Json::Value(static_cast<Json::LargestUInt>(slot.unsignedInteger));
    case JsonSlot::kReal: return Json::Value(slot.real);
    case JsonSlot::kBool: return Json::Value(slot.boolean);
    case JsonSlot::kString: return Json::Value(Json::stringValue);
    case JsonSlot::kArray: return Json::Value(Json::arrayValue);
    case JsonSlot::kObject: return Json::Value(Json::objectValue);
    case JsonSlot::kAbsent:
    case JsonSlot::kNull: break;
    }
    return Json::Value();
}

}  // namespace

void ReadJsonText(const Json::Value& value, const char* member, std::string& out) {
    JsonValueToString(value, out);
    CheckNoZero(out, member);
}

int32_t SlotInt32(const JsonSlot& slot) {
    if (slot.type == JsonSlot::kInt && slot.integer >= INT32_MIN && slot.integer <= INT32_MAX)
        return static_cast<int32_t>(slot.integer);
    return ReadJsonInt32(SlotValue(slot));
}

int64_t SlotInt64(const JsonSlot& slot) {
    if (slot.type == JsonSlot::kInt) return slot.integer;
    return ReadJsonInt64(SlotValue(slot));
}

void SlotText(JsonSlot& slot, const char* member, std::string& out) {
    if (slot.type != JsonSlot::kString) {
        ReadJsonText(SlotValue(slot), member, out);
        return;
    }
    CheckNoZero(slot.text, member);
    out.swap(slot.text);
}

void RaiseUnlessObject(JsonSlot::Type type) {
    if (type == JsonSlot::kObject || type == JsonSlot::kNull || type == JsonSlot::kAbsent) return;
    Json::Value value = SlotValue(JsonSlot{type, 0, 0, 0, false, {}});
    value[""];
}

}  // namespace kinds
