#include "components/trace.h"

#include <cstdarg>

TraceSinkHolder* GetTraceSinkHolder() {
    // A static object, never torn down on purpose (its fields are plain
    // pointers): the log stays usable until the process ends.
    static TraceSinkHolder holder;
    return &holder;
}

ITraceSink* CurrentTraceSink() {
    TraceSinkHolder* holder = GetTraceSinkHolder();
    // The attach routine must not log itself: it runs inside this once.
    if (holder->attach) std::call_once(holder->attached, holder->attach);
    return holder->sink;
}

void TellDebugOutput(const std::wstring& line) {
    platform::DebugOutput((L"Merovin: " + line + L"\r\n").c_str());
}

void TraceNarrow(int level, const char* file, int line, const char* format, ...) {
    ITraceSink* sink = CurrentTraceSink();
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->LogNarrow(level, file, line, format, args);
    va_end(args);
}

void TraceWide(int level, const char* file, int line, const wchar_t* format, ...) {
    ITraceSink* sink = CurrentTraceSink();
    if (!sink) return;
    va_list args;
    va_start(args, format);
    sink->LogWide(level, file, line, format, args);
    va_end(args);
}
