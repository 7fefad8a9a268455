// The log object handed out by libtracesink ("GetTraceSink"). Slot order is
// fixed: the library calls slots 1, 4 and 5; 0, 2 and 3 keep their places.
#ifndef MEROVIN_COMPONENTS_TRACE_SINK_H
#define MEROVIN_COMPONENTS_TRACE_SINK_H

#include <cstdarg>

class ITraceSink {
public:
    virtual int Version() = 0;                                  // slot 0
    virtual void SetModuleName(const wchar_t* name) = 0;        // slot 1
    virtual void SetLevel(int maxLevel) = 0;                    // slot 2: lines above it are dropped
    virtual void Flush() = 0;                                   // slot 3
    virtual void LogWide(int level, const char* file, int line,
                         const wchar_t* format, va_list args) = 0;  // slot 4
    virtual void LogNarrow(int level, const char* file, int line,
                           const char* format, va_list args) = 0;   // slot 5

protected:
    ~ITraceSink() = default;
};

extern "C" typedef ITraceSink* (*GetTraceSinkFn)();
#define TRACESINK_EXPORT_NAME "GetTraceSink"

#endif
