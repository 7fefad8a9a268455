// Loadable modules and the library's own path, over LoadLibraryW and
// GetModuleFileNameW. The error code is GetLastError's: 126 for a missing
// file (ERROR_MOD_NOT_FOUND), 127 for a missing export (ERROR_PROC_NOT_FOUND).
#include "platform/windows/win32.h"

#include <atomic>
#include <mutex>
#include <vector>

#include "platform/platform.h"

namespace platform {

const wchar_t kPathSeparator = L'\\';
const wchar_t* const kTraceSinkFileName = L"tracesink.dll";
const wchar_t* const kRowKeeperFileName = L"rowkeeper.dll";

namespace {
thread_local int lastError = 0;
// The last load's note, for the whole process (loads are rare, and come one
// at a time): a thread_local string would keep the library from being unloaded.
std::mutex noteLock;
std::wstring note;  // guarded by noteLock

void SetNote(std::wstring text) {
    std::lock_guard<std::mutex> guard(noteLock);
    note.swap(text);
}

// The flags of KB2533623 (part of Windows 8 and later), spelt out for
// headers that predate them.
constexpr DWORD kSearchDllLoadDir = 0x00000100;  // LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR
constexpr DWORD kSearchSystem32 = 0x00000800;    // LOAD_LIBRARY_SEARCH_SYSTEM32
}  // namespace

int LastError() { return lastError; }

std::wstring LoadModuleNote() {
    std::lock_guard<std::mutex> guard(noteLock);
    return note;
}

ModuleHandle LoadModule(const std::wstring& path) {
    SetNote(std::wstring());
    // The library's own imports (bcrypt.dll, ...) from beside it and from
    // System32 only: never from the host's folder or the working directory.
    HMODULE module = LoadLibraryExW(path.c_str(), nullptr, kSearchDllLoadDir | kSearchSystem32);
    if (!module && GetLastError() == ERROR_INVALID_PARAMETER) {
        // Windows 7 without KB2533623 knows neither flag.
        SetNote(L"loaded with the system's default search order for its own imports: this Windows lacks "
                L"KB2533623 (LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR); install it");
        module = LoadLibraryW(path.c_str());
    }
    if (!module) lastError = static_cast<int>(GetLastError());
    return reinterpret_cast<ModuleHandle>(module);
}

void* FindExport(ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    FARPROC symbol = GetProcAddress(reinterpret_cast<HMODULE>(module), name);
    if (!symbol) lastError = static_cast<int>(GetLastError());
    return reinterpret_cast<void*>(symbol);
}

void FreeModule(ModuleHandle module) {
    if (module) FreeLibrary(reinterpret_cast<HMODULE>(module));
}

namespace {
std::atomic<HMODULE> recordedModule{nullptr};
}

void RecordOwnModule(ModuleHandle module) {
    recordedModule.store(reinterpret_cast<HMODULE>(module), std::memory_order_release);
}

std::wstring OwnModulePath() {
    // The module recorded at attach, else the one that holds this function:
    // the DLL this code is linked into.
    HMODULE self = recordedModule.load(std::memory_order_acquire);
    if (!self && !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                     reinterpret_cast<LPCWSTR>(&OwnModulePath), &self))
        return std::wstring();
    // GetModuleFileNameW cuts a long path to the buffer and says so only by
    // filling it: grow the buffer until the whole path fits.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD size = static_cast<DWORD>(buffer.size());
        DWORD n = GetModuleFileNameW(self, buffer.data(), size);
        if (n == 0) return std::wstring();
        if (n < size) return std::wstring(buffer.data(), n);
        if (buffer.size() >= 32768) return std::wstring();  // longer than any Windows path
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace platform
