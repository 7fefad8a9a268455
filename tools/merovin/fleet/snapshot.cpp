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

// A bundle is JSON text: its first non-blank byte is '{' and it holds no
// control byte but blanks. An encrypted study opens with random bytes (its
// salt), whose first byte is '{' once in 256 files; its first page holds no
// control byte only by a chance of about e^-470.
bool LooksLikeBundle(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw tool::ToolError("cannot read " + path, "check the file's name and rights");
    std::string start(4096, '\0');
    in.read(&start[0], static_cast<std::streamsize>(start.size()));
    start.resize(static_cast<size_t>(in.gcount()));
    size_t first = start.find_first_not_of(" \t\r\n");
    if (first == std::string::npos || start[first] != '{') return false;
    for (char c : start)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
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
    auto study = session.Open(path, tool::OpenMode::kExisting);
    study->BeginTransaction();  // every table as of one moment
    for (const auto& table : tool::AllTables())
        tool::ForEachItem(*study, table, [&](const Json::Value& item) { collector.Add(table, item); });
    study->CommitTransaction();
    return snapshot;
}

}  // namespace fleet
