// A host's list or item document read in one pass over its text straight into
// records, one at a time (json_scan.h), with the answers and log lines of the
// tree converters (converters.h): a text that does not parse or holds no list
// / item under the root key fails quietly, a raised error is logged, and no
// record reaches the caller unless the whole document converts.
#ifndef MEROVIN_KINDS_JSON_ITEMS_H
#define MEROVIN_KINDS_JSON_ITEMS_H

#include <cstddef>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "components/trace.h"
#include "kinds/converters.h"
#include "kinds/json_layout.h"
#include "kinds/json_reader.h"
#include "kinds/json_scan.h"
#include "kinds/member.h"

namespace kinds {

// How much one document may hold: its items, and the bytes of each.
struct ItemLimits {
    size_t items;
    size_t itemBytes;
};

// Fills item from an item's slots, in member order (of two bad members the
// first in member order is reported). An item that is not an object raises
// as JsonCpp's member access does; null stands for an empty object.
template <class R>
void ConvertSlots(JsonSlot::Type type, std::vector<JsonSlot>& slots, const JsonLayout<R>& layout, R& item) {
    if (type != JsonSlot::kObject) {
        RaiseUnlessObject(type);
        for (JsonSlot& slot : slots) slot.type = JsonSlot::kAbsent;
    }
    for (size_t i = 0; i < layout.read.size(); ++i) {
        const Member<R>& m = layout.read[i];
        JsonSlot& slot = slots[i];
        const bool absent = slot.type == JsonSlot::kAbsent || slot.type == JsonSlot::kNull;
        switch (m.kind) {
        case MemberKind::Int32: item.*(m.i32) = absent ? 0 : SlotInt32(slot); break;
        case MemberKind::Int64: item.*(m.i64) = absent ? 0 : SlotInt64(slot); break;
        case MemberKind::Text:
            if (absent)
                (item.*(m.text)).clear();
            else
                SlotText(slot, m.name, item.*(m.text));
            break;
        }
    }
}

// The names the scan keeps, in read order.
template <class R>
const std::vector<std::string_view>& ReadNames() {
    static const std::vector<std::string_view> names = [] {
        std::vector<std::string_view> v;
        for (const Member<R>& m : GetJsonLayout<R>().read) v.emplace_back(m.name);
        return v;
    }();
    return names;
}

// Converts each item of the root key's value as the scan meets it. While
// checking, the first error is kept and later items are only read; while
// delivering, each record goes to deliver(const R&).
template <class R, class Deliver>
class ItemConverter : public JsonItemSink {
public:
    ItemConverter(bool list, const ItemLimits& limits, Deliver& deliver)
        : layout_(GetJsonLayout<R>()), list_(list), limits_(limits), deliver_(deliver) {}

    void RootValueStarts() override {
        place_ = 0;
        error_.clear();
        failed_ = false;
    }

    void Item(JsonSlot::Type type, std::vector<JsonSlot>& slots, size_t bytes) override {
        ++place_;
        if (failed_) return;
        if (delivering_) {
            ConvertSlots(type, slots, layout_, item_);
            deliver_(static_cast<const R&>(item_));
            return;
        }
        try {
            CheckLimits(bytes);
            ConvertSlots(type, slots, layout_, item_);
        } catch (const ZeroInText& e) {
            Fail(list_ ? "item " + std::to_string(place_) + ": " + e.what() : std::string(e.what()));
        } catch (const std::exception& e) {
            Fail(e.what());
        }
    }

    void StartDelivering() { delivering_ = true; }
    bool failed() const { return failed_; }
    const std::string& error() const { return error_; }
    R& item() { return item_; }

private:
    void CheckLimits(size_t bytes) const {
        const std::string what = list_ ? "item " + std::to_string(place_) : std::string("the item");
        if (list_ && place_ > limits_.items)
            throw std::length_error("the list holds more than " + std::to_string(limits_.items) +
                                    " items (MEROVIN_MAX_ITEMS); add it in parts or raise the setting");
        if (bytes > limits_.itemBytes)
            throw std::length_error(what + " takes " + std::to_string(bytes) + " bytes, more than " +
                                    std::to_string(limits_.itemBytes) +
                                    " (MEROVIN_MAX_ITEM_BYTES); shorten it or raise the setting");
    }
    void Fail(std::string message) {
        failed_ = true;
        error_ = std::move(message);
    }

    const JsonLayout<R>& layout_;
    const bool list_;
    const ItemLimits limits_;
    Deliver& deliver_;
    bool delivering_ = false;
    size_t place_ = 0;
    bool failed_ = false;
    std::string error_;
    R item_{};
};

// Reads the whole document, checks what its root and root key hold, and
// raises the first conversion error. False for a text that does not parse
// or holds no value of the wanted type under the root key.
template <class Converter>
bool ScanDocument(JsonScan& scan, Converter& converter, JsonSlot::Type wanted) {
    if (!scan.ReadDocument()) return false;
    if (scan.RootType() != JsonSlot::kObject) {
        if (scan.RootType() == JsonSlot::kNull) return false;  // read as {}: the key is missing
        RaiseUnlessObject(scan.RootType());
    }
    if (scan.RootValueType() != wanted) return false;
    if (converter.failed()) throw std::runtime_error(converter.error());
    return true;
}

// A list document's items, each handed to deliver(const R&) in order once the
// whole document has converted. False, with ConvJsonToListObject's log line
// for a raised error, when it does not; nothing is delivered then.
template <class R, class Deliver>
bool ReadJsonList(const char* json, size_t length, const ItemLimits& limits, Deliver deliver) {
    ItemConverter<R, Deliver> converter(true, limits, deliver);
    JsonScan scan(json, json + length, KindTraits<R>::RootKey(), true, ReadNames<R>(), converter);
    try {
        if (!ScanDocument(scan, converter, JsonSlot::kArray)) return false;
    } catch (const std::exception& e) {
        TraceNarrow(1, kConverterLogFile, kConverterLogLine, "ConvJsonToListObject Err = %s", e.what());
        return false;
    }
    converter.StartDelivering();
    scan.ReadRootValueAgain();
    return true;
}

// An item document's record, with ConvJsonToObject's answers and log line.
template <class R>
bool ReadJsonItemDocument(const char* json, size_t length, const ItemLimits& limits, R& item) {
    auto none = [](const R&) {};
    ItemConverter<R, decltype(none)> converter(false, limits, none);
    JsonScan scan(json, json + length, KindTraits<R>::RootKey(), false, ReadNames<R>(), converter);
    try {
        if (!ScanDocument(scan, converter, JsonSlot::kObject)) return false;
    } catch (const std::exception& e) {
        TraceNarrow(1, kConverterLogFile, kConverterLogLine, "ConvJsonToObject Err = %s", e.what());
        return false;
    }
    item = std::move(converter.item());
    return true;
}

}  // namespace kinds

#endif
