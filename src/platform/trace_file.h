// The file MEROVIN_DEBUG_OUTPUT names: opened once as the log file is
// (log_file.h: never through a link or a folder another user could change,
// made its owner's only), and opened anew when the setting names another.
#ifndef MEROVIN_PLATFORM_TRACE_FILE_H
#define MEROVIN_PLATFORM_TRACE_FILE_H

#include <string>

namespace platform {

// Appends bytes to the file named path (UTF-8). A path that cannot be opened
// or is refused is said once on standard error; its text is then dropped.
// Callers serialise the calls.
void AppendToTraceFile(const std::string& path, const std::string& bytes);

}  // namespace platform

#endif
