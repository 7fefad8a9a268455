// Every verb of the tool in one table, as git keeps its commands: what each
// takes (arguments and options) and what its help says. The parser and the
// help texts both read it.
#ifndef MEROVIN_TOOL_VERB_TABLE_H
#define MEROVIN_TOOL_VERB_TABLE_H

#include <cstddef>
#include <string>
#include <vector>

namespace tool {

enum class VerbFamily { kStudy, kFleet, kTool };  // kTool: needs neither --db nor --fleet

struct VerbRow {
    const char* name;      // "list", "fleet push"
    VerbFamily family;     // a study verb needs --db, a fleet verb --fleet, a tool verb neither
    size_t minArgs;
    size_t maxArgs;
    const char* options;   // the options it takes besides --lib and --help, blank separated
    const char* usage;
    const char* text;      // its help, after the usage line
};

const std::vector<VerbRow>& Verbs();
const VerbRow* FindVerb(const std::string& name);

// "tables, count, ..." of one family; the fleet's without "fleet ".
std::string VerbNames(VerbFamily family);

// Whether row takes option (the long form, "--page").
bool Takes(const VerbRow& row, const std::string& option);

}  // namespace tool

#endif
