// Loadable modules and the library's own path, over dlopen and dladdr.
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>
#include <string>

#include "platform/platform.h"
#include "platform/utf8.h"

namespace platform {

const wchar_t kPathSeparator = L'/';
const wchar_t* const kTraceSinkFileName = L"libtracesink.so";
const wchar_t* const kRowKeeperFileName = L"librowkeeper.so";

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

// Why a companion must not be loaded as this process, or empty.
std::string WhyRefused(const std::string& file, const struct stat& info) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(info.st_mode & 07777));
    if (!S_ISREG(info.st_mode)) return "refused: '" + file + "' is not a regular file";
    if (info.st_uid != 0 && info.st_uid != ::geteuid())
        return "refused: '" + file + "' belongs to user " + std::to_string(info.st_uid) +
               ", neither root nor this process's user; give it to root";
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return "refused: '" + file + "' can be written by others than its owner (mode " + mode +
               "); make it writable by its owner only";
    return std::string();
}
}  // namespace

int LastError() { return lastError; }

std::wstring LoadModuleNote() {
    std::lock_guard<std::mutex> guard(noteLock);
    return note;
}

ModuleHandle LoadModule(const std::wstring& path) {
    SetNote(std::wstring());
    std::string file = WideToUtf8(path);
    // The file checked is the one opened here; dlopen opens it again by name,
    // so the name must still lead to it afterwards (a file replaced in
    // between, which only a user who may write its folder can do, is let go).
    // dlopen reports failures as text only; errno as left by the loader is not
    // reliable, so a missing file is told apart by opening it first.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat opened, named;
    if (fd < 0 || ::fstat(fd, &opened) != 0) {
        lastError = errno;
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    ::close(fd);
    const std::string refusal = WhyRefused(file, opened);
    if (!refusal.empty()) {
        SetNote(Utf8ToWide(refusal));
        lastError = EACCES;
        return nullptr;
    }
    void* handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        lastError = ENOEXEC;
        return nullptr;
    }
    if (::stat(file.c_str(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
        dlclose(handle);
        SetNote(Utf8ToWide("refused: '" + file + "' was replaced while it was loaded"));
        lastError = EACCES;
        return nullptr;
    }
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
