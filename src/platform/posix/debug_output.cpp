// Debugger output: dropped unless MEROVIN_DEBUG_OUTPUT names "stderr" or a
// file; "off" drops it as on Windows.
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/trace_file.h"

namespace platform {

bool DebugOutputEnabled() {
    const std::string& target = CurrentSettings().debugOutput;
    return !target.empty() && target != "off";
}

void DebugOutput(const wchar_t* text) {
    if (!text || !DebugOutputEnabled()) return;
    const std::string& target = CurrentSettings().debugOutput;
    std::string bytes = WideToUtf8(text);
    static std::mutex lock;  // keeps the writes of concurrent calls whole
    std::lock_guard<std::mutex> guard(lock);
    if (target == "stderr") {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        return;
    }
    AppendToTraceFile(target, bytes);
}

}  // namespace platform
