// The tool's bundle reader on arbitrary text, read twice: with no key and with
// the key the seed bundles are signed with.
//   ReadBundle either throws ToolError (nothing else) or hands out a bundle
//   whose text parses strictly as JSON and whose spans are exactly the items
//   that parse finds, table by table in slot order: its quick reader of the
//   written form may take nothing that the full parse would read otherwise.
//   With the key it accepts only what it accepts without one, as verified,
//   with the same items; without a key a bundle carrying a MAC says so.
//   SkipCompactItem, at each item's start and at every '{', passes over text
//   only when that text is an object that WriteCompact writes back byte for
//   byte, so that the tool may pass it on as it stands.
#include <strings.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_check.h"
#include "base/compact_json.h"
#include "base/errors.h"
#include "base/json_text.h"
#include "bundle/bundle.h"

namespace {

const std::string kKey = "fuzz-key";  // fuzz/corpus/fuzz_bundle's signed seeds

// A bundle, or none when the reader refused the text with a ToolError.
bool Read(const std::string& text, const std::string* key, tool::Bundle* bundle) {
    try {
        *bundle = tool::ReadBundle(text, key, "the input");
        return true;
    } catch (const tool::ToolError&) {
        return false;
    }
}

void CheckCompactItem(const char* p, const char* end) {
    const char* after = tool::SkipCompactItem(p, end);
    if (!after) return;
    if (after <= p || after > end) fuzzing::Fail("SkipCompactItem ended outside its text");
    const std::string_view item(p, static_cast<size_t>(after - p));
    Json::Value value;
    std::string error;
    if (!tool::ParseStrict(item, &value, &error) || !value.isObject())
        fuzzing::Fail("SkipCompactItem passed over text that is no object: " + error + "\n" + std::string(item));
    if (tool::WriteCompact(value) != item)
        fuzzing::Fail("SkipCompactItem passed over text that WriteCompact writes otherwise:\n" + std::string(item) +
                      "\n" + tool::WriteCompact(value));
}

// The member of tables that names key in any letter case (a table's key is
// matched so, and a bundle that names one table twice is refused).
const Json::Value& TableMember(const Json::Value& tables, const char* key) {
    static const Json::Value none;
    for (const auto& name : tables.getMemberNames())
        if (strcasecmp(name.c_str(), key) == 0) return tables[name];
    return none;
}

// The bundle against a full strict parse of its text.
void CheckAgainstParse(const tool::Bundle& bundle) {
    Json::Value root;
    std::string error;
    if (!tool::ParseStrict(bundle.text, &root, &error)) fuzzing::Fail("a bundle read that does not parse: " + error);
    const Json::Value& tables = root["tables"];
    if (!tables.isObject()) fuzzing::Fail("a bundle read whose \"tables\" is no object");
    size_t items = 0;
    const tool::TableSlots* previous = nullptr;
    for (const auto& part : bundle.tables) {
        if (previous && part.table <= previous) fuzzing::Fail("tables out of slot order");
        previous = part.table;
        const Json::Value& parsed = TableMember(tables, part.table->key);
        if (!parsed.isArray() || parsed.size() != part.items.size())
            fuzzing::Fail(std::string("table ") + part.table->key + ": not the items the parse finds");
        for (Json::ArrayIndex i = 0; i < parsed.size(); ++i) {
            const auto& span = part.items[i];
            if (span.start > bundle.text.size() || span.length > bundle.text.size() - span.start)
                fuzzing::Fail("an item outside the bundle's text");
            Json::Value item;
            if (!tool::ParseStrict(bundle.Item(span), &item, &error) || !(item == parsed[i]))
                fuzzing::Fail(std::string("table ") + part.table->key + " item " + std::to_string(i + 1) +
                              ": its span is not the item the parse finds");
            CheckCompactItem(bundle.text.data() + span.start, bundle.text.data() + bundle.text.size());
        }
        items += part.items.size();
    }
    if (items != bundle.itemCount) fuzzing::Fail("itemCount is not the number of items");
    for (const auto& name : tables.getMemberNames()) {
        bool found = false;
        for (const auto& part : bundle.tables) found = found || strcasecmp(name.c_str(), part.table->key) == 0;
        if (!found && !tables[name].isNull()) fuzzing::Fail("table " + name + " was left out");
    }
}

bool SameItems(const tool::Bundle& a, const tool::Bundle& b) {
    if (a.tables.size() != b.tables.size() || a.itemCount != b.itemCount) return false;
    for (size_t t = 0; t < a.tables.size(); ++t) {
        if (a.tables[t].table != b.tables[t].table || a.tables[t].items.size() != b.tables[t].items.size()) return false;
        for (size_t i = 0; i < a.tables[t].items.size(); ++i)
            if (a.Item(a.tables[t].items[i]) != b.Item(b.tables[t].items[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const char* p = text.data(); (p = static_cast<const char*>(std::memchr(p, '{', text.data() + size - p)));
         ++p)
        CheckCompactItem(p, text.data() + size);

    tool::Bundle open, keyed;
    const bool readOpen = Read(text, nullptr, &open);
    const bool readKeyed = Read(text, &kKey, &keyed);
    if (readOpen) {
        CheckAgainstParse(open);
        const bool mac = open.text.find("\"mac\"") != std::string::npos;
        if (open.check == tool::BundleCheck::kVerified) fuzzing::Fail("verified without a key");
        if (open.check == tool::BundleCheck::kSignedUnchecked && !mac)
            fuzzing::Fail("said signed, with no MAC in its text");
    }
    if (readKeyed) {
        if (!readOpen) fuzzing::Fail("read with the key, refused without one");
        if (keyed.check != tool::BundleCheck::kVerified) fuzzing::Fail("read with the key, not said verified");
        if (open.check != tool::BundleCheck::kSignedUnchecked)
            fuzzing::Fail("verified with the key, yet not said signed without one");
        CheckAgainstParse(keyed);
        if (!SameItems(open, keyed)) fuzzing::Fail("other items with the key than without one");
    }
    return 0;
}
