// One command line, parsed: the verb and everything given for it. Every verb
// receives its arguments this way (cli/command_line.cpp fills it).
#ifndef MEROVIN_TOOL_INVOCATION_H
#define MEROVIN_TOOL_INVOCATION_H

#include <cstdint>
#include <string>
#include <vector>

namespace tool {

struct Invocation {
    std::string verb;               // "list", "fleet push"; "" or "fleet" when only help was asked for
    bool help = false;              // --help, -h, or the verb "help"
    std::string libDir;             // --lib
    std::vector<std::string> args;  // the verb's positional arguments

    // The study verbs'.
    std::string db;                 // --db
    bool pageGiven = false;
    int page = 1;                   // --page
    bool pageSizeGiven = false;
    int pageSize = 50;              // --page-size
    bool pretty = false;            // --pretty
    bool verbose = false;           // --verbose, -v
    bool replace = false;           // --replace
    bool allowOlder = false;        // --allow-older
    bool allowOtherStudy = false;   // --allow-other-study
    std::string to;                 // --to, the study salvage writes

    // The fleet verbs'.
    std::string store;              // --fleet
    bool hostGiven = false;
    std::string host;               // --host
    bool groupGiven = false;
    std::string group;              // --group
    std::string table;              // --table, a table key
    std::int64_t maxHosts = 1;      // --max-hosts
    bool minShareGiven = false;
    double minShare = 0.5;          // --min-share (drift's default)
    std::string out;                // --out
    bool json = false;              // --json
};

}  // namespace tool

#endif
