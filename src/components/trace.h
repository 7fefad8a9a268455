// The process-wide holder of the log component, and the two forwarders through
// which the library logs. Without a log object every call is dropped.
#ifndef MEROVIN_COMPONENTS_TRACE_H
#define MEROVIN_COMPONENTS_TRACE_H

#include <mutex>
#include <string>

#include "components/trace_sink.h"
#include "platform/platform.h"

struct TraceSinkHolder {
    platform::ModuleHandle module = nullptr;  // libtracesink, never unloaded
    ITraceSink* sink = nullptr;               // the log object, never released
    // Loads and attaches the log component; run once, on the first log line or
    // whenever the library first needs its log (null: nothing to load).
    void (*attach)() = nullptr;
    std::once_flag attached;
};

// Made on first use, never freed.
TraceSinkHolder* GetTraceSinkHolder();
// The log object, attaching it first if that has not happened yet; or null.
ITraceSink* CurrentTraceSink();

// Says line ("Merovin: " before it) on the debugger output, where a part
// that is missing must still be heard when there is no log to say it in.
void TellDebugOutput(const std::wstring& line);

void TraceNarrow(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void TraceWide(int level, const char* file, int line, const wchar_t* format, ...);

#endif
