// Put beneath the tool with LD_PRELOAD: sees the tool's own file steps on
// paths under MEROVIN_IO_DIR (write, pwrite, fsync, fdatasync, close,
// rename, renameat2, link), and
//   - with MEROVIN_IO_FAIL=N fails the Nth of them (0: none): a write with a
//     full disk, a sync, a close (after closing) or a rename with an I/O error;
//   - with MEROVIN_IO_TRACE=FILE writes each as a line "STEP PATH[ PATH]";
//   - at exit writes "STEPS FIRED" to MEROVIN_IO_REPORT.
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace {

char watched[PATH_MAX];  // MEROVIN_IO_DIR, whole, without a trailing '/'
size_t watchedLength = 0;
long failAt = 0;
long steps = 0;
bool fired = false;
int trace = -1;
thread_local bool busy = false;  // the shim's own calls pass untouched

template <typename F>
F Next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool Watched(const char* path) {
    if (!watchedLength || !path) return false;
    char whole[PATH_MAX];
    const char* full = path;
    if (path[0] != '/') {  // relative: resolved against the folder, which exists
        if (!realpath(".", whole)) return false;
        std::string joined = std::string(whole) + "/" + path;
        std::strncpy(whole, joined.c_str(), sizeof whole - 1);
        whole[sizeof whole - 1] = '\0';
        full = whole;
    }
    return std::strncmp(full, watched, watchedLength) == 0 && (full[watchedLength] == '/' || full[watchedLength] == '\0');
}

std::string PathOf(int fd) {
    char link[64], target[PATH_MAX];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
}

// Counts a step on a watched path; true when it is the one to fail.
bool Step(const char* what, const std::string& path, const char* other = nullptr) {
    if (busy || !Watched(path.c_str())) return false;
    busy = true;
    ++steps;
    const bool fail = failAt > 0 && steps == failAt;
    if (fail) fired = true;
    if (trace >= 0) {
        std::string line = std::string(what) + " " + path + (other ? std::string(" ") + other : "") +
                           (fail ? " FAILED" : "") + "\n";
        static auto realWrite = Next<ssize_t (*)(int, const void*, size_t)>("write");
        realWrite(trace, line.data(), line.size());
    }
    busy = false;
    return fail;
}

struct Armed {
    Armed() {
        const char* dir = getenv("MEROVIN_IO_DIR");
        if (!dir || !realpath(dir, watched)) return;
        watchedLength = std::strlen(watched);
        if (const char* n = getenv("MEROVIN_IO_FAIL")) failAt = std::atol(n);
        if (const char* t = getenv("MEROVIN_IO_TRACE"))
            trace = open(t, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    }
    ~Armed() {
        const char* report = getenv("MEROVIN_IO_REPORT");
        if (!watchedLength || !report) return;
        busy = true;
        if (FILE* out = std::fopen(report, "w")) {
            std::fprintf(out, "%ld %d\n", steps, fired ? 1 : 0);
            std::fclose(out);
        }
    }
} armed;

}  // namespace

#define SHIM_EXPORT __attribute__((visibility("default")))

extern "C" {

SHIM_EXPORT ssize_t write(int fd, const void* bytes, size_t count) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t)>("write");
    if (Step("write", PathOf(fd))) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, count);
}

SHIM_EXPORT ssize_t pwrite(int fd, const void* bytes, size_t count, off_t at) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (Step("write", PathOf(fd))) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, count, at);
}

SHIM_EXPORT ssize_t pwrite64(int fd, const void* bytes, size_t count, off64_t at) {
    static auto real = Next<ssize_t (*)(int, const void*, size_t, off64_t)>("pwrite64");
    if (Step("write", PathOf(fd))) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, bytes, count, at);
}

SHIM_EXPORT int fsync(int fd) {
    static auto real = Next<int (*)(int)>("fsync");
    if (Step("fsync", PathOf(fd))) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

SHIM_EXPORT int fdatasync(int fd) {
    static auto real = Next<int (*)(int)>("fdatasync");
    if (Step("fsync", PathOf(fd))) {
        errno = EIO;
        return -1;
    }
    return real(fd);
}

SHIM_EXPORT int close(int fd) {
    static auto real = Next<int (*)(int)>("close");
    const bool fail = Step("close", PathOf(fd));
    const int closed = real(fd);
    if (!fail) return closed;
    errno = EIO;
    return -1;
}

SHIM_EXPORT int rename(const char* from, const char* to) {
    static auto real = Next<int (*)(const char*, const char*)>("rename");
    if (Step("rename", from, to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

SHIM_EXPORT int renameat2(int fromDir, const char* from, int toDir, const char* to, unsigned flags) {
    static auto real = Next<int (*)(int, const char*, int, const char*, unsigned)>("renameat2");
    if (Step("rename", from, to)) {
        errno = EIO;
        return -1;
    }
    return real(fromDir, from, toDir, to, flags);
}

SHIM_EXPORT int link(const char* from, const char* to) {
    static auto real = Next<int (*)(const char*, const char*)>("link");
    if (Step("rename", from, to)) {
        errno = EIO;
        return -1;
    }
    return real(from, to);
}

}  // extern "C"
