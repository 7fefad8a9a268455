// The fleet verbs: push, hosts, report, outliers, baseline, drift, page.
#include "fleet_verbs.h"
#include "fleet_answers.h"
#include "fleet_page.h"
#include "fleet_store.h"
#include "fleet_text.h"
#include "item_identity.h"
#include "snapshot.h"

#include "bundle/bundle.h"
#include "bundle/bundle_output.h"
#include "base/json_text.h"
#include "study/session.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace fleet {
namespace {

const tool::TableSlots& TableOf(int index) { return tool::AllTables().at(index); }

void PrintJson(const Json::Value& value) { std::printf("%s\n", tool::WriteCompact(value).c_str()); }

std::string GroupText(const std::string& group) { return group.empty() ? "-" : ShownName(group); }

const char kNameRule[] =
    "must be 1 to 255 bytes of UTF-8 text, every character printable, without white space at either end";

void RequireName(const std::string& name, const std::string& what, const std::string& verb) {
    if (!ValidName(name)) throw tool::UsageError(what + " " + kNameRule, verb);
}

// The same checks of the names on the command line for every verb and back end.
void CheckNames(const tool::Invocation& inv) {
    if (inv.hostGiven) RequireName(inv.host, "--host", inv.verb);
    if (inv.groupGiven && !inv.group.empty()) RequireName(inv.group, "--group", inv.verb);
    if (inv.verb == "fleet drift") RequireName(inv.args[0], "the HOST", inv.verb);
}

int Push(tool::Session& session) {
    const tool::Invocation& inv = session.invocation();
    Snapshot snapshot = ReadSnapshot(session, inv.args[0]);
    std::string host = inv.hostGiven ? inv.host : snapshot.onlyId;
    if (host.empty())
        throw tool::ToolError(inv.args[0] + " has no TerminalInfo \"onlyid\" to name its host",
                              "give the host's name with --host NAME");
    if (!ValidName(host))
        throw tool::ToolError("the TerminalInfo \"onlyid\" of " + inv.args[0] + " is not usable as a host name: it " +
                                  kNameRule,
                              "give the host's name with --host NAME");
    // Opened once the snapshot is read: a refused file makes no store.
    FleetStore store(OpenFleetDb(inv.store, Access::kWrite), Access::kWrite);
    PushResult result = store.Push(host, inv.groupGiven ? &inv.group : nullptr, snapshot.kind,
                                   static_cast<std::int64_t>(std::time(nullptr)), snapshot.items);
    std::printf("pushed %lld item%s of %s %s as %s host %s to %s\n", static_cast<long long>(result.items),
                result.items == 1 ? "" : "s", snapshot.kind.c_str(), inv.args[0].c_str(),
                result.newHost ? "new" : "known", ShownName(host).c_str(), store.name().c_str());
    return tool::kExitDone;
}

int Hosts(FleetStore& store, const tool::Invocation& inv) {
    std::vector<HostRow> hosts;
    {
        Transaction read(store.db(), false);
        hosts = store.Hosts(inv.group);
        read.Commit();
    }
    if (inv.json) {
        PrintJson(HostsJson(hosts));
        return tool::kExitDone;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& host : hosts) {
        std::int64_t total = 0;
        std::string tables;
        for (size_t t = 0; t < host.perTable.size(); ++t) {
            total += host.perTable[t];
            if (host.perTable[t] == 0) continue;
            tables += std::string(tables.empty() ? "" : " ") + TableOf(static_cast<int>(t)).key + "=" +
                      std::to_string(host.perTable[t]);
        }
        rows.push_back({ShownName(host.name), GroupText(host.group), host.source, UtcTime(host.pushedAt), std::to_string(total),
                        tables});
    }
    PrintColumns({"HOST", "GROUP", "SOURCE", "LAST PUSH (UTC)", ">ITEMS", "PER TABLE"}, rows);
    std::printf("%zu host%s in %s\n", hosts.size(), hosts.size() == 1 ? "" : "s", Scope(inv.group).c_str());
    return tool::kExitDone;
}

int Report(FleetStore& store, const tool::Invocation& inv) {
    int table = -1;
    if (!inv.table.empty()) table = TableIndex(*tool::FindTable(inv.table));  // checked on the command line
    std::int64_t total = 0;
    std::vector<ItemRow> items;
    {
        Transaction read(store.db(), false);
        total = store.HostCount(inv.group);
        items = store.Report(table, inv.group);
        read.Commit();
    }
    if (inv.json) {
        PrintJson(ReportJson(total, inv.group, items));
        return tool::kExitDone;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& item : items)
        rows.push_back({std::to_string(item.hosts), Percent(ShareOf(item.hosts, total)), TableOf(item.table).key,
                        item.content});
    PrintColumns({">HOSTS", ">SHARE", "TABLE", "ITEM"}, rows);
    std::printf("%zu distinct item%s on %lld host%s of %s\n", items.size(), items.size() == 1 ? "" : "s",
                static_cast<long long>(total), total == 1 ? "" : "s", Scope(inv.group).c_str());
    return tool::kExitDone;
}

int Outliers(FleetStore& store, const tool::Invocation& inv) {
    std::int64_t total = 0;
    std::vector<ItemRow> items;
    {
        Transaction read(store.db(), false);
        total = store.HostCount(inv.group);
        items = store.Outliers(inv.maxHosts, inv.group);
        read.Commit();
    }
    if (inv.json) {
        PrintJson(OutliersJson(total, inv.group, inv.maxHosts, items));
        return tool::kExitDone;
    }
    std::vector<std::vector<std::string>> rows;
    for (const auto& item : items) {
        std::string holders;
        for (const auto& name : item.hostNames) holders += (holders.empty() ? "" : ",") + ShownName(name);
        rows.push_back({std::to_string(item.hosts), TableOf(item.table).key, holders, item.content});
    }
    PrintColumns({">HOSTS", "TABLE", "HELD BY", "ITEM"}, rows);
    std::printf("%zu item%s held by at most %lld of %lld host%s of %s\n", items.size(), items.size() == 1 ? "" : "s",
                static_cast<long long>(inv.maxHosts), static_cast<long long>(total), total == 1 ? "" : "s",
                Scope(inv.group).c_str());
    return tool::kExitDone;
}

int Baseline(FleetStore& store, const tool::Invocation& inv) {
    std::string key;
    bool sign = tool::BundleKeyFromEnvironment(&key);
    BaselineSet baseline;
    {
        Transaction read(store.db(), false);
        baseline = ReadBaseline(store, inv.minShare, inv.group);
        read.Commit();
    }
    bool toFile = !inv.out.empty() && inv.out != "-";
    tool::BundleOutput output(toFile ? &inv.out : nullptr, {inv.store});
    tool::BundleWriter writer([&](std::string_view bytes) { output.Write(bytes); }, sign ? &key : nullptr);
    size_t next = 0;
    for (const auto& table : tool::AllTables()) {
        writer.BeginTable(table);
        for (; next < baseline.items.size() && &TableOf(baseline.items[next].table) == &table; ++next)
            writer.Item(ContentValue(baseline.items[next].content));
        writer.EndTable();
    }
    writer.Finish();
    output.Complete();
    if (toFile)
        std::printf("baseline of %zu item%s held by at least %lld of %lld hosts of %s written to %s (%s)\n",
                    baseline.items.size(), baseline.items.size() == 1 ? "" : "s",
                    static_cast<long long>(baseline.needed), static_cast<long long>(baseline.total),
                    Scope(inv.group).c_str(), inv.out.c_str(),
                    sign ? "signed with MEROVIN_BUNDLE_KEY" : "unsigned");
    return tool::kExitDone;
}

int Drift(FleetStore& store, const tool::Invocation& inv) {
    const std::string& hostName = inv.args[0];
    HostRow host;
    BaselineSet baseline;
    std::vector<ItemRow> held;
    {
        Transaction read(store.db(), false);
        if (!store.FindHost(hostName, &host))
            throw tool::ToolError("no host " + ShownName(hostName) + " in " + store.name(),
                                  "`merovin fleet hosts` lists the hosts; push the host's study first");
        baseline = ReadBaseline(store, inv.minShare, host.group);
        held = store.HostItems(hostName);
        read.Commit();
    }
    const HostDrift drift = DriftOf(baseline, held);
    if (inv.json) {
        PrintJson(DriftJson(host, inv.minShare, baseline, drift));
        return tool::kExitDone;
    }
    std::printf("host %s against the baseline of %s: %zu learned item%s on at least %lld of %lld hosts\n",
                ShownName(host.name).c_str(), Scope(host.group).c_str(), baseline.items.size(),
                baseline.items.size() == 1 ? "" : "s", static_cast<long long>(baseline.needed),
                static_cast<long long>(baseline.total));
    std::vector<std::vector<std::string>> rows;
    for (const ItemRow* item : drift.extra) rows.push_back({"+", TableOf(item->table).key, item->content});
    for (const ItemRow* item : drift.missing) rows.push_back({"-", TableOf(item->table).key, item->content});
    PrintColumns({" ", "TABLE", "ITEM"}, rows);
    std::printf("+ %zu beyond the baseline, - %zu of the baseline missing\n", drift.extra.size(), drift.missing.size());
    return tool::kExitDone;
}

}  // namespace

int RunFleetVerb(tool::Session& session) {
    const tool::Invocation& inv = session.invocation();
    CheckNames(inv);
    if (inv.verb == "fleet push") return Push(session);
    FleetStore store(OpenFleetDb(inv.store, Access::kRead), Access::kRead);
    if (inv.verb == "fleet hosts") return Hosts(store, inv);
    if (inv.verb == "fleet report") return Report(store, inv);
    if (inv.verb == "fleet outliers") return Outliers(store, inv);
    if (inv.verb == "fleet baseline") return Baseline(store, inv);
    if (inv.verb == "fleet page") return WritePage(store, inv);
    return Drift(store, inv);
}

}  // namespace fleet
