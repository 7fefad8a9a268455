// The process's one log object: each call writes one whole line, under a lock,
// to where TRACESINK_LOG says (standard error by default, else a file that the
// lines are appended to, in UTF-8, or nowhere), and to TRACESINK_LOG_COPY's file.
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>

#include "components/trace_sink.h"
#include "log_line.h"
#include "platform/environment.h"
#include "platform/log_file.h"
#include "platform/utf8.h"

namespace tracesink {
namespace {

// TRACESINK_LOG_MAX_KB: the most a log file grows to before it is put aside
// as NAME.1 (one kept) and a new one begun; unset, 0 or not a number: no limit.
unsigned long long LimitBytes() {
    const std::wstring text = platform::EnvironmentValue("TRACESINK_LOG_MAX_KB", L"");
    unsigned long long kib = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9' || kib > (1ULL << 40)) return 0;
        kib = kib * 10 + static_cast<unsigned long long>(c - L'0');
    }
    return kib * 1024;
}

// A setting's word in any case: "STDERR" is "stderr". ASCII only, as the words are.
bool IsWord(const std::wstring& value, const wchar_t* word) {
    size_t i = 0;
    for (; i < value.size() && word[i]; ++i) {
        wchar_t c = value[i];
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
        if (c != word[i]) return false;
    }
    return i == value.size() && !word[i];
}

// Where the lines go: the file TRACESINK_LOG names (a relative name beside
// the library), else standard error; with no standard error (a Windows
// service) the machine's log file; "off" writes them nowhere. Besides that,
// every line also goes to the file TRACESINK_LOG_COPY names, if any (the
// merovin tool reads there what the library said about a failed call,
// wherever the user sends the log). Read as the library reads its settings.
struct Target {
    platform::LogFile file;
    platform::LogFile copy;
    bool toFile = false;
    bool toCopy = false;
    bool toStandardError = false;

    Target() {
        OpenCopy();
        std::wstring name = platform::EnvironmentValue("TRACESINK_LOG", L"");
        if (IsWord(name, L"off")) return;
        const bool standardError = platform::StandardErrorPresent();
        if (name.empty() || IsWord(name, L"stderr")) {
            if (standardError) {
                toStandardError = true;
                return;
            }
            name = platform::MachineLogPath();
        }
        const std::wstring path = platform::BesideOwnModule(name);
        std::string reason;
        toFile = file.Open(path, LimitBytes(), &reason);
        if (toFile || !standardError) return;
        toStandardError = true;
        if (file.refused())
            std::fprintf(stderr,
                         "tracesink: refusing the log file named by TRACESINK_LOG, \"%s\": %s; logging to "
                         "standard error instead. Give a path whose folders only root or this user can write.\n",
                         platform::WideToUtf8(path).c_str(), reason.c_str());
        else
            std::fprintf(stderr,
                         "tracesink: cannot open the log file named by TRACESINK_LOG, \"%s\", for "
                         "appending (%s); logging to standard error instead. Check that its directory "
                         "can be made and written.\n",
                         platform::WideToUtf8(path).c_str(), reason.c_str());
    }

    // The copy is opened with the same care as the log file, and without a
    // limit; one that cannot be opened is left out without a word (the log
    // itself still goes where TRACESINK_LOG says).
    void OpenCopy() {
        const std::wstring name = platform::EnvironmentValue("TRACESINK_LOG_COPY", L"");
        std::string reason;
        if (!name.empty()) toCopy = copy.Open(platform::BesideOwnModule(name), 0, &reason);
    }

    void Write(const std::string& line) {
        if (toCopy) copy.Append(line);
        if (toFile) {
            file.Append(line);
        } else if (toStandardError) {
            std::fwrite(line.data(), 1, line.size(), stderr);
            std::fflush(stderr);
        }
    }
};

// What a Target is made from: a change means the lines go elsewhere now.
std::wstring TargetSetting() {
    return platform::EnvironmentValue("TRACESINK_LOG", L"") + L'\n' +
           platform::EnvironmentValue("TRACESINK_LOG_MAX_KB", L"");
}

class TraceSink final : public ITraceSink {
public:
    int Version() override { return 1; }

    // This object outlives the library that asked for it: a library loaded
    // again after its unload may come with a new TRACESINK_LOG, which is then
    // followed (the old file closed, the new one opened).
    void FollowTargetSetting() {
        std::wstring setting = TargetSetting();
        std::lock_guard<std::mutex> guard(lock_);
        if (setting == targetSetting_) return;
        targetSetting_ = std::move(setting);
        out_.reset();  // closes the old file before the new one is opened
        out_ = std::make_unique<Target>();
    }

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
            if (out_ && out_->toStandardError) std::fflush(stderr);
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
        if (out_) out_->Write(head);
    }

    std::mutex lock_;
    std::wstring targetSetting_ = TargetSetting();
    std::unique_ptr<Target> out_ = std::make_unique<Target>();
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
        sink->FollowTargetSetting();  // asked once per load of the library
        return sink;
    } catch (...) {
        return nullptr;
    }
}
