// A kind's JSON layout, worked out once from its member list: the members in
// the order they are read and in the order they appear in written text, with
// the fixed bytes around them.
#ifndef MEROVIN_KINDS_JSON_LAYOUT_H
#define MEROVIN_KINDS_JSON_LAYOUT_H

#include <algorithm>
#include <string>
#include <vector>

#include "kinds/json_writer.h"
#include "kinds/member.h"

namespace kinds {

// The size of the fixed copy of a member's key; a longer key is copied as it is.
constexpr size_t kJsonKeyBlock = 32;

template <class R>
struct JsonLayout {
    struct Written {
        Member<R> member;
        std::string key;   // {"name": for the first member, ,"name": for the others
        char keyBlock[kJsonKeyBlock];  // key and zeros after it, when it fits (a copy of fixed size)
        std::string name;
        size_t readIndex;  // position in read
    };
    std::vector<Member<R>> read;        // JSON members in member order
    std::vector<Written> written;       // JSON members in byte order of their names
    std::vector<std::string R::*> texts;
    std::string listOpen;               // {"root":[
    std::string emptyList;              // {"root":null} and a line feed
    size_t itemFixedBytes = 0;          // an item's longest size without its texts, "," included
};

template <class R>
JsonLayout<R> MakeJsonLayout() {
    JsonLayout<R> layout;
    for (const Member<R>& m : KindTraits<R>::Members())
        if (m.inJson) layout.read.push_back(m);

    std::vector<size_t> order(layout.read.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&layout](size_t a, size_t b) {
        return JsonNameBefore(layout.read[a].name, layout.read[b].name);
    });
    for (size_t index : order) {
        const Member<R>& m = layout.read[index];
        std::string key(layout.written.empty() ? "{" : ",");
        AppendJsonString(key, m.name);
        key.push_back(':');
        layout.itemFixedBytes += key.size();
        switch (m.kind) {
        case MemberKind::Int32: layout.itemFixedBytes += 11; break;  // -2147483648
        case MemberKind::Int64: layout.itemFixedBytes += 20; break;  // -9223372036854775808
        case MemberKind::Text:
            layout.itemFixedBytes += 2;
            layout.texts.push_back(m.text);
            break;
        }
        typename JsonLayout<R>::Written written{m, std::move(key), {}, m.name, index};
        if (written.key.size() <= kJsonKeyBlock) written.key.copy(written.keyBlock, written.key.size());
        layout.written.push_back(std::move(written));
    }
    layout.itemFixedBytes += 2;  // closing brace and the comma before the next item

    std::string root("{");
    AppendJsonString(root, KindTraits<R>::RootKey());
    root.push_back(':');
    layout.listOpen = root + "[";
    layout.emptyList = root + "null}\n";
    return layout;
}

template <class R>
const JsonLayout<R>& GetJsonLayout() {
    static const JsonLayout<R> layout = MakeJsonLayout<R>();
    return layout;
}

}  // namespace kinds

#endif
