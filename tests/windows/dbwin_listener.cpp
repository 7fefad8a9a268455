// A debugger-output listener as DebugView is one: it makes the channel's
// shared buffer and its two events, and writes every text it receives to its
// standard output, each followed by a line feed. It says "listening" once it
// is ready, and ends after 60 s without a text.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstring>

namespace {
void Say(const char* text, DWORD length) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, nullptr);
}
}  // namespace

int main() {
    constexpr DWORD kBufferSize = 4096;  // a process id, then the text and its zero
    HANDLE buffer = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kBufferSize,
                                       L"DBWIN_BUFFER");
    HANDLE ready = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_BUFFER_READY");
    HANDLE data = CreateEventW(nullptr, FALSE, FALSE, L"DBWIN_DATA_READY");
    if (!buffer || !ready || !data) return 2;
    auto* view = static_cast<const char*>(MapViewOfFile(buffer, FILE_MAP_READ, 0, 0, kBufferSize));
    if (!view) return 2;
    Say("listening\n", 10);
    for (;;) {
        SetEvent(ready);
        if (WaitForSingleObject(data, 60000) != WAIT_OBJECT_0) return 0;
        const char* text = view + sizeof(DWORD);
        Say(text, static_cast<DWORD>(strnlen(text, kBufferSize - sizeof(DWORD))));
        Say("\n", 1);
    }
}
