// Why a call into the library failed, as its log lines say: another program
// holding the study (SQLite's "database is locked", once the executor's busy
// timeout has passed), memory run out, a damaged file, a study that may not be
// written. The lines are the tool's own copy of the library's log, caught
// wherever TRACESINK_LOG sends it, so the cause found is the same either way.
// Told apart from a wrong key or a faulty item, each is reported as what it is.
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

// The cause the library's lines name, if one of those above or a damaged or
// write-protected study: true with *error set to "WHAT: CAUSE" (path is the
// study's, for the hints); false when the lines name none of them.
bool NamedCause(const std::string& what, const std::string& path, const std::string& logLines, ToolError* error);

}  // namespace tool

#endif
