// The study bundle: every table of a study in one JSON document,
//   {"format":"merovin-study","version":1,"tables":{"TerminalInfo":[...],...}}
// one item to a line, items in the library's compact form. A signed bundle
// carries "mac":"hmac-sha256:<hex>" as its last member; the MAC covers every
// byte before the comma that opens that member. Under it, a signed bundle
// names before "tables" the study it was exported from ("study", absent for a
// fleet baseline, which is no one study's) and when ("exported"), so that
// import can tell a replayed or a foreign bundle (docs/bundle-format.md).
#ifndef MEROVIN_TOOL_BUNDLE_H
#define MEROVIN_TOOL_BUNDLE_H

#include "bundle/hmac.h"
#include "library/table_catalog.h"

#include <json/value.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace tool {

// What a signed bundle says of itself under its MAC.
struct BundleHeader {
    std::string study;     // the study's identity; "" for none
    std::string exported;  // the export time, ExportTime()'s form
};

// Now (or SOURCE_DATE_EPOCH's second, for reproducible output) in UTC as
// 2027-01-05T02:40:44.123Z: fixed width, so that times compare as text.
std::string ExportTime();

// Whether text is a time in ExportTime()'s form.
bool IsExportTime(const std::string& text);

class BundleWriter {
public:
    using Sink = std::function<void(std::string_view)>;
    // macKey null: an unsigned bundle, which carries no header (nothing would
    // vouch for it).
    BundleWriter(Sink sink, const std::string* macKey, const BundleHeader& header = {});

    void BeginTable(const TableSlots& table);
    void Item(const Json::Value& item);
    // An item already in compact form (as ForEachItemText hands it out).
    void ItemText(std::string_view text);
    void EndTable();
    void Finish();

private:
    void Write(std::string_view bytes);
    void Flush();

    Sink sink_;
    std::string pending_;  // collected so that the sink and the MAC see large pieces
    std::unique_ptr<HmacSha256> mac_;
    bool firstTable_ = true;
    bool firstItem_ = true;
};

enum class BundleCheck {
    kVerified,         // signed, and the MAC matched the key
    kUnsigned,         // no MAC, and no key to check one with
    kSignedUnchecked,  // a MAC, but no key to check it with
};

// Where one item stands in the bundle's text.
struct BundleSpan {
    size_t start;
    size_t length;
};

struct BundleTable {
    const TableSlots* table;
    std::vector<BundleSpan> items;  // each an object
};

// The items stay the bytes the bundle holds: parsing and writing them again
// would change numbers (-0.0 would become the integer 0).
struct Bundle {
    std::string text;
    std::vector<BundleTable> tables;  // in slot order, only those the bundle names
    size_t itemCount = 0;
    BundleCheck check = BundleCheck::kUnsigned;
    // The header's members as the bundle gives them: to be trusted only when
    // check is kVerified. exported is "" in a bundle of an earlier merovin.
    BundleHeader header;

    std::string_view Item(const BundleSpan& span) const {
        return std::string_view(text).substr(span.start, span.length);
    }
};

// MEROVIN_BUNDLE_KEY: false when unset; a ToolError when set but empty.
bool BundleKeyFromEnvironment(std::string* key);

// Checks the MAC (when macKey is given, a bundle without one, or with one that
// does not match, is refused) and then the shape of the whole bundle, before
// anything is written. Throws ToolError naming source.
Bundle ReadBundle(std::string text, const std::string* macKey, const std::string& source);

}  // namespace tool

#endif
