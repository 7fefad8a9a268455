// Debugger output. By default it goes where a Windows component's goes: to
// the system's debugger channel, which a debugger or a viewer such as
// DebugView shows. It is written only while someone receives it: a debugger
// is attached (asked at every write: a flag in the process), or a listener
// has made the channel's "buffer ready" event (looked for at most once per
// kListenerRecheckMs). A listener that is running is seen at the first write
// and keeps receiving every text.
//
// A debugger receives the text from OutputDebugStringW. A listener receives
// it from our own writer of the channel's protocol, not from
// OutputDebugStringW: that one waits for the channel's lock without end and
// then up to 10 s for the listener, and a listener that has gone away (killed
// while writers held its objects open, so they outlive it) or stopped
// answering made every statement of every thread wait out those 10 s in
// turn. Ours waits at most kWaitMs for the lock and for the buffer, and after
// a wait that ran out counts the channel as having nobody for kBackOffMs: a
// dead listener costs each thread at most one short wait per back-off.
// MEROVIN_DEBUG_OUTPUT works as on every system: "stderr", a file that the
// text is appended to in UTF-8, or "off".
#include "platform/windows/win32.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/trace_file.h"

namespace platform {

namespace {
constexpr ULONGLONG kListenerRecheckMs = 100;
// A listener takes a text within microseconds; 500 ms leaves a listener that
// a loaded machine has not scheduled for a while hundreds of times that, and
// keeps what a dead one costs a thread to about a twentieth of the back-off.
constexpr DWORD kWaitMs = 500;
// Long enough that a dead listener costs little, short enough that one that
// was only slow is heard again soon.
constexpr ULONGLONG kBackOffMs = 10000;
// The listener's buffer: the writer's process id, then the text and its zero.
constexpr size_t kBufferSize = 4096;
constexpr size_t kPieceMax = kBufferSize - sizeof(DWORD) - 1;

// The tick before which the channel counts as having nobody (0: none).
std::atomic<ULONGLONG> quietUntil{0};

void BackOff() { quietUntil.store(GetTickCount64() + kBackOffMs, std::memory_order_relaxed); }
bool Quiet() { return GetTickCount64() < quietUntil.load(std::memory_order_relaxed); }

bool Off(const std::string& target) { return target == "off"; }

bool ListenerRunning() {
    // The tick of the last look plus one (0: never looked) and what it saw.
    static std::atomic<ULONGLONG> lookedAt{0};
    static std::atomic<bool> running{false};
    if (Quiet()) return false;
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

// The lock every writer of the channel takes, OutputDebugString's included;
// made here when no writer has made it yet. Kept for the process's life.
HANDLE ChannelLock() {
    static const HANDLE lock = [] {
        HANDLE h = OpenMutexW(SYNCHRONIZE, FALSE, L"DBWinMutex");
        return h ? h : CreateMutexExW(nullptr, L"DBWinMutex", 0, SYNCHRONIZE);
    }();
    return lock;
}

// The listener's objects, opened for one write and closed at its end: held
// no longer, so that they go when the listener goes.
class Listener {
public:
    Listener()
        : buffer_(OpenFileMappingW(FILE_MAP_WRITE, FALSE, L"DBWIN_BUFFER")),
          bufferReady_(OpenEventW(SYNCHRONIZE, FALSE, L"DBWIN_BUFFER_READY")),
          dataReady_(OpenEventW(EVENT_MODIFY_STATE, FALSE, L"DBWIN_DATA_READY")),
          view_(buffer_ ? static_cast<char*>(MapViewOfFile(buffer_, FILE_MAP_WRITE, 0, 0, kBufferSize)) : nullptr) {}
    ~Listener() {
        if (view_) UnmapViewOfFile(view_);
        for (HANDLE h : {buffer_, bufferReady_, dataReady_})
            if (h) CloseHandle(h);
    }
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;

    bool there() const { return view_ && bufferReady_ && dataReady_; }

    // Hands one piece over once the listener has taken the last; false when
    // it did not within kWaitMs.
    bool Give(const char* piece, size_t length) {
        if (WaitForSingleObject(bufferReady_, kWaitMs) != WAIT_OBJECT_0) return false;
        const DWORD pid = GetCurrentProcessId();
        std::memcpy(view_, &pid, sizeof pid);
        std::memcpy(view_ + sizeof pid, piece, length);
        view_[sizeof pid + length] = '\0';
        SetEvent(dataReady_);
        return true;
    }

private:
    HANDLE buffer_;
    HANDLE bufferReady_;
    HANDLE dataReady_;
    char* view_;
};

// The bytes OutputDebugStringW hands a listener: the text in the system's
// ANSI code page (not MEROVIN_CODEPAGE's), characters it lacks replaced as
// the system replaces them.
std::string ChannelBytes(const wchar_t* text) { return WideToCodePage(CP_ACP, text, wcslen(text)); }

// A text longer than the buffer goes in pieces, one after the other under
// the lock, as OutputDebugString sends it.
void WriteToListener(const wchar_t* text) {
    const std::string bytes = ChannelBytes(text);
    HANDLE lock = ChannelLock();
    if (!lock) return;
    Listener listener;
    if (!listener.there()) return;
    const DWORD waited = WaitForSingleObject(lock, kWaitMs);
    if (waited != WAIT_OBJECT_0 && waited != WAIT_ABANDONED) {  // abandoned: its owner died, it is ours
        BackOff();
        return;
    }
    if (Quiet()) {  // the writer before us waited in vain: no second wait
        ReleaseMutex(lock);
        return;
    }
    size_t at = 0;
    do {
        const size_t piece = std::min(bytes.size() - at, kPieceMax);
        if (!listener.Give(bytes.data() + at, piece)) {
            BackOff();
            break;
        }
        at += piece;
    } while (at < bytes.size());
    ReleaseMutex(lock);
}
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
        if (IsDebuggerPresent())
            OutputDebugStringW(text);  // the debugger takes it as an exception, no listener involved
        else if (ListenerRunning())
            WriteToListener(text);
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
    AppendToTraceFile(target, bytes);
}

}  // namespace platform
