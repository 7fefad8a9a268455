/*
 * Writes and reads the text of a study bundle: a header, the tables with their items and, when
 * there is a key, a closing MAC over all that stands before it. BundleWriter is called in the
 * order of the text: for each table BeginTable, its items and EndTable, then Finish once; the
 * bytes gather in a buffer that goes to the MAC and then to the sink. ReadBundle checks the MAC
 * first, then tries the exact layout the writer produces, and gives any other text to a full
 * strict parse. Both ways describe an item as a place and a length within the text, which the
 * bundle keeps.
 */
#include "bundle/bundle.h"

#include "base/errors.h"
#include "base/json_text.h"
#include "base/compact_json.h"
#include "system/os.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace tool {
namespace {

constexpr const char* kFormat = "merovin-study";
constexpr int kVersion = 1;
// Starts with the comma because the member follows the closed "tables" object. The signed part
// ends just before this comma, in the writer and in SplitSignature alike.
constexpr const char* kMacOpening = ",\"mac\":\"";
constexpr const char* kMacScheme = "hmac-sha256:";
constexpr size_t kMacHexLength = 64;

// The MAC's hex digits in lower case (as FinishHex writes them), or false when
// the text is not hex. The MAC in the bundle is public: only the comparison
// with the expected one has to take constant time.
bool LowerHex(std::string_view text, std::string* lower) {
    // On false, lower may hold the digits read so far, so it counts only when the answer is true.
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
    // Blanks after the closing brace are not signed, so a line feed added or lost at the end of
    // the file does not break the MAC.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    // The last occurrence is taken, because the MAC is the last member: an item may have a member
    // "mac" of its own further up.
    size_t at = text.rfind(kMacOpening);
    if (at == std::string_view::npos) return false;
    std::string_view tail = text.substr(at + std::strlen(kMacOpening));
    std::string_view scheme(kMacScheme);
    // The length has to fit exactly: 12 characters of scheme, 64 digits, then the closing quote
    // and brace, 78 in all. Anything after the MAC therefore makes the text count as unsigned.
    if (tail.size() != scheme.size() + kMacHexLength + 2 || tail.substr(0, scheme.size()) != scheme ||
        tail.substr(tail.size() - 2) != "\"}")
        return false;
    if (!LowerHex(tail.substr(scheme.size(), kMacHexLength), mac)) return false;
    *signedPart = text.substr(0, at);
    return true;
}

// The root object is left open, ending in "version":1, so that the writer can go on with further
// members and the reader can compare the start of a text with it.
std::string Opening() {
    return std::string("{\"format\":\"") + kFormat + "\",\"version\":" + std::to_string(kVersion);
}
constexpr const char* kTablesOpening = ",\"tables\":{";

[[noreturn]] void Malformed(const std::string& source, const std::string& what);

// The header members of a parsed bundle (or of the part before "tables").
void ReadHeader(const Json::Value& root, const std::string& source, BundleHeader* header) {
    for (const char* name : {"study", "exported"}) {
        const Json::Value& value = root[name];
        if (!value.isNull() && !value.isString()) Malformed(source, std::string("\"") + name + "\" is not a string");
    }
    // A missing member reads as null, and null as the empty string.
    header->study = root["study"].asString();
    header->exported = root["exported"].asString();
    // A null "exported" passes the type check above but is a member with empty text, so it is
    // refused here.
    if (root.isMember("exported") && !IsExportTime(header->exported))
        Malformed(source, "\"exported\" is not a time such as 2027-01-05T02:40:44.123Z");
    if (root.isMember("study") && !root.isMember("exported")) Malformed(source, "\"study\" without \"exported\"");
}

// A bundle exactly as BundleWriter writes it, each item in compact form: its
// tables and item spans without a parse tree. False for any other text, which
// the full parse then reads (and explains, when it is not a bundle).
bool ReadWrittenBundle(const std::string& text, bool macKey, const std::string& source, Bundle* bundle) {
    // False leaves the decision to the full parse, but a bad header value makes ReadHeader throw
    // from here at once.
    const std::string opening = Opening();
    if (text.compare(0, opening.size(), opening) != 0) return false;
    // The first ,"tables":{ ends the header: inside a string its quote would
    // stand escaped, after a backslash, not after the comma.
    const size_t tablesAt = text.find(kTablesOpening, opening.size());
    if (tablesAt == std::string::npos) return false;
    if (tablesAt != opening.size()) {
        // A text of version 10 starts with the same opening, version 1 and all; its next character
        // is 0 and not a comma, so it goes to the full parse, which names the version.
        if (text[opening.size()] != ',') return false;
        Json::Value header;
        std::string error;
        // The header's leading comma is dropped and braces are put around the rest, which makes it
        // an object that can be parsed alone.
        if (!ParseStrict("{" + text.substr(opening.size() + 1, tablesAt - opening.size() - 1) + "}", &header, &error) ||
            !header.isObject())
            return false;
        for (const auto& name : header.getMemberNames())
            if (name != "study" && name != "exported") return false;
        ReadHeader(header, source, &bundle->header);
    }
    const char* p = text.data() + tablesAt + std::strlen(kTablesOpening);
    const char* end = text.data() + text.size();
    std::vector<bool> named(AllTables().size(), false);
    std::vector<BundleTable> tables;
    size_t itemCount = 0;
    for (bool first = true;; first = false) {
        const std::string_view rest(p, static_cast<size_t>(end - p));
        // The end of "tables" is followed by the root's brace, or by the comma of the MAC member.
        // Only two characters are passed over, so that the third is left for the check of the
        // tail.
        if (rest.size() >= 3 && rest[0] == '\n' && rest[1] == '}' && (rest[2] == '}' || rest[2] == ',')) {
            p += 2;
            break;
        }
        const std::string_view separator = first ? "\n\"" : ",\n\"";
        if (rest.substr(0, separator.size()) != separator) return false;
        p += separator.size();
        const char* keyEnd = static_cast<const char*>(std::memchr(p, '"', static_cast<size_t>(end - p)));
        // The length test comes first and keeps the two reads after the quote within the text.
        if (!keyEnd || end - keyEnd < 3 || keyEnd[1] != ':' || keyEnd[2] != '[') return false;
        const TableSlots* table = FindTable(std::string(p, keyEnd));
        // A key that FindTable accepts in another spelling than the table's own is left to the
        // full parse.
        if (!table || std::string_view(table->key) != std::string_view(p, static_cast<size_t>(keyEnd - p)))
            return false;
        // The table's slot number; this needs FindTable to answer with a pointer into AllTables().
        const size_t index = static_cast<size_t>(table - AllTables().data());
        if (named[index]) return false;
        named[index] = true;
        p = keyEnd + 3;
        BundleTable part{table, {}};
        // The writer closes an empty table on the same line, as []. A line feed after the bracket
        // promises at least one item.
        if (p != end && *p == ']') {
            ++p;
        } else {
            for (bool firstItem = true;; firstItem = false) {
                const std::string_view lead = firstItem ? "\n" : ",\n";
                if (std::string_view(p, static_cast<size_t>(end - p)).substr(0, lead.size()) != lead) break;
                p += lead.size();
                const char* itemEnd = SkipCompactItem(p, end);
                if (!itemEnd) return false;
                // Places are kept as offsets and not as pointers, since the text is moved into the
                // bundle afterwards and its bytes may then lie elsewhere.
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
        // The 64 digits are followed by a quote, a brace and a line feed, 67 characters in all.
        if (tail.size() != kMacHexLength + 3 || !LowerHex(tail.substr(0, kMacHexLength), &hex) ||
            tail.substr(kMacHexLength) != "\"}\n")
            return false;
        signedBundle = true;
    }
    // Tables may stand in any order in the text; sorted, they come out as the full parse gives
    // them, which walks AllTables(). The comparison relies on all pointers lying in that one
    // array.
    std::sort(tables.begin(), tables.end(),
              [](const BundleTable& a, const BundleTable& b) { return a.table < b.table; });  // slot order
    // Tables and count are handed over only once the whole text has been accepted. The full parse
    // adds to both, so anything left there by a failed attempt would be counted twice.
    bundle->tables = std::move(tables);
    bundle->itemCount = itemCount;
    // With a key, ReadBundle has already compared the MAC and set the result, which must not be
    // overwritten here.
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
    // An unset variable answers false; one that is set but empty throws, so it does not quietly
    // lead to an unsigned bundle.
    if (!os::GetVariable("MEROVIN_BUNDLE_KEY", key)) return false;
    if (key->empty())
        throw ToolError("MEROVIN_BUNDLE_KEY is set but empty",
                        "set it to the shared secret that signs bundles, or unset it for unsigned bundles");
    return true;
}

std::string ExportTime() {
    using namespace std::chrono;
    auto now = time_point_cast<milliseconds>(system_clock::now());
    if (const char* epoch = std::getenv("SOURCE_DATE_EPOCH")) {
        char* end = nullptr;
        const long long seconds = std::strtoll(epoch, &end, 10);
        // The variable replaces the clock only when all of it is a number of seconds, zero or
        // more: 90 gives 90000 ms, a time ending in 00:01:30.000Z, while an empty value or 12x
        // leaves the clock's time.
        if (*epoch && !*end && seconds >= 0) now = time_point<system_clock, milliseconds>(seconds * 1000LL * milliseconds(1));
    }
    const auto ms = static_cast<long long>(now.time_since_epoch().count());
    const std::time_t seconds = static_cast<std::time_t>(ms / 1000);
    std::tm utc{};
#ifdef _WIN32
    // Microsoft's gmtime_s takes the result first, POSIX gmtime_r the time first.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                  utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(ms % 1000));  // ms is never negative
    return text;
}

// Compares the form alone: a 0 in the shape stands for any digit, every other character for
// itself. The calendar is not consulted, so month 13 passes.
bool IsExportTime(const std::string& text) {
    static const std::string kShape = "0000-00-00T00:00:00.000Z";
    if (text.size() != kShape.size()) return false;
    for (size_t i = 0; i < text.size(); ++i)
        if (kShape[i] == '0' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != kShape[i]) return false;
    return true;
}

BundleWriter::BundleWriter(Sink sink, const std::string* macKey, const BundleHeader& header) : sink_(std::move(sink)) {
    std::string opening = Opening();
    // The MAC is set up before the first Write, so that it covers the opening too. Without a key
    // neither header member is written, whatever the caller gave; with one, "exported" is always
    // there, filled with the present time when the caller left it empty.
    if (macKey) {
        mac_ = std::make_unique<HmacSha256>(*macKey);
        if (!header.study.empty()) opening += ",\"study\":" + WriteCompact(Json::Value(header.study));
        opening += ",\"exported\":\"" + (header.exported.empty() ? ExportTime() : header.exported) + "\"";
    }
    Write(opening + kTablesOpening);
}

// Small pieces are gathered up to this size before the MAC and the sink see them. The buffer may
// pass it by the length of the last piece.
constexpr size_t kFlushBytes = 1 << 16;

void BundleWriter::Write(std::string_view bytes) {
    pending_.append(bytes);
    if (pending_.size() >= kFlushBytes) Flush();
}

// The MAC is fed the very bytes the sink gets, in the same order, which is what makes it match the
// text read back.
void BundleWriter::Flush() {
    if (pending_.empty()) return;
    if (mac_) mac_->Update(pending_);
    sink_(pending_);
    pending_.clear();
}

void BundleWriter::BeginTable(const TableSlots& table) {
    // The comma goes before a table and not after it, because the writer cannot know here whether
    // another one follows.
    Write(std::string(firstTable_ ? "\n\"" : ",\n\"") + table.key + "\":[");
    firstTable_ = false;
    firstItem_ = true;
}

void BundleWriter::Item(const Json::Value& item) { ItemText(WriteCompact(item)); }

// The text is taken as it stands and is not checked. An item in another form than WriteCompact's
// makes ReadWrittenBundle give up, and the whole bundle is then read by the full parse.
void BundleWriter::ItemText(std::string_view text) {
    Write(firstItem_ ? "\n" : ",\n");
    Write(text);
    firstItem_ = false;
}

// firstItem_ still being set means that no item came since BeginTable.
void BundleWriter::EndTable() { Write(firstItem_ ? "]" : "\n]"); }

void BundleWriter::Finish() {
    Write("\n}");
    // What is still pending has to reach the MAC before FinishHex closes it. The MAC member and
    // the last brace then go straight to the sink, since they are not part of what is signed.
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
    // signedPart points into text, so text must stay where it is until the MAC has been computed.
    bool signedBundle = SplitSignature(text, &signedPart, &mac);
    if (macKey) {
        if (!signedBundle)
            throw ToolError(source + " carries no MAC, and MEROVIN_BUNDLE_KEY is set: refused",
                            "export the study again with MEROVIN_BUNDLE_KEY set, or unset the variable to import "
                            "a bundle that nobody signed");
        HmacSha256 expected(*macKey);
        expected.Update(signedPart);
        // Done before any of the content is parsed. The MAC from the text is in lower case by now,
        // so upper-case digits in the file compare equal.
        if (!SameSecretText(expected.FinishHex(), mac))
            throw ToolError(source + " does not match its MAC: it was changed after export, or signed with "
                                     "another key; refused",
                            "nothing was written; get an unaltered bundle, or set the MEROVIN_BUNDLE_KEY it was "
                            "exported with");
        bundle.check = BundleCheck::kVerified;
    }
    if (ReadWrittenBundle(text, macKey != nullptr, source, &bundle)) {
        // Moved only after success; the full parse below still needs the text when the attempt
        // fails.
        bundle.text = std::move(text);
        return bundle;
    }

    Json::Value root;
    std::string error;
    if (!ParseStrict(text, &root, &error)) Malformed(source, "the JSON does not parse: " + error);
    if (!root.isObject()) Malformed(source, "its root is not an object");
    if (root["format"] != kFormat) Malformed(source, "no \"format\":\"merovin-study\"");
    const Json::Value& version = root["version"];
    // A version that is missing or no integer ends here too, and is shown as it was found, such as
    // null.
    if (!version.isInt() || version.asInt() != kVersion)
        throw ToolError(source + " is a bundle of version " + WriteCompact(version) + "; this tool reads version 1",
                        "export it again with this version of merovin");
    if (!macKey && root.isMember("mac")) bundle.check = BundleCheck::kSignedUnchecked;
    ReadHeader(root, source, &bundle.header);
    Json::Value& tables = root["tables"];
    if (!tables.isObject()) Malformed(source, "\"tables\" is not an object");

    // Unknown names are looked for first, because the loop over the slots below would pass over
    // them in silence.
    for (const auto& name : tables.getMemberNames()) {
        if (!FindTable(name))
            throw ToolError(source + " names an unknown table \"" + name + "\"",
                            "the table keys are: " + TableKeyList());
    }
    for (const auto& table : AllTables()) {
        Json::Value* items = nullptr;
        for (const auto& name : tables.getMemberNames()) {
            if (FindTable(name) != &table) continue;
            // The strict parse has already refused one name written twice; this catches two
            // different names that FindTable takes for the same table.
            if (items) Malformed(source, std::string("table ") + table.key + " appears twice");
            items = &tables[name];
        }
        // A table that is missing or null gets no entry in the bundle, while an empty array gets
        // one without items.
        if (!items || items->isNull()) continue;
        if (!items->isArray()) Malformed(source, std::string("table ") + table.key + " is not an array");
        BundleTable part{&table, {}};
        for (Json::ArrayIndex i = 0; i < items->size(); ++i) {
            const Json::Value& item = (*items)[i];
            if (!item.isObject())
                Malformed(source, std::string(table.key) + " item " + std::to_string(i + 1) + " is not an object");
            // JsonCpp counts offsets from the start of the parsed text, and the limit is one past
            // the item's last byte: a start of 120 and a limit of 150 give a length of 30.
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
