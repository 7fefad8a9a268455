#include "snapshot.h"

#include "fleet_store.h"
#include "item_identity.h"

#include "bundle/bundle.h"
#include "base/json_text.h"
#include "study/table_reader.h"

#include <fstream>
#include <unordered_set>

namespace fleet {
namespace {

bool LooksLikeBundle(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tool::ToolError("cannot read " + path, "check the file's name and rights");
    char c = 0;
    while (in.get(c))
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return c == '{';
    return false;
}

class Collector {
public:
    explicit Collector(Snapshot* snapshot) : snapshot_(snapshot) {}

    void Add(const tool::TableSlots& table, const Json::Value& item) {
        int index = TableIndex(table);
        if (index == kTerminalInfoIndex && snapshot_->onlyId.empty() && item["onlyid"].isString())
            snapshot_->onlyId = item["onlyid"].asString();
        std::string ident = IdentityOf(table, item);
        // A study may hold two rows the rule calls one (NULLs are distinct to
        // the store's UNIQUE); a workstation holds an item or it does not.
        if (!seen_.insert(std::to_string(index) + '\n' + ident).second) return;
        snapshot_->items.push_back({index, std::move(ident), ContentOf(item)});
    }

private:
    Snapshot* snapshot_;
    std::unordered_set<std::string> seen_;
};

}  // namespace

Snapshot ReadSnapshot(tool::Session& session, const std::string& path) {
    Snapshot snapshot;
    Collector collector(&snapshot);
    if (LooksLikeBundle(path)) {
        snapshot.kind = "bundle";
        std::string key;
        bool verify = tool::BundleKeyFromEnvironment(&key);
        std::string text = tool::ReadInput(&path, "fleet push");
        tool::Bundle bundle = tool::ReadBundle(text, verify ? &key : nullptr, path);
        for (const auto& table : bundle.tables)
            for (const auto& span : table.items) {
                // ReadBundle has checked each item's shape already.
                Json::Value item;
                std::string error;
                if (!tool::ParseStrict(bundle.Item(span), &item, &error))
                    throw tool::ToolError("cannot read an item of " + path + ": " + error, "check the bundle");
                collector.Add(*table.table, item);
            }
        return snapshot;
    }
    snapshot.kind = "study";
    auto study = session.OpenSnapshot(path, "as push's STUDY.db argument");  // every table as of one moment
    for (const auto& table : tool::AllTables())
        tool::ForEachItem(*study, table, [&](const Json::Value& item) { collector.Add(table, item); });
    return snapshot;
}

}  // namespace fleet
