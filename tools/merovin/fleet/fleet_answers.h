// The fleet verbs' answers as the JSON documents --json prints, built from
// what one read of the store gave. The page is drawn from the same documents,
// so that its every name and number is one of theirs.
#ifndef MEROVIN_TOOL_FLEET_FLEET_ANSWERS_H
#define MEROVIN_TOOL_FLEET_FLEET_ANSWERS_H

#include "fleet_store.h"

#include <json/value.h>

#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

// "the fleet", or "group G".
std::string Scope(const std::string& group);
double ShareOf(std::int64_t count, std::int64_t total);

// The baseline of a group as of one read: its items (in bundle order: slot,
// then content) and how many hosts made it.
struct BaselineSet {
    std::int64_t total = 0;
    std::int64_t needed = 0;
    std::vector<ItemRow> items;
};
// Throws tool::ToolError when the group has no hosts. Call inside a read.
BaselineSet ReadBaseline(FleetStore& store, double share, const std::string& group);

// A host's learned items against its group's baseline.
struct HostDrift {
    std::vector<const ItemRow*> extra;    // held, not in the baseline
    std::vector<const ItemRow*> missing;  // in the baseline, not held
};
// held: the host's learned items in slot, then content order.
HostDrift DriftOf(const BaselineSet& baseline, const std::vector<ItemRow>& held);

// {"table":..., "item":{...}}, every text in UTF-8 (see Utf8Item).
Json::Value ItemJson(const ItemRow& item);

Json::Value HostsJson(const std::vector<HostRow>& hosts);
Json::Value ReportJson(std::int64_t total, const std::string& group, const std::vector<ItemRow>& items);
Json::Value OutliersJson(std::int64_t total, const std::string& group, std::int64_t maxHosts,
                         const std::vector<ItemRow>& items);
Json::Value DriftJson(const HostRow& host, double minShare, const BaselineSet& baseline, const HostDrift& drift);

}  // namespace fleet

#endif
