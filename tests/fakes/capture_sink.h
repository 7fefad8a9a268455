// A log object that keeps every line it is given, for tests that check what
// the library logs. Install() puts it into the process-wide holder.
#ifndef MEROVIN_TESTS_FAKES_CAPTURE_SINK_H
#define MEROVIN_TESTS_FAKES_CAPTURE_SINK_H

#include <cstdarg>
#include <cstdio>
#include <cwchar>
#include <string>
#include <vector>

#include "components/trace.h"

namespace fakes {

struct LogLine {
    int level;
    std::string file;
    int line;
    std::string message;  // formatted; wide messages as their ASCII/UTF-32 low bytes
};

class CaptureSink : public ITraceSink {
public:
    std::vector<LogLine> lines;

    CaptureSink() : previous_(GetTraceSinkHolder()->sink) { GetTraceSinkHolder()->sink = this; }
    ~CaptureSink() { GetTraceSinkHolder()->sink = previous_; }
    CaptureSink(const CaptureSink&) = delete;
    CaptureSink& operator=(const CaptureSink&) = delete;

    int Version() override { return 1; }
    void SetModuleName(const wchar_t*) override {}
    void SetLevel(int) override {}
    void Flush() override {}
    void LogWide(int level, const char* file, int line, const wchar_t* format, va_list args) override {
        wchar_t buffer[4096];
        vswprintf(buffer, 4096, format, args);
        std::string narrow;
        for (const wchar_t* p = buffer; *p; ++p) narrow.push_back(static_cast<char>(*p));
        lines.push_back({level, file, line, narrow});
    }
    void LogNarrow(int level, const char* file, int line, const char* format, va_list args) override {
        va_list measure;
        va_copy(measure, args);
        const int n = std::vsnprintf(nullptr, 0, format, measure);
        va_end(measure);
        std::string text(n > 0 ? static_cast<size_t>(n) : 0, '\0');
        std::vsnprintf(&text[0], text.size() + 1, format, args);
        lines.push_back({level, file, line, text});
    }

private:
    ITraceSink* previous_;
};

}  // namespace fakes

#endif
