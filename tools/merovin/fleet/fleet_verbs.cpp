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
#include <memory>
#include <stdexcept>

namespace fleet {
namespace {

// Returns a reference into the one list of tables, not a copy; Baseline relies on this when it
// compares addresses to tell tables apart.
const tool::TableSlots& TableOf(int index) { return tool::AllTables().at(index); }

void PrintJson(const Json::Value& value) { std::printf("%s\n", tool::WriteCompact(value).c_str()); }

std::string GroupText(const std::string& group) { return group.empty() ? "-" : ShownName(group); }

// Worded without a subject, because it follows both an option's name in RequireName and "it" in
// the message of Push.
const char kNameRule[] =
    "must be 1 to 255 bytes of UTF-8 text, every character printable, without white space at either end";

void RequireName(const std::string& name, const std::string& what, const std::string& verb) {
    if (!ValidName(name)) throw tool::UsageError(what + " " + kNameRule, verb);
}

// The same check of a group named on the command line for every verb and back
// end, before anything is read: "" is every group.
void CheckGroup(const std::string& group, const std::string& verb) {
    if (!group.empty()) RequireName(group, "--group", verb);
}

}  // namespace

int RunPush(tool::Verb& verb) {
    const tool::Invocation& inv = verb.invocation();
    const auto& options = verb.options<PushOptions>();
    if (options.host) RequireName(*options.host, "--host", inv.verb);
    if (options.group) CheckGroup(*options.group, inv.verb);
    Snapshot snapshot = ReadSnapshot(verb.session(), inv.args[0]);
    std::string host = options.host ? *options.host : snapshot.onlyId;
    if (host.empty())
        throw tool::ToolError(inv.args[0] + " has no TerminalInfo \"onlyid\" to name its host",
                              "give the host's name with --host NAME");
    if (!ValidName(host))
        throw tool::ToolError("the TerminalInfo \"onlyid\" of " + inv.args[0] + " is not usable as a host name: it " +
                                  kNameRule,
                              "give the host's name with --host NAME");
    // Opened once the snapshot is read: a refused file makes no store.
    FleetStore& store = verb.fleet();
    PushResult result = store.Push(host, options.group ? &*options.group : nullptr, snapshot.kind,
                                   static_cast<std::int64_t>(std::time(nullptr)), snapshot.items);
    std::printf("pushed %lld item%s of %s %s as %s host %s to %s\n", static_cast<long long>(result.items),
                result.items == 1 ? "" : "s", snapshot.kind.c_str(), inv.args[0].c_str(),
                result.newHost ? "new" : "known", ShownName(host).c_str(), store.name().c_str());
    return tool::kExitDone;
}

int RunHosts(tool::Verb& verb) {
    const auto& inv = verb.options<HostsOptions>();
    CheckGroup(inv.group, verb.invocation().verb);
    FleetStore& store = verb.fleet();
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

int RunReport(tool::Verb& verb) {
    const auto& inv = verb.options<ReportOptions>();
    CheckGroup(inv.group, verb.invocation().verb);
    FleetStore& store = verb.fleet();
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

int RunOutliers(tool::Verb& verb) {
    const auto& inv = verb.options<OutliersOptions>();
    CheckGroup(inv.group, verb.invocation().verb);
    FleetStore& store = verb.fleet();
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

int RunBaseline(tool::Verb& verb) {
    const auto& inv = verb.options<BaselineOptions>();
    CheckGroup(inv.group, verb.invocation().verb);
    FleetStore& store = verb.fleet();
    std::string key;
    bool sign = tool::BundleKeyFromEnvironment(&key);
    BaselineSet baseline;
    {
        Transaction read(store.db(), false);
        baseline = ReadBaseline(store, inv.minShare, inv.group);
        read.Commit();
    }
    bool toFile = !inv.out.empty() && inv.out != "-";
    tool::BundleOutput output(toFile ? &inv.out : nullptr, {verb.invocation().store});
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

int RunDrift(tool::Verb& verb) {
    const auto& inv = verb.options<DriftOptions>();
    const std::string& hostName = verb.invocation().args[0];
    RequireName(hostName, "the HOST", verb.invocation().verb);
    FleetStore& store = verb.fleet();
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

int RunPage(tool::Verb& verb) {
    const auto& options = verb.options<PageOptions>();
    CheckGroup(options.group, verb.invocation().verb);
    return WritePage(verb.fleet(), options);
}

}  // namespace fleet

namespace tool {

// The fleet a verb's row needs, opened once.
fleet::FleetStore& Verb::fleet() {
    if (fleet_) return *static_cast<fleet::FleetStore*>(fleet_.get());
    const Invocation& inv = invocation();
    if (!NeedsFleet(inv.needs)) throw std::logic_error(inv.verb + " asked for a fleet its row does not name");
    const fleet::Access access = inv.needs == Needs::kFleetToWrite ? fleet::Access::kWrite : fleet::Access::kRead;
    auto store = std::make_shared<fleet::FleetStore>(fleet::OpenFleetDb(inv.store, access), access);
    fleet_ = store;
    return *store;
}

}  // namespace tool
