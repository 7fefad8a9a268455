#include "module/module_frame.h"

#include <cstdio>
#include <mutex>

#include "components/executor_settings.h"
#include "components/trace.h"
#include "platform/attach.h"
#include "platform/numeric_setting.h"
#include "platform/platform.h"
#include "platform/utf8.h"

std::wstring ModuleDirectory() {
    std::wstring path = platform::OwnModulePath();  // whole, never cut short
    const size_t separator = path.rfind(platform::kPathSeparator);
    if (separator == std::wstring::npos) return std::wstring();
    return path.substr(0, separator);
}

std::wstring CompanionPath(const wchar_t* file) {
    return ModuleDirectory() + platform::kPathSeparator + file;
}

namespace {
// What loading the log component had to say (a refusal, an old way of
// loading), told once the log is there, or on standard error without it.
std::wstring& TraceSinkNote() {
    static std::wstring note;  // goes with the library, as the log holder does
    return note;
}
}  // namespace

int LoadTraceSinkLibrary(const wchar_t* path) {
    TraceSinkHolder* holder = GetTraceSinkHolder();
    if (holder->module) return 1;
    holder->module = platform::LoadModule(path);
    const int error = platform::LastError();
    TraceSinkNote() = platform::LoadModuleNote();
    if (!holder->module)
        TellDebugOutput(L"the log component " + std::wstring(path) + L" cannot be loaded (error " +
                        std::to_wstring(error) + L"); the library runs without a log. " +
                        L"Put it beside the library.");
    if (!holder->module && !TraceSinkNote().empty())
        std::fprintf(stderr, "merovin: the log component %s is %s; the library runs without a log\n",
                     platform::WideToUtf8(path).c_str(), platform::WideToUtf8(TraceSinkNote()).c_str());
    return holder->module ? 1 : 0;
}

ITraceSink* AttachTraceSink() {
    TraceSinkHolder* holder = GetTraceSinkHolder();
    if (!holder->module) return nullptr;
    auto getSink = reinterpret_cast<GetTraceSinkFn>(
        platform::FindExport(holder->module, TRACESINK_EXPORT_NAME));
    if (!getSink) return nullptr;
    if (!holder->sink) holder->sink = getSink();
    if (holder->sink) holder->sink->SetModuleName(L"Merovin");
    return holder->sink;
}

namespace {
constexpr int kCodePageLogLine = 60;
constexpr int kTraceSinkNoteLogLine = 61;
constexpr int kSettingLogLine = 62;

// A misspelt MEROVIN_CODEPAGE would otherwise turn every non-ASCII text into
// replacement characters without a word: say so each time the library attaches.
void ApplyCodePageSetting() {
    const std::string& name = platform::CurrentSettings().codePage;
    bool unfit = false;
    if (platform::SetAnsiCodePage(name, &unfit)) return;
    if (unfit) {
        TraceNarrow(1, "Merovin", kCodePageLogLine,
                    "MEROVIN_CODEPAGE \"%s\" names an encoding that writes text with zero bytes (a wide "
                    "encoding such as UTF-16 or UTF-32 would cut every text after its first character); "
                    "converting with %s instead. Set it to a code page such as CP936, CP1252 or UTF-8, or leave it "
                    "unset.",
                    name.c_str(), platform::kDefaultCodePageName);
        return;
    }
    TraceNarrow(1, "Merovin", kCodePageLogLine,
                "MEROVIN_CODEPAGE \"%s\" names no code page known here; converting with %s instead. "
                "Set it to a code page such as CP936, CP1252 or UTF-8, or leave it unset.",
                name.c_str(), platform::kDefaultCodePageName);
}

// The executor's settings, read again at each open, and the library's own
// counts: a value that cannot be used would silently become its default: say
// so each time the library attaches.
void ReportExecutorSettings() {
    const struct {
        const char* name;
        int fallback;
        const char* unit;
        const char* units;
    } settings[] = {{executor_settings::kBusyTimeoutName, executor_settings::kDefaultBusyTimeoutMs, "ms", "milliseconds"},
                    {executor_settings::kCacheName, executor_settings::kDefaultCacheKib, "KiB", "KiB"}};
    for (const auto& setting : settings) {
        std::wstring refused;
        platform::NonNegativeSetting(setting.name, setting.fallback, &refused);
        if (refused.empty()) continue;
        TraceNarrow(1, "Merovin", kSettingLogLine,
                    "%s \"%s\" is not a whole number from 0 to 2147483647; using %d %s instead. "
                    "Set it to a whole number of %s, or leave it unset.",
                    setting.name, platform::WideToUtf8(refused).c_str(), setting.fallback, setting.unit,
                    setting.units);
    }
    const platform::Settings& own = platform::CurrentSettings();
    for (const auto& [name, text] : own.refusedCounts) {
        const bool items = name == "MEROVIN_MAX_ITEMS";
        TraceNarrow(1, "Merovin", kSettingLogLine,
                    "%s \"%s\" is not a whole number from 1; using %zu %s instead. "
                    "Set it to a whole number of %s, or leave it unset.",
                    name.c_str(), platform::WideToUtf8(text).c_str(), items ? own.maxItems : own.maxItemBytes,
                    items ? "items" : "bytes", items ? "items" : "bytes");
    }
}

// Loads the log component from beside the library. Runs once, inside the log
// holder's once: it must not log.
void AttachLog() {
    try {
        LoadTraceSinkLibrary(CompanionPath(platform::kTraceSinkFileName).c_str());
        AttachTraceSink();
    } catch (...) {
    }
}

// Under the loader lock: only plain stores, no call into the loader or a file.
void OnProcessAttach(platform::ModuleHandle module) {
    platform::RecordOwnModule(module);
    GetTraceSinkHolder()->attach = &AttachLog;
}
}  // namespace

void AttachOnFirstNeed() {
    static std::once_flag once;
    std::call_once(once, [] {
        // Never fails: without the log library the store runs without a log.
        try {
            platform::CurrentSettings();
            CurrentTraceSink();
            if (!TraceSinkNote().empty())
                TraceWide(1, "Merovin", kTraceSinkNoteLogLine, L"Library::init %ls", TraceSinkNote().c_str());
            ApplyCodePageSetting();
            ReportExecutorSettings();
        } catch (...) {
        }
    });
}

MEROVIN_ON_PROCESS_ATTACH(OnProcessAttach)
