// The verbs of the tool on one study. Each returns the exit status or throws
// ToolError / UsageError; cli/verb_table.cpp names each with what it needs.
#ifndef MEROVIN_TOOL_VERBS_H
#define MEROVIN_TOOL_VERBS_H

#include "study/verb.h"

#include <optional>
#include <string>

namespace tool {

// The verbs' own options, as their option rows fill them.
struct NoOptions {};
struct ListOptions {
    std::optional<int> page;      // --page
    std::optional<int> pageSize;  // --page-size
    bool pretty = false;          // --pretty
};
struct ImportOptions {
    bool replace = false;          // --replace
    bool allowOlder = false;       // --allow-older
    bool allowOtherStudy = false;  // --allow-other-study
};
struct DiffOptions {
    bool verbose = false;  // --verbose, -v
};
struct SalvageOptions {
    std::string to;  // --to, the study salvage makes
};

int RunTables(Verb& verb);
int RunCount(Verb& verb);
int RunList(Verb& verb);
int RunAdd(Verb& verb);
int RunClear(Verb& verb);
int RunDelete(Verb& verb);
int RunExport(Verb& verb);
int RunImport(Verb& verb);
int RunDiff(Verb& verb);
int RunCheck(Verb& verb);
int RunSalvage(Verb& verb);

}  // namespace tool

#endif
