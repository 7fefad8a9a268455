#include "bundle/bundle.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "base/compact_json.h"
#include "system/os.h"

#include <algorithm>
#include <cstring>

namespace tool {
namespace {

constexpr const char* kFormat = "merovin-study";
constexpr int kVersion = 1;
constexpr const char* kMacOpening = ",\"mac\":\"";
constexpr const char* kMacScheme = "hmac-sha256:";
constexpr size_t kMacHexLength = 64;

// The MAC's hex digits in lower case (as FinishHex writes them), or false when
// the text is not hex. The MAC in the bundle is public: only the comparison
// with the expected one has to take constant time.
bool LowerHex(std::string_view text, std::string* lower) {
    lower->clear();
    for (char c : text) {
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
        lower->push_back(c);
    }
    return true;
}

// The signed part of a bundle and its MAC, or false when the text does not end
// in a MAC member as the writer puts it.
bool SplitSignature(std::string_view text, std::string_view* signedPart, std::string* mac) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    size_t at = text.rfind(kMacOpening);
    if (at == std::string_view::npos) return false;
    std::string_view tail = text.substr(at + std::strlen(kMacOpening));
    std::string_view scheme(kMacScheme);
    if (tail.size() != scheme.size() + kMacHexLength + 2 || tail.substr(0, scheme.size()) != scheme ||
        tail.substr(tail.size() - 2) != "\"}")
        return false;
    if (!LowerHex(tail.substr(scheme.size(), kMacHexLength), mac)) return false;
    *signedPart = text.substr(0, at);
    return true;
}

// A bundle exactly as BundleWriter writes it, each item in compact form: its
// tables and item spans without a parse tree. False for any other text, which
// the full parse then reads (and explains, when it is not a bundle).
bool ReadWrittenBundle(const std::string& text, bool macKey, Bundle* bundle) {
    const std::string opening =
        std::string("{\"format\":\"") + kFormat + "\",\"version\":" + std::to_string(kVersion) + ",\"tables\":{";
    if (text.compare(0, opening.size(), opening) != 0) return false;
    const char* p = text.data() + opening.size();
    const char* end = text.data() + text.size();
    std::vector<bool> named(AllTables().size(), false);
    std::vector<BundleTable> tables;
    size_t itemCount = 0;
    for (bool first = true;; first = false) {
        const std::string_view rest(p, static_cast<size_t>(end - p));
        if (rest.size() >= 3 && rest[0] == '\n' && rest[1] == '}' && (rest[2] == '}' || rest[2] == ',')) {
            p += 2;
            break;
        }
        const std::string_view separator = first ? "\n\"" : ",\n\"";
        if (rest.substr(0, separator.size()) != separator) return false;
        p += separator.size();
        const char* keyEnd = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        if (!keyEnd || end - keyEnd < 3 || keyEnd[1] != ':' || keyEnd[2] != '[') return false;
        const TableSlots* table = FindTable(std::string(p, keyEnd));
        if (!table || std::string_view(table->key) != std::string_view(p, static_cast<size_t>(keyEnd - p)))
            return false;
        const size_t index = static_cast<size_t>(table - AllTables().data());
        if (named[index]) return false;
        named[index] = true;
        p = keyEnd + 3;
        BundleTable part{table, {}};
        if (p != end && *p == ']') {
            ++p;
        } else {
            for (bool firstItem = true;; firstItem = false) {
                const std::string_view lead = firstItem ? "\n" : ",\n";
                if (std::string_view(p, static_cast<size_t>(end - p)).substr(0, lead.size()) != lead) break;
                p += lead.size();
                const char* itemEnd = SkipCompactItem(p, end);
                if (!itemEnd) return false;
                part.items.push_back({static_cast<size_t>(p - text.data()), static_cast<size_t>(itemEnd - p)});
                p = itemEnd;
            }
            if (std::string_view(p, static_cast<size_t>(end - p)).substr(0, 2) != "\n]") return false;
            p += 2;
        }
        itemCount += part.items.size();
        tables.push_back(std::move(part));
    }
    std::string_view tail(p, static_cast<size_t>(end - p));
    bool signedBundle = false;
    if (tail != "}\n") {
        const std::string macOpening = std::string(kMacOpening) + kMacScheme;
        if (tail.substr(0, macOpening.size()) != macOpening) return false;
        tail.remove_prefix(macOpening.size());
        std::string hex;
        if (tail.size() != kMacHexLength + 3 || !LowerHex(tail.substr(0, kMacHexLength), &hex) ||
            tail.substr(kMacHexLength) != "\"}\n")
            return false;
        signedBundle = true;
    }
    std::sort(tables.begin(), tables.end(),
              [](const BundleTable& a, const BundleTable& b) { return a.table < b.table; });  // slot order
    bundle->tables = std::move(tables);
    bundle->itemCount = itemCount;
    if (!macKey && signedBundle) bundle->check = BundleCheck::kSignedUnchecked;
    return true;
}

[[noreturn]] void Malformed(const std::string& source, const std::string& what) {
    throw ToolError(source + " is not a study bundle: " + what,
                    "a bundle is what `merovin export` writes: "
                    "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{\"TerminalInfo\":[...],...}}");
}

}  // namespace

bool BundleKeyFromEnvironment(std::string* key) {
    if (!os::GetVariable("MEROVIN_BUNDLE_KEY", key)) return false;
    if (key->empty())
        throw ToolError("MEROVIN_BUNDLE_KEY is set but empty",
                        "set it to the shared secret that signs bundles, or unset it for unsigned bundles");
    return true;
}

BundleWriter::BundleWriter(Sink sink, const std::string* macKey) : sink_(std::move(sink)) {
    if (macKey) mac_ = std::make_unique<HmacSha256>(*macKey);
    Write(std::string("{\"format\":\"") + kFormat + "\",\"version\":" + std::to_string(kVersion) + ",\"tables\":{");
}

constexpr size_t kFlushBytes = 1 << 16;

void BundleWriter::Write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kFlushBytes) Flush();
}

void BundleWriter::Flush() {
    if (pending_.empty()) return;
    if (mac_) mac_->Update(pending_);
    sink_(pending_);
    pending_.clear();
}

void BundleWriter::BeginTable(const TableSlots& table) {
    Write(std::string(firstTable_ ? "\n\"" : ",\n\"") + table.key + "\":[");
    firstTable_ = false;
    firstItem_ = true;
}

void BundleWriter::Item(const Json::Value& item) { ItemText(WriteCompact(item)); }

void BundleWriter::ItemText(std::string_view text) {
    Write(firstItem_ ? "\n" : ",\n");
    Write(text);
    firstItem_ = false;
}

void BundleWriter::EndTable() { Write(firstItem_ ? "]" : "\n]"); }

void BundleWriter::Finish() {
    Write("\n}");
    Flush();
    if (mac_) sink_(std::string(kMacOpening) + kMacScheme + mac_->FinishHex() + "\"");
    sink_("}\n");
}

Bundle ReadBundle(std::string text, const std::string* macKey, const std::string& source) {
    // A byte-order mark before the bundle is no part of it: every item's place
    // is counted from the brace.
    text.erase(0, ByteOrderMarkLength(text));
    Bundle bundle;
    std::string_view signedPart;
    std::string mac;
    bool signedBundle = SplitSignature(text, &signedPart, &mac);
    if (macKey) {
        if (!signedBundle)
            throw ToolError(source + " carries no MAC, and MEROVIN_BUNDLE_KEY is set: refused",
                            "export the study again with MEROVIN_BUNDLE_KEY set, or unset the variable to import "
                            "a bundle that nobody signed");
        HmacSha256 expected(*macKey);
        expected.Update(signedPart);
        if (!SameSecretText(expected.FinishHex(), mac))
            throw ToolError(source + " does not match its MAC: it was changed after export, or signed with "
                                     "another key; refused",
                            "nothing was written; get an unaltered bundle, or set the MEROVIN_BUNDLE_KEY it was "
                            "exported with");
        bundle.check = BundleCheck::kVerified;
    }
    if (ReadWrittenBundle(text, macKey != nullptr, &bundle)) {
        bundle.text = std::move(text);
        return bundle;
    }

    Json::Value root;
    std::string error;
    if (!ParseStrict(text, &root, &error)) Malformed(source, "the JSON does not parse: " + error);
    if (!root.isObject()) Malformed(source, "its root is not an object");
    if (root["format"] != kFormat) Malformed(source, "no \"format\":\"merovin-study\"");
    const Json::Value& version = root["version"];
    if (!version.isInt() || version.asInt() != kVersion)
        throw ToolError(source + " is a bundle of version " + WriteCompact(version) + "; this tool reads version 1",
                        "export it again with this version of merovin");
    if (!macKey && root.isMember("mac")) bundle.check = BundleCheck::kSignedUnchecked;
    Json::Value& tables = root["tables"];
    if (!tables.isObject()) Malformed(source, "\"tables\" is not an object");

    for (const auto& name : tables.getMemberNames()) {
        if (!FindTable(name))
            throw ToolError(source + " names an unknown table \"" + name + "\"",
                            "the table keys are: " + TableKeyList());
    }
    for (const auto& table : AllTables()) {
        Json::Value* items = nullptr;
        for (const auto& name : tables.getMemberNames()) {
            if (FindTable(name) != &table) continue;
            if (items) Malformed(source, std::string("table ") + table.key + " appears twice");
            items = &tables[name];
        }
        if (!items || items->isNull()) continue;
        if (!items->isArray()) Malformed(source, std::string("table ") + table.key + " is not an array");
        BundleTable part{&table, {}};
        for (Json::ArrayIndex i = 0; i < items->size(); ++i) {
            const Json::Value& item = (*items)[i];
            if (!item.isObject())
                Malformed(source, std::string(table.key) + " item " + std::to_string(i + 1) + " is not an object");
            const auto start = static_cast<size_t>(item.getOffsetStart());
            part.items.push_back({start, static_cast<size_t>(item.getOffsetLimit()) - start});
        }
        bundle.itemCount += part.items.size();
        bundle.tables.push_back(std::move(part));
    }
    bundle.text = std::move(text);  // the tree goes; the spans point into the text
    return bundle;
}

}  // namespace tool
