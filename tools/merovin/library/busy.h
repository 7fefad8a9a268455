// A study held by another program's transaction: SQLite answers "database is
// locked" once the executor's busy timeout has passed, and the library's log
// line carries that reason. Told apart from a wrong key or a faulty item, it
// is reported as what it is. So is a call that ran out of memory, which the
// result codes cannot always say (a failed open, a converter's STUDY_ERR_JSON).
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

// Whether the library's log lines say that memory ran out: SQLite's and the
// executor's "out of memory", the converter's "std::bad_alloc".
bool RanOutOfMemory(const std::string& logLines);

// "WHAT: the library ran out of memory", the log lines and what to do.
ToolError OutOfMemory(const std::string& what, const std::string& logLines);

}  // namespace tool

#endif
