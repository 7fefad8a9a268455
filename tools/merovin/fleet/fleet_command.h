// merovin fleet VERB --fleet STORE [ARGUMENTS] [OPTIONS]: the studies of many
// workstations in one store.
#ifndef MEROVIN_TOOL_FLEET_FLEET_COMMAND_H
#define MEROVIN_TOOL_FLEET_FLEET_COMMAND_H

#include <cstdint>
#include <string>
#include <vector>

namespace fleet {

struct FleetInvocation {
    std::string verb;  // "" when only --help was asked for
    bool help = false;
    std::string store;   // --fleet
    std::string libDir;  // --lib
    std::vector<std::string> args;
    bool hostGiven = false;
    std::string host;  // --host
    bool groupGiven = false;
    std::string group;  // --group
    std::string table;  // --table
    std::int64_t maxHosts = 1;
    bool minShareGiven = false;
    double minShare = 0.5;  // drift's default
    std::string out;        // --out
    bool json = false;
};

// words: what follows "fleet". Throws tool::UsageError.
FleetInvocation ParseFleetCommandLine(const std::vector<std::string>& words);

std::string FleetHelp(const std::string& verb);  // "" for the overview
std::string FleetUsageLine(const std::string& verb);

// The exit status of `merovin fleet ...`; argv[0] is "fleet".
int RunFleet(int argc, char** argv);

}  // namespace fleet

#endif
