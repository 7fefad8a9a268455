#include "library/busy.h"

#include "library/store_path.h"
#include "system/os.h"

namespace tool {

bool HeldByAnotherProgram(const std::string& logLines) {
    return logLines.find("database is locked") != std::string::npos;  // SQLITE_BUSY's own words
}

ToolError InUse(const std::string& path, const std::string& logLines) {
    std::string timeout;
    const std::string wait = os::GetVariable("ROWKEEPER_BUSY_TIMEOUT_MS", &timeout) && !timeout.empty()
                                 ? "ROWKEEPER_BUSY_TIMEOUT_MS, set to '" + timeout +
                                       "' here; 5000 ms when unset or not a whole number"
                                 : "ROWKEEPER_BUSY_TIMEOUT_MS, 5000 ms by default";
    return ToolError(path + ": the study is in use by another program; try again when it has finished",
                     logLines + "the library waited for it as long as its busy timeout allows (" + wait + ")");
}

// Either phrase is enough, as SQLite and the C++ runtime word it differently.
bool RanOutOfMemory(const std::string& logLines) {
    return logLines.find("out of memory") != std::string::npos || logLines.find("std::bad_alloc") != std::string::npos;
}

ToolError OutOfMemory(const std::string& what, const std::string& logLines) {
    return ToolError(what + ": the library ran out of memory",
                     logLines + "nothing is wrong with the study or the input: free memory and try again");
}

namespace {

bool Says(const std::string& logLines, const char* words) { return logLines.find(words) != std::string::npos; }

}  // namespace

bool NamedCause(const std::string& what, const std::string& path, const std::string& logLines, ToolError* error) {
    if (HeldByAnotherProgram(logLines)) {
        *error = InUse(path, what + "\n" + logLines);
        return true;
    }
    if (RanOutOfMemory(logLines)) {
        *error = OutOfMemory(what, logLines);
        return true;
    }
    if (Says(logLines, "database disk image is malformed")) {  // SQLITE_CORRUPT's words
        *error = ToolError(what + ": the study " + path + " is damaged",
                           logLines + "`merovin --db " + path + " check` names the damaged tables and pages; " +
                               "`merovin --db " + path + " salvage --to NEW.db` saves every row that can still be "
                               "read");
        return true;
    }
    if (Says(logLines, "attempt to write a readonly database")) {  // SQLITE_READONLY's words
        *error = ToolError(what + ": the study " + path + " may not be written by this user",
                           logLines + "the file (or its folder, where SQLite keeps its journal) is write-protected "
                                      "or on a read-only file system: run as a user who may write both");
        return true;
    }
    // SQLITE_CANTOPEN on a study that exists: its journal could not be made
    // (a new study's folder is told apart by NotOpened).
    const std::string folder = StudyFolder(path);
    if (Says(logLines, "unable to open database file") && os::InspectPath(path).kind == os::FileKind::kRegular &&
        !os::DirectoryIsWritable(folder)) {
        *error = ToolError(what + ": this user may not write the folder " + folder +
                               ", where SQLite keeps the study's journal while it writes",
                           logLines + "run as a user who may write " + folder + " (the study's owner), or move the "
                                      "study to a folder this user may write");
        return true;
    }
    return false;
}

}  // namespace tool
