#include "fleet_answers.h"

#include "fleet_text.h"

#include "base/errors.h"
#include "study/session.h"

#include <algorithm>
#include <set>

namespace fleet {
namespace {

const char* TableKey(int index) { return tool::AllTables().at(index).key; }

}  // namespace

std::string Scope(const std::string& group) { return group.empty() ? "the fleet" : "group " + ShownName(group); }

double ShareOf(std::int64_t count, std::int64_t total) {
    return total == 0 ? 0.0 : static_cast<double>(count) / static_cast<double>(total);
}

BaselineSet ReadBaseline(FleetStore& store, double share, const std::string& group) {
    BaselineSet baseline;
    baseline.total = store.HostCount(group);
    if (baseline.total == 0)
        throw tool::ToolError(Scope(group) + " of " + store.name() + " has no hosts",
                              "push studies first, or name a group that `merovin fleet hosts` lists");
    baseline.needed = HostsForShare(share, baseline.total);
    baseline.items = store.Baseline(baseline.needed, group);
    std::sort(baseline.items.begin(), baseline.items.end(), [](const ItemRow& a, const ItemRow& b) {
        return a.table != b.table ? a.table < b.table : a.content < b.content;
    });
    return baseline;
}

HostDrift DriftOf(const BaselineSet& baseline, const std::vector<ItemRow>& held) {
    std::set<std::int64_t> inBaseline, onHost;
    for (const auto& item : baseline.items) inBaseline.insert(item.itemId);
    for (const auto& item : held) onHost.insert(item.itemId);
    HostDrift drift;
    for (const auto& item : held)
        if (!inBaseline.count(item.itemId)) drift.extra.push_back(&item);
    for (const auto& item : baseline.items)
        if (!onHost.count(item.itemId)) drift.missing.push_back(&item);
    return drift;
}

Json::Value ItemJson(const ItemRow& item) {
    Json::Value value;
    Json::Value bytes(Json::objectValue);
    bool deep = false;
    value["table"] = TableKey(item.table);
    value["item"] = Utf8Item(ContentValue(item.content), &bytes, &deep);
    if (!bytes.empty()) value["bytes"] = bytes;
    if (deep) value["content_bytes"] = Hex(item.content);
    return value;
}

Json::Value HostsJson(const std::vector<HostRow>& hosts) {
    Json::Value list(Json::arrayValue);
    for (const auto& host : hosts) {
        Json::Value value;
        value["host"] = host.name;
        value["group"] = host.group;
        value["source"] = host.source;
        value["pushed_at"] = Json::Int64(host.pushedAt);
        value["last_push"] = UtcTime(host.pushedAt) + "Z";
        Json::Int64 total = 0;
        Json::Value tables(Json::objectValue);
        for (size_t t = 0; t < host.perTable.size(); ++t) {
            tables[TableKey(static_cast<int>(t))] = Json::Int64(host.perTable[t]);
            total += host.perTable[t];
        }
        value["items"] = tables;
        value["total"] = total;
        list.append(value);
    }
    Json::Value root;
    root["hosts"] = list;
    return root;
}

Json::Value ReportJson(std::int64_t total, const std::string& group, const std::vector<ItemRow>& items) {
    Json::Value root;
    root["hosts"] = Json::Int64(total);
    root["group"] = group;
    Json::Value list(Json::arrayValue);
    for (const auto& item : items) {
        Json::Value value = ItemJson(item);
        value["hosts"] = Json::Int64(item.hosts);
        value["share"] = ShareOf(item.hosts, total);
        list.append(value);
    }
    root["items"] = list;
    return root;
}

Json::Value OutliersJson(std::int64_t total, const std::string& group, std::int64_t maxHosts,
                         const std::vector<ItemRow>& items) {
    Json::Value root;
    root["hosts"] = Json::Int64(total);
    root["group"] = group;
    root["max_hosts"] = Json::Int64(maxHosts);
    Json::Value list(Json::arrayValue);
    for (const auto& item : items) {
        Json::Value value = ItemJson(item);
        Json::Value holders(Json::arrayValue);
        for (const auto& name : item.hostNames) holders.append(name);
        value["held_by"] = holders;
        list.append(value);
    }
    root["items"] = list;
    return root;
}

Json::Value DriftJson(const HostRow& host, double minShare, const BaselineSet& baseline, const HostDrift& drift) {
    Json::Value root;
    root["host"] = host.name;
    root["group"] = host.group;
    root["min_share"] = minShare;
    root["hosts"] = Json::Int64(baseline.total);
    root["baseline_hosts"] = Json::Int64(baseline.needed);
    root["baseline_items"] = Json::UInt64(baseline.items.size());
    for (const auto& [name, list] : {std::make_pair("extra", &drift.extra), std::make_pair("missing", &drift.missing)}) {
        Json::Value items(Json::arrayValue);
        for (const ItemRow* item : *list) items.append(ItemJson(*item));
        root[name] = items;
    }
    return root;
}

}  // namespace fleet
