// The parsed command line:
//   merovin [--db PATH] [--lib DIR] VERB [ARGUMENTS] [OPTIONS]
// Options may stand before or after the verb; "--" ends them.
#ifndef MEROVIN_TOOL_COMMAND_LINE_H
#define MEROVIN_TOOL_COMMAND_LINE_H

#include <string>
#include <vector>

namespace tool {

struct Invocation {
    std::string verb;               // "" when only --help was asked for
    bool help = false;              // --help, -h, or the verb "help"
    std::string db;                 // --db
    std::string libDir;             // --lib
    std::vector<std::string> args;  // the verb's positional arguments
    bool pageGiven = false;
    int page = 1;                   // --page
    bool pageSizeGiven = false;
    int pageSize = 50;              // --page-size
    bool pretty = false;            // --pretty
    bool verbose = false;           // --verbose, -v
    bool replace = false;           // --replace
    std::string to;                 // --to
};

// Throws UsageError for anything the verb does not take.
Invocation ParseCommandLine(int argc, char** argv);

}  // namespace tool

#endif
