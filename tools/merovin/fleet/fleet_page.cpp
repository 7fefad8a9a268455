#include "fleet_page.h"

#include "fleet_answers.h"

#include "bundle/bundle_output.h"
#include "base/errors.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>
#include <unordered_map>

namespace fleet {

namespace {

// The learned items held by few hosts, with those hosts, in the order and
// form of FleetStore::Outliers: derived from the report and the hosts' items
// instead of a pass of its own over the host-item rows.
std::vector<ItemRow> OutliersOf(const std::vector<ItemRow>& report, std::int64_t maxHosts,
                                const std::map<std::string, std::vector<ItemRow>>& held) {
    std::vector<ItemRow> outliers;
    std::unordered_map<std::int64_t, size_t> at;
    for (const auto& item : report)
        if (item.table != kTerminalInfoIndex && item.hosts <= maxHosts) {
            at.emplace(item.itemId, outliers.size());
            outliers.push_back(item);
        }
    for (const auto& [host, items] : held)
        for (const auto& item : items) {
            auto found = at.find(item.itemId);
            if (found != at.end()) outliers[found->second].hostNames.push_back(host);
        }
    std::sort(outliers.begin(), outliers.end(), [](const ItemRow& a, const ItemRow& b) {
        if (a.hosts != b.hosts) return a.hosts < b.hosts;
        if (a.table != b.table) return a.table < b.table;
        return a.content != b.content ? a.content < b.content : a.itemId < b.itemId;
    });
    for (auto& item : outliers) std::sort(item.hostNames.begin(), item.hostNames.end());  // byte order
    return outliers;
}

// Every group's baseline as ReadBaseline reads it (the group "" is every
// host), counted from the hosts' items of one read.
std::map<std::string, BaselineSet> BaselinesOf(const std::vector<HostRow>& hosts, double share,
                                               const std::vector<ItemRow>& report,
                                               const std::map<std::string, std::vector<ItemRow>>& held) {
    std::map<std::string, std::unordered_map<std::int64_t, std::int64_t>> counts;  // group -> item -> hosts
    std::map<std::string, BaselineSet> baselines;
    const bool ungrouped = std::any_of(hosts.begin(), hosts.end(), [](const HostRow& host) { return host.group.empty(); });
    auto count = [&](const std::string& group, const HostRow& host) {
        ++baselines[group].total;
        auto found = held.find(host.name);
        if (found == held.end()) return;
        auto& counted = counts[group];
        for (const auto& item : found->second) ++counted[item.itemId];
    };
    for (const auto& host : hosts) {
        if (!host.group.empty()) count(host.group, host);
        if (ungrouped) count("", host);
    }
    for (auto& [group, baseline] : baselines) {
        baseline.needed = HostsForShare(share, baseline.total);
        const auto& counted = counts[group];
        for (const auto& item : report) {
            if (item.table == kTerminalInfoIndex) continue;
            auto found = counted.find(item.itemId);
            if (found == counted.end() || found->second < baseline.needed) continue;
            baseline.items.push_back({item.itemId, item.table, item.content, found->second, {}});
        }
        std::sort(baseline.items.begin(), baseline.items.end(), [](const ItemRow& a, const ItemRow& b) {
            return a.table != b.table ? a.table < b.table : a.content < b.content;
        });
    }
    return baselines;
}

}  // namespace

// Every answer from three passes in one read: the hosts, the report, and the
// hosts' items; outliers, baselines and drift are counted from them.
PageAnswers ReadPageAnswers(FleetStore& store, const PageOptions& options) {
    PageAnswers answers;
    answers.store = store.name();
    answers.group = options.group;
    answers.minShare = options.minShare;
    Transaction read(store.db(), false);
    const std::vector<HostRow> hosts = store.Hosts(options.group);
    const auto total = static_cast<std::int64_t>(hosts.size());
    answers.hosts = HostsJson(hosts);
    const std::vector<ItemRow> report = store.Report(-1, options.group);
    std::map<std::string, std::vector<ItemRow>> held = store.GroupHostItems(options.group);
    read.Commit();  // nothing more is read
    answers.report = ReportJson(total, options.group, report);
    answers.outliers = OutliersJson(total, options.group, options.maxHosts, OutliersOf(report, options.maxHosts, held));
    // Each host against its own group's baseline, as `fleet drift HOST` compares it;
    // the contents of what the hosts hold from the report, which lists every item once.
    std::unordered_map<std::int64_t, const std::string*> contents;
    for (const auto& item : report) contents[item.itemId] = &item.content;
    const std::map<std::string, BaselineSet> baselines = BaselinesOf(hosts, options.minShare, report, held);
    for (const auto& host : hosts) {
        const BaselineSet& baseline = baselines.at(host.group);
        HostDrift drift = DriftOf(baseline, held[host.name]);
        std::vector<ItemRow> extra;  // with their contents
        for (const ItemRow* item : drift.extra) {
            extra.push_back(*item);
            extra.back().content = *contents.at(item->itemId);
        }
        // In the order `fleet drift` lists them: slot, then content.
        std::sort(extra.begin(), extra.end(), [](const ItemRow& a, const ItemRow& b) {
            return a.table != b.table ? a.table < b.table : a.content < b.content;
        });
        for (size_t i = 0; i < extra.size(); ++i) drift.extra[i] = &extra[i];
        answers.drifts.push_back(DriftJson(host, options.minShare, baseline, drift));
    }
    return answers;
}

int WritePage(FleetStore& store, const PageOptions& options) {
    const PageAnswers answers = ReadPageAnswers(store, options);
    const std::string html = PageHtml(answers, static_cast<std::int64_t>(std::time(nullptr)));
    const bool toFile = !options.out.empty() && options.out != "-";
    tool::BundleOutput output(toFile ? &options.out : nullptr);
    output.Write(html);
    output.Complete();
    if (toFile)
        std::printf("page of %u host%s of %s (%zu KB) written to %s\n", answers.hosts["hosts"].size(),
                    answers.hosts["hosts"].size() == 1 ? "" : "s", Scope(options.group).c_str(),
                    (html.size() + 1023) / 1024, options.out.c_str());
    return tool::kExitDone;
}

}  // namespace fleet
