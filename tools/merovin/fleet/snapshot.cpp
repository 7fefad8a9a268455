#include "snapshot.h"

#include "fleet_store.h"
#include "item_identity.h"

#include "bundle/bundle.h"
#include "base/json_text.h"
#include "study/session.h"
#include "study/table_reader.h"

#include "library/store_path.h"
#include "system/os.h"

#include <algorithm>
#include <unordered_map>

namespace fleet {
namespace {

// A constant, not a std::string: nothing is allocated before main, where running out
// of memory could only end the tool without a word.
constexpr const char* kGivenAsStudy = "as push's STUDY.db argument";

bool IsBundleText(const std::string& path) {
    std::string start;
    if (!tool::os::ReadFileStart(path, tool::kBundleLook, &start))
        throw tool::ToolError("cannot read " + path, "check the file's name and rights");
    return tool::LooksLikeBundleText(start);
}

// The member of item whose text holds U+0000, "" when none does.
std::string MemberWithZero(const Json::Value& item) {
    for (const auto& name : item.getMemberNames()) {
        const Json::Value& value = item[name];
        if (!value.isString()) continue;
        const char* begin = nullptr;
        const char* end = nullptr;
        if (value.getString(&begin, &end) && std::find(begin, end, '\0') != end) return name;
    }
    return "";
}

class Collector {
public:
    Collector(Snapshot* snapshot, const std::string& path) : snapshot_(snapshot), path_(path) {}

    // place: the item's number in its table, counted from 1.
    void Add(const tool::TableSlots& table, const Json::Value& item, size_t place) {
        std::string zero = MemberWithZero(item);
        if (!zero.empty())
            throw tool::ToolError("cannot push " + path_ + ": " + table.key + " item " + std::to_string(place) +
                                      " holds U+0000 in \"" + zero + "\", which no stored text may hold",
                                  "nothing was pushed; remove the character from the item");
        int index = TableIndex(table);
        if (index == kTerminalInfoIndex && snapshot_->onlyId.empty() && item["onlyid"].isString())
            snapshot_->onlyId = item["onlyid"].asString();
        std::string ident = IdentityOf(table, item);
        // Two items the rule calls one (in a bundle, or in a study, whose
        // UNIQUE takes NULLs as distinct): the later one wins, as it does when
        // import adds them to a study one after the other.
        auto [at, fresh] = seen_.emplace(std::to_string(index) + '\n' + ident, snapshot_->items.size());
        if (!fresh) {
            snapshot_->items[at->second].body = ContentOf(item);
            return;
        }
        snapshot_->items.push_back({index, std::move(ident), ContentOf(item)});
    }

private:
    Snapshot* snapshot_;
    const std::string& path_;
    std::unordered_map<std::string, size_t> seen_;  // the index of each identity's item
};

}  // namespace

Snapshot ReadSnapshot(tool::Session& session, const std::string& path) {
    Snapshot snapshot;
    Collector collector(&snapshot, path);
    // The refusals of the reading verbs, before anything is opened: a
    // missing, empty or plain file is left as it is.
    tool::CheckStorePath(tool::LookAtStorePath(path, kGivenAsStudy), tool::OpenMode::kRead);
    if (IsBundleText(path)) {
        snapshot.kind = "bundle";
        std::string key;
        bool verify = tool::BundleKeyFromEnvironment(&key);
        std::string text = tool::ReadInput(&path, "fleet push");
        tool::Bundle bundle = tool::ReadBundle(text, verify ? &key : nullptr, path);
        for (const auto& table : bundle.tables)
            for (size_t place = 1; place <= table.items.size(); ++place) {
                const auto& span = table.items[place - 1];
                // ReadBundle has checked each item's shape already.
                Json::Value item;
                std::string error;
                if (!tool::ParseStrict(bundle.Item(span), &item, &error))
                    throw tool::ToolError("cannot read an item of " + path + ": " + error, "check the bundle");
                collector.Add(*table.table, item, place);
            }
        return snapshot;
    }
    snapshot.kind = "study";
    auto study = session.OpenSnapshot(path, kGivenAsStudy);  // every table as of one moment
    for (const auto& table : tool::AllTables()) {
        size_t place = 0;
        tool::ForEachItemText(*study, table, [&](std::string_view text) {
            Json::Value item;
            std::string error;
            if (!tool::ParseStrict(text, &item, &error))
                throw tool::ToolError("cannot read an item of " + path + ": " + error, "check the study");
            collector.Add(table, item, ++place);
        });
    }
    return snapshot;
}

}  // namespace fleet
