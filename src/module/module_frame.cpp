#include "module/module_frame.h"

#include <mutex>

#include "components/trace.h"
#include "platform/attach.h"
#include "platform/platform.h"

std::wstring ModuleDirectory() {
    std::wstring path = platform::OwnModulePath();  // whole, never cut short
    const size_t separator = path.rfind(platform::kPathSeparator);
    if (separator == std::wstring::npos) return std::wstring();
    return path.substr(0, separator);
}

std::wstring CompanionPath(const wchar_t* file) {
    return ModuleDirectory() + platform::kPathSeparator + file;
}

int LoadTraceSinkLibrary(const wchar_t* path) {
    TraceSinkHolder* holder = GetTraceSinkHolder();
    if (holder->module) return 1;
    holder->module = platform::LoadModule(path);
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

// A misspelt MEROVIN_CODEPAGE would otherwise turn every non-ASCII text into
// replacement characters without a word: say so each time the library attaches.
void ApplyCodePageSetting() {
    const std::string& name = platform::CurrentSettings().codePage;
    bool unfit = false;
    if (platform::SetAnsiCodePage(name, &unfit)) return;
    if (unfit) {
        TraceNarrow(1, "Merovin", kCodePageLogLine,
                    "MEROVIN_CODEPAGE \"%s\" names an encoding that does not hold ASCII as bytes without a zero "
                    "(a wide encoding such as UTF-16 or UTF-32 would cut every text after its first character); "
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
            ApplyCodePageSetting();
        } catch (...) {
        }
    });
}

MEROVIN_ON_PROCESS_ATTACH(OnProcessAttach)
