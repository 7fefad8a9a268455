#include "fleet_page.h"

#include "fleet_answers.h"

#include "bundle/bundle_output.h"
#include "base/errors.h"

#include <cstdio>
#include <ctime>
#include <map>

namespace fleet {

PageAnswers ReadPageAnswers(FleetStore& store, const tool::Invocation& inv) {
    PageAnswers answers;
    answers.store = store.name();
    answers.group = inv.group;
    answers.minShare = inv.minShare;
    Transaction read(store.db(), false);
    const std::vector<HostRow> hosts = store.Hosts(inv.group);
    const std::int64_t total = store.HostCount(inv.group);
    answers.hosts = HostsJson(hosts);
    answers.report = ReportJson(total, inv.group, store.Report(-1, inv.group));
    answers.outliers = OutliersJson(total, inv.group, inv.maxHosts, store.Outliers(inv.maxHosts, inv.group));
    // Each host against its own group's baseline, as `fleet drift HOST` compares it.
    std::map<std::string, BaselineSet> baselines;
    std::map<std::string, std::vector<ItemRow>> held = store.GroupHostItems(inv.group);
    for (const auto& host : hosts) {
        auto found = baselines.find(host.group);
        if (found == baselines.end())
            found = baselines.emplace(host.group, ReadBaseline(store, inv.minShare, host.group)).first;
        const std::vector<ItemRow>& items = held[host.name];
        answers.drifts.push_back(DriftJson(host, inv.minShare, found->second, DriftOf(found->second, items)));
    }
    read.Commit();
    return answers;
}

int WritePage(FleetStore& store, const tool::Invocation& inv) {
    const PageAnswers answers = ReadPageAnswers(store, inv);
    const std::string html = PageHtml(answers, static_cast<std::int64_t>(std::time(nullptr)));
    const bool toFile = !inv.out.empty() && inv.out != "-";
    tool::BundleOutput output(toFile ? &inv.out : nullptr);
    output.Write(html);
    output.Complete();
    if (toFile)
        std::printf("page of %u host%s of %s (%zu KB) written to %s\n", answers.hosts["hosts"].size(),
                    answers.hosts["hosts"].size() == 1 ? "" : "s", Scope(inv.group).c_str(),
                    (html.size() + 1023) / 1024, inv.out.c_str());
    return tool::kExitDone;
}

}  // namespace fleet
