// merovin fleet VERB --fleet STORE [ARGUMENTS] [OPTIONS]: the studies of many
// workstations in one store. The command line is the tool's own
// (cli/command_line.cpp); cli/verb_table.cpp names each verb's function here.
#ifndef MEROVIN_TOOL_FLEET_FLEET_VERBS_H
#define MEROVIN_TOOL_FLEET_FLEET_VERBS_H

#include "study/verb.h"

#include <cstdint>
#include <optional>
#include <string>

namespace fleet {

// The verbs' own options, as their option rows fill them. A group of "" is
// every group.
struct PushOptions {
    std::optional<std::string> host;   // --host, else the study's "onlyid"
    std::optional<std::string> group;  // --group; a host keeps its group when omitted
};
struct HostsOptions {
    std::string group;
    bool json = false;
};
struct ReportOptions {
    std::string table;  // --table, a table key; "" for every table
    std::string group;
    bool json = false;
};
struct OutliersOptions {
    std::int64_t maxHosts = 1;
    std::string group;
    bool json = false;
};
struct BaselineOptions {
    double minShare = 0;  // --min-share, which baseline requires
    std::string group;
    std::string out;      // "" or "-": standard output
};
struct DriftOptions {
    double minShare = 0.5;
    bool json = false;
};
struct PageOptions {
    std::string group;
    std::int64_t maxHosts = 1;
    double minShare = 0.5;
    std::string out;
};

int RunPush(tool::Verb& verb);
int RunHosts(tool::Verb& verb);
int RunReport(tool::Verb& verb);
int RunOutliers(tool::Verb& verb);
int RunBaseline(tool::Verb& verb);
int RunDrift(tool::Verb& verb);
int RunPage(tool::Verb& verb);

}  // namespace fleet

#endif
