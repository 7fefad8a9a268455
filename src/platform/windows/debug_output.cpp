// Debugger output. By default it goes where a Windows component's goes: to
// the system's debugger channel (OutputDebugStringW), which a debugger or a
// viewer such as DebugView shows. Each write costs a system round trip (an
// exception dispatch under a debugger, a look for the listener's shared
// buffer otherwise), so it is made only while someone receives it: a debugger
// is attached, or a listener has made the channel's "buffer ready" event. The
// listener is looked for at most once per kListenerRecheckMs; a debugger is
// asked for at every write (it is a flag in the process). A listener that is
// running is seen at the first write and keeps receiving every text.
// MEROVIN_DEBUG_OUTPUT works as on every system: "stderr", a file that the
// text is appended to in UTF-8, or "off".
#include "platform/windows/win32.h"

#include <atomic>
#include <cstdio>
#include <mutex>

#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

namespace {
constexpr ULONGLONG kListenerRecheckMs = 100;

bool Off(const std::string& target) { return target == "off"; }

bool ListenerRunning() {
    // The tick of the last look plus one (0: never looked) and what it saw.
    static std::atomic<ULONGLONG> lookedAt{0};
    static std::atomic<bool> running{false};
    const ULONGLONG now = GetTickCount64();
    const ULONGLONG last = lookedAt.load(std::memory_order_acquire);
    if (last != 0 && now - (last - 1) < kListenerRecheckMs) return running.load(std::memory_order_relaxed);
    HANDLE ready = OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY");
    const bool found = ready != nullptr;
    if (ready) CloseHandle(ready);
    running.store(found, std::memory_order_relaxed);
    lookedAt.store(now + 1, std::memory_order_release);
    return found;
}

bool SomeoneReceives() { return IsDebuggerPresent() || ListenerRunning(); }
}  // namespace

bool DebugOutputEnabled() {
    const std::string& target = CurrentSettings().debugOutput;
    if (Off(target)) return false;
    return !target.empty() || SomeoneReceives();
}

void DebugOutput(const wchar_t* text) {
    if (!text) return;
    const std::string& target = CurrentSettings().debugOutput;
    if (Off(target)) return;
    if (target.empty()) {
        if (SomeoneReceives()) OutputDebugStringW(text);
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
