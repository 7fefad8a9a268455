// A study held by another program's transaction: SQLite answers "database is
// locked" once the executor's busy timeout has passed, and the library's log
// line carries that reason. Told apart from a wrong key or a faulty item, it
// is reported as what it is.
#ifndef MEROVIN_TOOL_BUSY_H
#define MEROVIN_TOOL_BUSY_H

#include "base/errors.h"

#include <string>

namespace tool {

// Whether the library's log lines say that another connection held the study.
bool HeldByAnotherProgram(const std::string& logLines);

// "PATH: the study is in use by another program; ...", the log lines and how
// long the executor waited in its hint.
ToolError InUse(const std::string& path, const std::string& logLines);

}  // namespace tool

#endif
