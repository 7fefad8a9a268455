// merovin fleet page: the fleet's answers (hosts, report, outliers and every
// host's drift, as --json gives them) as one self-contained HTML file that
// asks for nothing outside itself.
#ifndef MEROVIN_TOOL_FLEET_FLEET_PAGE_H
#define MEROVIN_TOOL_FLEET_FLEET_PAGE_H

#include "fleet_store.h"

#include "fleet_verbs.h"

#include <json/value.h>

#include <string>
#include <vector>

namespace fleet {

// What the page shows, each part the document its verb prints with --json.
struct PageAnswers {
    std::string store;        // as messages name it
    std::string group;        // "" for every group
    double minShare = 0.5;    // of the drift baselines
    Json::Value hosts;        // fleet hosts
    Json::Value report;       // fleet report
    Json::Value outliers;     // fleet outliers
    std::vector<Json::Value> drifts;  // fleet drift of each host, in the hosts' order
};

// Reads every answer in one read transaction.
PageAnswers ReadPageAnswers(FleetStore& store, const PageOptions& options);

// The page's HTML; writtenAt: the time it names, seconds since 1970 (UTC).
std::string PageHtml(const PageAnswers& answers, std::int64_t writtenAt);

// fleet page --out FILE (or standard output).
int WritePage(FleetStore& store, const PageOptions& options);

}  // namespace fleet

#endif
