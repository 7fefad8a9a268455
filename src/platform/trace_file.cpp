#include "platform/trace_file.h"

#include <cstdio>

#include "platform/log_file.h"
#include "platform/utf8.h"

namespace platform {

void AppendToTraceFile(const std::string& path, const std::string& bytes) {
    // Goes with the library: a library unloaded and loaded again must leave
    // nothing of the old one behind.
    static LogFile file;
    static std::string openedFor;
    if (openedFor != path) {
        openedFor = path;
        std::string reason;
        if (!file.Open(Utf8ToWide(path), 0, &reason) && StandardErrorPresent())
            std::fprintf(stderr,
                         "merovin: %s the trace file named by MEROVIN_DEBUG_OUTPUT, \"%s\" (%s); the trace is "
                         "dropped until it can be opened. Give a path whose folders only root or this user "
                         "can write.\n",
                         file.refused() ? "refusing" : "cannot open", path.c_str(), reason.c_str());
    }
    file.Append(bytes);
}

}  // namespace platform
