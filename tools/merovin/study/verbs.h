// The verbs of the tool. Each returns the exit status or throws ToolError /
// UsageError.
#ifndef MEROVIN_TOOL_VERBS_H
#define MEROVIN_TOOL_VERBS_H

#include "study/session.h"

namespace tool {

int RunTables(Session& session);
int RunCount(Session& session);
int RunList(Session& session);
int RunAdd(Session& session);
int RunClear(Session& session);
int RunDelete(Session& session);
int RunExport(Session& session);
int RunImport(Session& session);
int RunDiff(Session& session);
int RunCheck(Session& session);
int RunSalvage(Session& session);

}  // namespace tool

#endif
