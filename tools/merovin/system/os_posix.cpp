#include "system/os.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <functional>
#include <vector>

namespace tool::os {

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

// Bytes pass unchanged and terminals take UTF-8. A write past the file size
// limit (ulimit -f) fails with EFBIG instead of killing the tool with
// SIGXFSZ, so that a failed export removes its partial file and says why.
void PrepareStandardStreams() { signal(SIGXFSZ, SIG_IGN); }

std::string ExecutableDirectory() {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buffer.size()) {
            std::string path(buffer.data(), static_cast<size_t>(n));
            size_t slash = path.rfind('/');
            return slash == std::string::npos ? "" : path.substr(0, slash == 0 ? 1 : slash);
        }
        buffer.resize(buffer.size() * 2);  // the path may be longer than PATH_MAX
    }
}

std::string JoinPath(const std::string& dir, const std::string& name) { return dir + "/" + name; }

std::string LibraryFileName(const std::string& stem) { return "lib" + stem + ".so"; }

std::vector<std::string> LibraryDirectories(const std::string& exeDir) {
    return {exeDir + "/../lib/merovin", exeDir + "/../lib"};
}

void* LoadLibrary(const std::string& path, std::string* error) {
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library && error) {
        const char* text = dlerror();
        *error = text ? text : "unknown error";
    }
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void UnloadLibrary(void* library) {
    if (library) dlclose(library);
}

bool StandardErrorIsTerminal() { return isatty(STDERR_FILENO) == 1; }
bool StandardInputIsTerminal() { return isatty(STDIN_FILENO) == 1; }

std::filesystem::path FilePath(const std::string& name) { return name; }

std::FILE* OpenFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

namespace {

// mkstemp's and mkdtemp's pattern for a new name under the temporary directory.
std::vector<char> TempPattern(const std::string& prefix) {
    const char* dir = getenv("TMPDIR");
    std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/" + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    return name;
}

}  // namespace

std::string CreatePrivateTempFile(const std::string& prefix) {
    std::string name = TempPattern(prefix).data();  // made before the file: nothing left should it fail
    int fd = mkstemp(&name[0]);  // mode 0600
    if (fd < 0) return "";
    close(fd);
    return name;
}

std::string CreatePrivateTempDirectory(const std::string& prefix) {
    std::vector<char> name = TempPattern(prefix);
    return mkdtemp(name.data()) ? name.data() : "";  // mode 0700
}

std::string CreatePrivateScratchFile(const std::string& prefix) { return CreatePrivateTempFile(prefix); }

namespace {

// Paths to remove should a signal end the tool, ready for unlink(), which is
// safe in a signal handler. A slot is in use while its first byte is set.
constexpr int kSignalSlots = 4;
char signalPaths[kSignalSlots][2][PATH_MAX];  // the file and its journal
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};

void RemoveAndEnd(int signal) {
    for (auto& slot : signalPaths)
        for (const char* path : slot)
            if (path[0]) unlink(path);
    ::signal(signal, SIG_DFL);
    raise(signal);
}

void InstallOnce() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    for (int ending : kEndingSignals) {
        struct sigaction now {};
        sigaction(ending, nullptr, &now);
        if (now.sa_handler != SIG_DFL) continue;  // ignored or handled by whoever started us: left so
        struct sigaction mine {};
        mine.sa_handler = RemoveAndEnd;
        sigemptyset(&mine.sa_mask);
        for (int other : kEndingSignals) sigaddset(&mine.sa_mask, other);
        sigaction(ending, &mine, nullptr);
    }
}

// Sets or clears a slot with every ending signal blocked, so that the handler
// never sees half a path.
void WithSignalsBlocked(const std::function<void()>& change) {
    sigset_t block, old;
    sigemptyset(&block);
    for (int ending : kEndingSignals) sigaddset(&block, ending);
    sigprocmask(SIG_BLOCK, &block, &old);
    change();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

}  // namespace

void RemoveIfEndedBySignal(const std::string& path) {
    const std::string journal = path + "-journal";
    if (journal.size() >= PATH_MAX) return;
    InstallOnce();
    WithSignalsBlocked([&] {
        for (auto& slot : signalPaths) {
            if (slot[0][0]) continue;
            std::memcpy(slot[0], path.c_str(), path.size() + 1);
            std::memcpy(slot[1], journal.c_str(), journal.size() + 1);
            return;
        }
    });
}

void ForgetRemoveIfEndedBySignal(const std::string& path) {
    WithSignalsBlocked([&] {
        for (auto& slot : signalPaths)
            if (slot[0][0] && path == slot[0]) slot[0][0] = slot[1][0] = '\0';
    });
}

void RemoveQuietly(const std::string& path, const char* suffix) noexcept {
    char name[PATH_MAX];
    const size_t extra = std::strlen(suffix);
    if (path.empty() || path.size() + extra >= sizeof name) return;
    std::memcpy(name, path.data(), path.size());
    std::memcpy(name + path.size(), suffix, extra + 1);
    unlink(name);
}

bool GetVariable(const char* name, std::string* value) {
    const char* text = getenv(name);
    if (!text) return false;
    if (value) *value = text;
    return true;
}

void SetVariable(const char* name, const std::string& value) { setenv(name, value.c_str(), 1); }

namespace {

FileKind KindOf(mode_t mode) {
    if (S_ISREG(mode)) return FileKind::kRegular;
    if (S_ISDIR(mode)) return FileKind::kDirectory;
    if (S_ISFIFO(mode)) return FileKind::kFifo;
    if (S_ISCHR(mode) || S_ISBLK(mode)) return FileKind::kDevice;
    if (S_ISSOCK(mode)) return FileKind::kSocket;
    return FileKind::kOther;
}

std::string ReadLink(const std::string& path) {
    std::vector<char> buffer(PATH_MAX);
    for (;;) {
        ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
        if (n < 0) return "";
        if (static_cast<size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(n));
        buffer.resize(buffer.size() * 2);
    }
}

}  // namespace

PathFacts InspectPath(const std::string& path) {
    PathFacts facts;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        facts.link = true;
        facts.linkTarget = ReadLink(path);
    }
    if (stat(path.c_str(), &info) != 0) return facts;  // missing, or a link that leads nowhere
    facts.kind = KindOf(info.st_mode);
    if (facts.kind == FileKind::kRegular) facts.size = static_cast<std::uint64_t>(info.st_size);
    return facts;
}

bool ReadFileStart(const std::string& path, size_t count, std::string* bytes) {
    // O_NONBLOCK: should the path have become a FIFO since it was looked at,
    // opening it must not wait for a writer.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info;
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes->assign(count, '\0');
    size_t got = 0;
    while (ok && got < count) {
        ssize_t n = read(fd, &(*bytes)[got], count - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            ok = n == 0;
            break;
        }
        got += static_cast<size_t>(n);
    }
    close(fd);
    bytes->resize(got);
    return ok;
}

bool DirectoryIsWritable(const std::string& dir) { return access(dir.c_str(), W_OK | X_OK) == 0; }

std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {  // the kernel's own limit on a chain
        struct stat info;
        if (lstat(current.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
        std::string target = ReadLink(current);
        if (target.empty()) return current;
        if (target[0] != '/') {
            size_t slash = current.rfind('/');
            target = (slash == std::string::npos ? std::string() : current.substr(0, slash + 1)) + target;
        }
        current = target;
    }
    return "";
}

bool IsStandardOutput(const std::string& path) {
    struct stat named, out;
    return stat(path.c_str(), &named) == 0 && fstat(STDOUT_FILENO, &out) == 0 && named.st_dev == out.st_dev &&
           named.st_ino == out.st_ino;
}

std::FILE* OpenExistingForWriting(const std::string& path) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return nullptr;
    std::FILE* file = fdopen(fd, "wb");
    if (!file) close(fd);
    return file;
}

}  // namespace tool::os
