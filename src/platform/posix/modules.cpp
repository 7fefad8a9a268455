// Loadable modules and the library's own path, over dlopen and dladdr.
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>

#include "platform/platform.h"
#include "platform/posix/utf8.h"

namespace platform {

const wchar_t kPathSeparator = L'/';
const wchar_t* const kTraceSinkFileName = L"libtracesink.so";
const wchar_t* const kRowKeeperFileName = L"librowkeeper.so";

namespace {
thread_local int lastError = 0;
}

int LastError() { return lastError; }

ModuleHandle LoadModule(const std::wstring& path) {
    std::string file = WideToUtf8(path);
    // dlopen reports failures as text only; errno as left by the loader is not
    // reliable, so a missing file is told apart by looking for it.
    struct stat info;
    if (stat(file.c_str(), &info) != 0) {
        lastError = errno;
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) lastError = ENOEXEC;
    return handle;
}

void* FindExport(ModuleHandle module, const char* name) {
    if (!module) return nullptr;
    dlerror();
    void* symbol = dlsym(module, name);
    if (!symbol) lastError = ENOENT;
    return symbol;
}

void FreeModule(ModuleHandle module) {
    if (module) dlclose(module);
}

std::wstring OwnModulePath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || !info.dli_fname)
        return std::wstring();
    return Utf8ToWide(info.dli_fname);
}

}  // namespace platform
