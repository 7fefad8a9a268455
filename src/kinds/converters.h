// The three JSON converters of every kind, told apart by the record type:
//   ConvListObjectToJson  record list -> list document {"root":[{...},...]}
//   ConvJsonToListObject  list document -> records appended to a list
//   ConvJsonToObject      item document {"root":{...}} -> one record
// Each returns false on failure and lets no standard exception out; errors
// raised while converting are logged, a text that does not parse or holds no
// array / object under the root key is not.
#ifndef MEROVIN_KINDS_CONVERTERS_H
#define MEROVIN_KINDS_CONVERTERS_H

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <list>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>

#include "components/trace.h"
#include "kinds/json_layout.h"
#include "kinds/json_reader.h"
#include "kinds/json_writer.h"
#include "kinds/member.h"

namespace kinds {

// The log line of a converter's raised error: source "Merovin", line 215.
constexpr const char* kConverterLogFile = "Merovin";
constexpr int kConverterLogLine = 215;

// The room WriteJsonItem needs for one item whose texts hold textBytes bytes
// in all: its longest size, its comma included, and the overshoot of the
// fixed copy of a key.
template <class R>
size_t JsonItemRoom(const JsonLayout<R>& layout, size_t textBytes) {
    return layout.itemFixedBytes + 6 * textBytes + kJsonKeyBlock;
}

// Writes one item, {"name":value,...}, at out, which has JsonItemRoom bytes of
// room, and returns its end: the members in written order, the i-th one's
// value from intOf(i) (an int64_t), or its text written by writeText(out, i),
// which returns the end of the text, or null to give up the item (null then).
template <class R, class IntOf, class WriteText>
char* WriteJsonItemWith(char* out, const JsonLayout<R>& layout, IntOf intOf, WriteText writeText) {
    for (size_t i = 0; i < layout.written.size(); ++i) {
        const auto& w = layout.written[i];
        if (w.key.size() <= kJsonKeyBlock)
            std::memcpy(out, w.keyBlock, kJsonKeyBlock);  // within the room: what follows overwrites the rest
        else
            std::memcpy(out, w.key.data(), w.key.size());
        out += w.key.size();
        if (w.member.kind == MemberKind::Text) {
            out = writeText(out, i);
            if (!out) return nullptr;
        } else {
            out = WriteJsonInt(out, intOf(i));
        }
    }
    *out++ = '}';
    return out;
}

// The same with the i-th text given by textOf(i) (a std::string_view).
template <class R, class IntOf, class TextOf>
char* WriteJsonItem(char* out, const JsonLayout<R>& layout, IntOf intOf, TextOf textOf) {
    return WriteJsonItemWith(out, layout, intOf, [&textOf](char* w, size_t i) {
        const std::string_view text = textOf(i);
        return WriteJsonString(w, text.data(), text.size());
    });
}

template <class R>
size_t TextBytes(const R& item, const JsonLayout<R>& layout) {
    size_t bytes = 0;
    for (auto text : layout.texts) bytes += (item.*text).size();
    return bytes;
}

template <class R>
void AppendJsonItem(std::string& out, const R& item, const JsonLayout<R>& layout) {
    const size_t start = out.size();
    out.resize(start + JsonItemRoom(layout, TextBytes(item, layout)));
    char* const begin = &out[0];
    auto intOf = [&](size_t i) {
        const Member<R>& m = layout.written[i].member;
        return m.kind == MemberKind::Int32 ? int64_t{item.*m.i32} : item.*m.i64;
    };
    auto textOf = [&](size_t i) { return std::string_view(item.*(layout.written[i].member.text)); };
    out.resize(static_cast<size_t>(WriteJsonItem(begin + start, layout, intOf, textOf) - begin));
}

// Reads the kind's members from object into item, converting them in member
// order (so that of two bad members the first in member order is reported).
// found: scratch space, reused from item to item.
template <class R>
void ReadJsonItem(Json::Value& object, R& item, const JsonLayout<R>& layout,
                  std::vector<const Json::Value*>& found) {
    // JsonCpp's modifying member access: a null becomes an empty object (every
    // member missing), any other non-object raises "... requires objectValue".
    if (!object.isObject()) object[layout.read.empty() ? "" : layout.read.front().name];

    // An object's members are kept in the byte order of their names, the order
    // of layout.written: one merge pass finds every member without lookups.
    found.assign(layout.read.size(), nullptr);
    const Json::Value& members = object;
    auto w = layout.written.begin();
    const auto wEnd = layout.written.end();
    for (auto it = members.begin(), end = members.end(); it != end && w != wEnd; ++it) {
        const char* nameEnd = nullptr;
        const char* name = it.memberName(&nameEnd);
        const std::string_view key(name, static_cast<size_t>(nameEnd - name));
        while (w != wEnd && JsonNameBefore(w->name, key)) ++w;
        if (w != wEnd && w->name == key) found[w->readIndex] = &*it;
    }

    for (size_t i = 0; i < layout.read.size(); ++i) {
        const Member<R>& m = layout.read[i];
        const Json::Value* value = found[i];
        const bool absent = !value || value->isNull();  // the default, no conversion
        switch (m.kind) {
        case MemberKind::Int32: item.*(m.i32) = absent ? 0 : ReadJsonInt32(*value); break;
        case MemberKind::Int64: item.*(m.i64) = absent ? 0 : ReadJsonInt64(*value); break;
        case MemberKind::Text:
            if (absent)
                (item.*(m.text)).clear();
            else
                ReadJsonText(*value, m.name, item.*(m.text));
            break;
        }
    }
}

template <class R>
bool ConvListObjectToJson(const std::list<R>& items, std::string& json) {
    try {
        const JsonLayout<R>& layout = GetJsonLayout<R>();
        if (items.empty()) {
            json = layout.emptyList;
            return true;
        }
        // One allocation unless texts need escapes: the written size, and the
        // room the widest item asks for beyond it while it is written.
        size_t size = layout.listOpen.size() + 3, widest = 0;
        for (const R& item : items) {
            const size_t textBytes = TextBytes(item, layout);
            size += layout.itemFixedBytes + textBytes;
            widest = std::max(widest, 5 * textBytes + kJsonKeyBlock);
        }
        json.clear();
        json.reserve(size + widest);
        json.append(layout.listOpen);
        bool first = true;
        for (const R& item : items) {
            if (!first) json.push_back(',');
            first = false;
            AppendJsonItem(json, item, layout);
        }
        json.append("]}\n", 3);
        return true;
    } catch (const std::exception& e) {
        TraceNarrow(1, kConverterLogFile, kConverterLogLine, "ConvListObjectToJson Err = %s", e.what());
        return false;
    }
}

template <class R>
bool ConvJsonToListObject(const std::string& json, std::list<R>& items) {
    try {
        Json::Value root;
        if (!ParseJsonDocument(json, root)) return false;
        // Modifying access: a null root becomes {}, any other non-object raises.
        Json::Value& list = root[KindTraits<R>::RootKey()];
        if (!list.isArray()) return false;
        const JsonLayout<R>& layout = GetJsonLayout<R>();
        std::vector<const Json::Value*> found;
        size_t place = 0;
        for (Json::Value& element : list) {  // index order
            ++place;
            items.emplace_back();
            try {
                ReadJsonItem(element, items.back(), layout, found);
            } catch (const ZeroInText& e) {
                items.pop_back();  // only whole records reach the list
                throw ZeroInText("item " + std::to_string(place) + ": " + e.what());
            } catch (...) {
                items.pop_back();
                throw;
            }
        }
        return true;
    } catch (const std::exception& e) {
        TraceNarrow(1, kConverterLogFile, kConverterLogLine, "ConvJsonToListObject Err = %s", e.what());
        return false;
    }
}

template <class R>
bool ConvJsonToObject(const std::string& json, R& item) {
    try {
        Json::Value root;
        if (!ParseJsonDocument(json, root)) return false;
        Json::Value& object = root[KindTraits<R>::RootKey()];
        if (!object.isObject()) return false;
        std::vector<const Json::Value*> found;
        ReadJsonItem(object, item, GetJsonLayout<R>(), found);
        return true;
    } catch (const std::exception& e) {
        TraceNarrow(1, kConverterLogFile, kConverterLogLine, "ConvJsonToObject Err = %s", e.what());
        return false;
    }
}

}  // namespace kinds

// Callable unqualified from any namespace, as the table operations do.
using kinds::ConvJsonToListObject;
using kinds::ConvJsonToObject;
using kinds::ConvListObjectToJson;

#endif
