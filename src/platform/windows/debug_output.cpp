// Debugger output. By default it goes where a Windows component's goes: to
// the system's debugger channel (OutputDebugStringW), which a debugger or a
// viewer such as DebugView shows and which costs nothing when nobody listens.
// MEROVIN_DEBUG_OUTPUT works as on every system: "stderr", or a file that the
// text is appended to in UTF-8.
#include "platform/windows/win32.h"

#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

bool DebugOutputEnabled() { return true; }

void DebugOutput(const wchar_t* text) {
    if (!text) return;
    const std::string& target = CurrentSettings().debugOutput;
    if (target.empty()) {
        OutputDebugStringW(text);
        return;
    }
    std::string bytes = WideToUtf8(text);
    static std::mutex lock;  // keeps the writes of concurrent calls whole
    std::lock_guard<std::mutex> guard(lock);
    if (target == "stderr") {
        std::fwrite(bytes.data(), 1, bytes.size(), stderr);
        std::fflush(stderr);
        return;
    }
    if (FILE* file = _wfopen(Utf8ToWide(target).c_str(), L"ab")) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
        std::fclose(file);
    }
}

}  // namespace platform
