// Loadable modules and the library's own path, over dlopen and dladdr.
#include <cerrno>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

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
    // dlsym sets no errno: a missing export gets a code of its own, never
    // whatever an earlier call left behind.
    if (!symbol) lastError = ENOSYS;
    return symbol;
}

void FreeModule(ModuleHandle module) {
    if (module) dlclose(module);
}

namespace {
// The loader keeps the name the library was loaded by, which may be relative
// to the working directory of that moment.
std::wstring AbsoluteOwnPath() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnModulePath), &info) == 0 || !info.dli_fname ||
        !*info.dli_fname)
        return std::wstring();
    std::string path(info.dli_fname);
    if (path[0] != '/') {
        std::string directory(256, '\0');
        while (!::getcwd(&directory[0], directory.size())) {
            if (errno != ERANGE) return std::wstring();  // a relative path could name a planted file
            directory.resize(directory.size() * 2);
        }
        directory.resize(directory.find('\0'));
        path = directory + (directory == "/" ? "" : "/") + path;
    }
    return Utf8ToWide(path);
}
}  // namespace

void RecordOwnModule(ModuleHandle) { OwnModulePath(); }

std::wstring OwnModulePath() {
    // Taken once, at attach, while the working directory is still the one the
    // host loaded the library from: a later chdir must not move the companions.
    static const std::wstring path = AbsoluteOwnPath();
    return path;
}

}  // namespace platform
