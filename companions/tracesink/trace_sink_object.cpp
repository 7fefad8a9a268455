// The process's one log object: each call writes one whole line, under a lock,
// to where TRACESINK_LOG says (standard error by default, else a file that the
// lines are appended to, in UTF-8).
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <string>

#include "components/trace_sink.h"
#include "platform/posix/utf8.h"
#include "log_line.h"
#include "platform/posix/utf8.h"

namespace tracesink {
namespace {

FILE* OpenTarget() {
    const char* target = std::getenv("TRACESINK_LOG");
    if (!target || !*target || std::strcmp(target, "stderr") == 0) return stderr;
    if (FILE* file = std::fopen(target, "ab")) return file;
    std::fprintf(stderr,
                 "tracesink: cannot open the log file named by TRACESINK_LOG, \"%s\", for "
                 "appending (%s); logging to standard error instead. Check that its directory "
                 "exists and is writable.\n",
                 target, std::strerror(errno));
    return stderr;
}

class TraceSink final : public ITraceSink {
public:
    int Version() override { return 1; }

    void SetModuleName(const wchar_t* name) override {
        try {
            std::string utf8;
            if (name) platform::AppendUtf8(utf8, name, std::wcslen(name));
            std::string shown;
            AppendOneLine(shown, utf8);
            std::lock_guard<std::mutex> guard(lock_);
            moduleName_ = shown.empty() ? "-" : shown;
        } catch (...) {
            // The name stays as it was.
        }
    }

    void SetLevel(int maxLevel) override { maxLevel_.store(maxLevel, std::memory_order_relaxed); }

    void Flush() override {
        try {
            std::lock_guard<std::mutex> guard(lock_);
            std::fflush(out_);
        } catch (...) {
        }
    }

    void LogWide(int level, const char* file, int line, const wchar_t* format,
                 va_list args) override {
        if (level > maxLevel_.load(std::memory_order_relaxed)) return;
        try {
            std::string message;
            std::wstring wide;
            if (format && FormatWide(wide, format, args)) {
                platform::AppendUtf8(message, wide.data(), wide.size());
            } else if (format) {
                message = "(message could not be formatted) ";
                platform::AppendUtf8(message, format, std::wcslen(format));
            }
            Write(level, file, line, message);
        } catch (...) {
            // Out of memory: the line is lost, the caller goes on.
        }
    }

    void LogNarrow(int level, const char* file, int line, const char* format,
                   va_list args) override {
        if (level > maxLevel_.load(std::memory_order_relaxed)) return;
        try {
            std::string message;
            if (format && !FormatNarrow(message, format, args))
                message = std::string("(message could not be formatted) ") + format;
            Write(level, file, line, message);
        } catch (...) {
            // Out of memory: the line is lost, the caller goes on.
        }
    }

private:
    void Write(int level, const char* file, int line, const std::string& message) {
        std::string tail = " ";
        AppendOneLine(tail, file ? file : "?");
        tail += ':' + std::to_string(line) + ' ';
        AppendOneLine(tail, message);
        tail += '\n';
        std::string head = LocalTimestamp() + " L" + std::to_string(level) + " ";
        std::lock_guard<std::mutex> guard(lock_);
        head += moduleName_;
        head += tail;  // one write per line, whole even when another process shares the file
        std::fwrite(head.data(), 1, head.size(), out_);
        std::fflush(out_);
    }

    std::mutex lock_;
    FILE* out_ = OpenTarget();
    std::string moduleName_ = "-";
    std::atomic<int> maxLevel_{INT_MAX};
};

}  // namespace
}  // namespace tracesink

// The one log object of the process. It is never destroyed, so that code
// running while the process ends can still log.
extern "C" __attribute__((visibility("default"))) ITraceSink* GetTraceSink() {
    try {
        static tracesink::TraceSink* sink = new tracesink::TraceSink();
        return sink;
    } catch (...) {
        return nullptr;
    }
}
