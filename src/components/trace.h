// The process-wide holder of the log component, and the two forwarders through
// which the library logs. Without a log object every call is dropped.
#ifndef MEROVIN_COMPONENTS_TRACE_H
#define MEROVIN_COMPONENTS_TRACE_H

#include "components/trace_sink.h"
#include "platform/platform.h"

struct TraceSinkHolder {
    platform::ModuleHandle module = nullptr;  // libtracesink, never unloaded
    ITraceSink* sink = nullptr;               // the log object, never released
};

// Made on first use (attach), never freed.
TraceSinkHolder* GetTraceSinkHolder();

void TraceNarrow(int level, const char* file, int line, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
void TraceWide(int level, const char* file, int line, const wchar_t* format, ...);

#endif
