#include "fleet_page.h"

#include "fleet_answers.h"

#include "bundle/bundle_output.h"
#include "base/errors.h"

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <map>

namespace fleet {

PageAnswers ReadPageAnswers(FleetStore& store, const PageOptions& options) {
    PageAnswers answers;
    answers.store = store.name();
    answers.group = options.group;
    answers.minShare = options.minShare;
    Transaction read(store.db(), false);
    const std::vector<HostRow> hosts = store.Hosts(options.group);
    const std::int64_t total = store.HostCount(options.group);
    answers.hosts = HostsJson(hosts);
    const std::vector<ItemRow> report = store.Report(-1, options.group);
    answers.report = ReportJson(total, options.group, report);
    answers.outliers =
        OutliersJson(total, options.group, options.maxHosts, store.Outliers(options.maxHosts, options.group));
    // Each host against its own group's baseline, as `fleet drift HOST` compares it;
    // the contents of what the hosts hold from the report, which lists every item once.
    std::map<std::int64_t, const std::string*> contents;
    for (const auto& item : report) contents[item.itemId] = &item.content;
    std::map<std::string, BaselineSet> baselines;
    std::map<std::string, std::vector<ItemRow>> held = store.GroupHostItems(options.group);
    for (const auto& host : hosts) {
        auto found = baselines.find(host.group);
        if (found == baselines.end())
            found = baselines.emplace(host.group, ReadBaseline(store, options.minShare, host.group)).first;
        HostDrift drift = DriftOf(found->second, held[host.name]);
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
        answers.drifts.push_back(DriftJson(host, options.minShare, found->second, drift));
    }
    read.Commit();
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
