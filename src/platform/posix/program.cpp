#include "platform/program.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <vector>

namespace platform::program {

std::vector<std::string> Arguments(int argc, char** argv) { return std::vector<std::string>(argv, argv + argc); }

namespace {
bool standardOutputClosed = false;
}

// Bytes pass unchanged and terminals take UTF-8. A write past the file size
// limit (ulimit -f) fails with EFBIG instead of killing the tool with
// SIGXFSZ, so that a failed export removes its partial file and says why.
void PrepareStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        if (fd == STDOUT_FILENO) standardOutputClosed = true;
        int opened = open("/dev/null", fd == STDOUT_FILENO ? O_RDONLY : O_RDWR);  // the lowest free: fd itself
        if (opened >= 0 && opened != fd) {
            dup2(opened, fd);
            close(opened);
        }
    }
    signal(SIGXFSZ, SIG_IGN);
}

bool StandardOutputWasClosed() { return standardOutputClosed; }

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
bool StandardOutputIsTerminal() { return isatty(STDOUT_FILENO) == 1; }

std::filesystem::path FilePath(const std::string& name) { return name; }

std::FILE* OpenFile(const std::string& name, const char* mode) { return std::fopen(name.c_str(), mode); }

namespace {

const time_t kStarted = time(nullptr);  // files of killed runs are older

// Paths to remove should a signal end the tool, ready for the calls that are
// safe in a signal handler. A slot is in use while its first byte is set;
// lock is a descriptor held (flock) on the entry while it is in use, or -1.
struct Slot {
    char path[PATH_MAX];
    bool directory;
    int lock;
};
constexpr int kSignalSlots = 8;
Slot signalSlots[kSignalSlots];
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT};
constexpr const char* kCompanionEndings[] = {"-journal", "-wal", "-shm"};

// Removes path and its SQLite companions, with nothing but system calls.
void RemoveFileAndCompanions(int dirfd, const char* path) {
    unlinkat(dirfd, path, 0);
    char name[PATH_MAX + 16];
    const size_t length = std::strlen(path);
    if (length >= PATH_MAX) return;
    for (const char* ending : kCompanionEndings) {
        std::memcpy(name, path, length);
        std::memcpy(name + length, ending, std::strlen(ending) + 1);
        unlinkat(dirfd, name, 0);
    }
}

// Removes every file of the open directory fd (the private directories hold
// files only), by getdents64, which allocates nothing.
void EmptyDirectory(int fd) {
    alignas(8) char buffer[4096];
    for (int pass = 0; pass < 8; ++pass) {
        bool removed = false;
        lseek(fd, 0, SEEK_SET);
        for (;;) {
            long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (long at = 0; at < n;) {
                const char* record = buffer + at;
                unsigned short length;
                std::memcpy(&length, record + 16, sizeof length);  // d_reclen, after d_ino and d_off
                const char* name = record + 19;                    // d_name, after d_type
                if (std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0 && unlinkat(fd, name, 0) == 0)
                    removed = true;
                at += length;
            }
        }
        if (!removed) return;
    }
}

void RemoveDirectory(int parent, const char* path) {
    int fd = openat(parent, path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        EmptyDirectory(fd);
        close(fd);
    }
    unlinkat(parent, path, AT_REMOVEDIR);
}

void RemoveAndEnd(int signal) {
    for (auto& slot : signalSlots) {
        if (!slot.path[0]) continue;
        if (slot.directory) RemoveDirectory(AT_FDCWD, slot.path);
        else RemoveFileAndCompanions(AT_FDCWD, slot.path);
    }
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
template <typename Change>
void WithSignalsBlocked(const Change& change) {  // a template: nothing allocated
    sigset_t block, old;
    sigemptyset(&block);
    for (int ending : kEndingSignals) sigaddset(&block, ending);
    sigprocmask(SIG_BLOCK, &block, &old);
    change();
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// Registers path for removal on a signal, holding lock (closed when it is
// forgotten). An already registered path is left as it is.
void Register(const std::string& path, bool directory, int lock) {
    if (path.empty() || path.size() + 16 >= PATH_MAX) {
        if (lock >= 0) close(lock);
        return;
    }
    InstallOnce();
    bool kept = false;
    WithSignalsBlocked([&] {
        for (auto& slot : signalSlots)
            if (slot.path[0] && path == slot.path) return;
        for (auto& slot : signalSlots) {
            if (slot.path[0]) continue;
            std::memcpy(slot.path, path.c_str(), path.size() + 1);
            slot.directory = directory;
            slot.lock = lock;
            kept = true;
            return;
        }
    });
    if (!kept && lock >= 0) close(lock);
}

// A name made by mkstemp or mkdtemp from prefix: prefix and six letters or digits.
bool MadeFrom(const char* name, const std::string& prefix) {
    const size_t length = std::strlen(name);
    if (length != prefix.size() + 6 || std::strncmp(name, prefix.c_str(), prefix.size()) != 0) return false;
    for (size_t i = prefix.size(); i < length; ++i)
        if (!std::isalnum(static_cast<unsigned char>(name[i]))) return false;
    return true;
}

// Removes what killed runs left in dir under names made from prefix: only
// entries this user owns, older than this process, that no live process holds.
void RemoveLeftovers(const std::string& dir, const std::string& prefix) {
    DIR* folder = opendir(dir.c_str());
    if (!folder) return;
    const int dirfd = ::dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (!MadeFrom(entry->d_name, prefix)) continue;
        struct stat named;
        if (fstatat(dirfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || named.st_uid != geteuid() ||
            named.st_mtime >= kStarted || !(S_ISREG(named.st_mode) || S_ISDIR(named.st_mode)))
            continue;
        const bool directory = S_ISDIR(named.st_mode);
        int fd = openat(dirfd, entry->d_name,
                        O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (directory ? O_DIRECTORY : 0));
        if (fd < 0) continue;
        struct stat opened;
        if (fstat(fd, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (directory) RemoveDirectory(dirfd, entry->d_name);
            else RemoveFileAndCompanions(dirfd, entry->d_name);
        }
        close(fd);
    }
    closedir(folder);
}

std::string TempDirectory() {
    const char* dir = getenv("TMPDIR");
    return dir && *dir ? dir : "/tmp";
}

// The folder a path names its file in, and the file's name there.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameIn(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The prefix of the names made beside target: ".NAME.merovin-", the name cut
// so that the whole stays within a file name's limit.
std::string BesidePrefix(const std::string& target) {
    std::string name = NameIn(target).substr(0, 200);
    return "." + name + ".merovin-";
}

std::string Failure(const std::string& what) { return what + ": " + std::strerror(errno); }

// Whether every symbolic link on the way to dir is this user's or root's: a
// link another user made would let that user choose where the file is made.
bool FolderIsTrusted(const std::string& dir, std::string* error) {
    std::string walked = dir[0] == '/' ? "" : ".";
    for (size_t start = 0; start <= dir.size();) {
        size_t end = dir.find('/', start);
        if (end == std::string::npos) end = dir.size();
        if (end > start) {
            walked += "/" + dir.substr(start, end - start);
            struct stat info;
            if (lstat(walked.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != 0 &&
                info.st_uid != geteuid()) {
                *error = "the folder " + dir + " is reached through " + walked +
                         ", a symbolic link of another user, who may change where it leads";
                return false;
            }
        }
        start = end + 1;
    }
    return true;
}

bool SyncFolder(const std::string& dir, std::string* error) {
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        *error = Failure("cannot open the folder " + dir + " to sync it");
        return false;
    }
    // A file system that cannot sync a folder (EINVAL) keeps its entries as it can.
    const bool synced = fsync(fd) == 0 || errno == EINVAL;
    if (!synced) *error = Failure("cannot sync the folder " + dir);
    close(fd);
    return synced;
}

}  // namespace

namespace {

// Makes the folder *name (a mkdtemp pattern, mode 0700), locked and registered
// for removal on a signal with no moment between the two where a signal would
// leave it behind.
bool MadeDirectoryRegistered(std::string* name) {
    bool made = false;
    InstallOnce();
    WithSignalsBlocked([&] {
        if (!mkdtemp(&(*name)[0])) return;
        int fd = open(name->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd >= 0) flock(fd, LOCK_EX | LOCK_NB);
        Register(*name, true, fd);
        made = true;
    });
    return made;
}

}  // namespace

std::string CreatePrivateTempFile(const std::string& prefix) {
    const std::string dir = TempDirectory();
    RemoveLeftovers(dir, prefix + "-");
    std::string name = dir + "/" + prefix + "-XXXXXX";  // made before the file: nothing left should it fail
    bool made = false;
    InstallOnce();
    // A signal between the making and the registering would leave the file.
    WithSignalsBlocked([&] {
        int fd = mkostemp(&name[0], O_CLOEXEC);  // mode 0600
        if (fd < 0) return;
        flock(fd, LOCK_EX | LOCK_NB);  // held while the file is in use: no later run takes it for a leftover
        Register(name, false, fd);
        made = true;
    });
    return made ? name : "";
}

std::string CreatePrivateTempDirectory(const std::string& prefix) {
    const std::string dir = TempDirectory();
    RemoveLeftovers(dir, prefix + "-");
    std::string name = dir + "/" + prefix + "-XXXXXX";
    return MadeDirectoryRegistered(&name) ? name : "";
}

std::string CreatePrivateScratchFile(const std::string& prefix) { return CreatePrivateTempFile(prefix); }

std::string CreateDirectoryBeside(const std::string& target) {
    std::string refused;
    if (!FolderIsTrusted(FolderOf(target), &refused)) {
        errno = EPERM;
        return "";
    }
    const std::string prefix = BesidePrefix(target);
    RemoveLeftovers(FolderOf(target), prefix);
    std::string name = FolderOf(target) + "/" + prefix + "XXXXXX";
    return MadeDirectoryRegistered(&name) ? name : "";
}

bool CreateFileBeside(const std::string& target, NewFile* file, std::string* error) {
    if (!FolderIsTrusted(FolderOf(target), error)) return false;
    const std::string prefix = BesidePrefix(target);
    RemoveLeftovers(FolderOf(target), prefix);
    std::string name = FolderOf(target) + "/" + prefix + "XXXXXX";
    int fd = -1;
    InstallOnce();
    // A signal between the making and the registering would leave the file.
    WithSignalsBlocked([&] {
        fd = mkostemp(&name[0], O_CLOEXEC);  // O_CREAT|O_EXCL: a link or a file planted there is never used
        if (fd >= 0) Register(name, false, -1);
    });
    if (fd < 0) {
        *error = Failure("cannot make a new file in " + FolderOf(target));
        return false;
    }
    flock(fd, LOCK_EX | LOCK_NB);  // released when it is closed, after it was put in place
    file->handle = fd;
    file->path = name;
    return true;
}

bool WriteAll(const NewFile& file, const char* bytes, size_t count, std::string* error) {
    while (count > 0) {
        ssize_t n = write(static_cast<int>(file.handle), bytes, count);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            if (n == 0) errno = EIO;
            *error = Failure("cannot write " + file.path);
            return false;
        }
        bytes += n;
        count -= static_cast<size_t>(n);
    }
    return true;
}

bool SyncFile(NewFile* file, std::string* error) {
    if (fsync(static_cast<int>(file->handle)) == 0) return true;
    *error = Failure("cannot sync " + file->path + " to the disk");
    return false;
}

bool CloseFile(NewFile* file, std::string* error) {
    const int fd = static_cast<int>(file->handle);
    file->handle = -1;
    if (close(fd) == 0) return true;
    *error = Failure("cannot close " + file->path);
    return false;
}

void Discard(NewFile* file) noexcept {
    if (file->handle >= 0) close(static_cast<int>(file->handle));
    file->handle = -1;
    if (file->path.empty()) return;
    unlink(file->path.c_str());
    ForgetRemoveIfEndedBySignal(file->path);
    file->path.clear();
}

bool SyncPath(const std::string& path, std::string* error) {
    int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *error = Failure("cannot open " + path + " to sync it");
        return false;
    }
    const bool synced = fsync(fd) == 0;
    if (!synced) *error = Failure("cannot sync " + path + " to the disk");
    close(fd);
    return synced;
}

bool PutInPlace(const std::string& from, const std::string& to, bool replace, std::string* error, bool* moved) {
    *moved = false;
    const std::string folder = FolderOf(to);  // made first: once renamed, nothing may fail but the sync
    int renamed = replace ? rename(from.c_str(), to.c_str())
                          : renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
    if (renamed != 0 && !replace && (errno == EINVAL || errno == ENOSYS)) {
        // A file system without RENAME_NOREPLACE: a new link fails just as well on an existing name.
        renamed = link(from.c_str(), to.c_str());
        if (renamed == 0) unlink(from.c_str());
    }
    if (renamed != 0) {
        *error = Failure("cannot rename " + from + " to " + to);
        return false;
    }
    *moved = true;
    ForgetRemoveIfEndedBySignal(from);
    return SyncFolder(folder, error);
}

bool SameFile(const std::string& a, const std::string& b) {
    struct stat one, other;
    return stat(a.c_str(), &one) == 0 && stat(b.c_str(), &other) == 0 && one.st_dev == other.st_dev &&
           one.st_ino == other.st_ino;
}

bool LinkChainIsTrusted(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat info;
        if (lstat(current.c_str(), &info) != 0) return hops > 0;
        if (!S_ISLNK(info.st_mode)) return hops > 0;
        if (info.st_uid != 0 && info.st_uid != geteuid()) return false;
        std::vector<char> buffer(PATH_MAX);
        ssize_t n = readlink(current.c_str(), buffer.data(), buffer.size());
        if (n <= 0 || static_cast<size_t>(n) >= buffer.size()) return false;
        std::string target(buffer.data(), static_cast<size_t>(n));
        current = target[0] == '/' ? target : FolderOf(current) + "/" + target;
    }
    return false;
}

bool OwnedByUserOrRoot(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && (info.st_uid == 0 || info.st_uid == geteuid());
}

void RemoveIfEndedBySignal(const std::string& path) { Register(path, false, -1); }

void ForgetRemoveIfEndedBySignal(const std::string& path) {
    int lock = -1;
    WithSignalsBlocked([&] {
        for (auto& slot : signalSlots)
            if (slot.path[0] && path == slot.path) {
                slot.path[0] = '\0';
                lock = slot.lock;
            }
    });
    if (lock >= 0) close(lock);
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

std::FILE* OpenExistingForWriting(const std::string& path, bool followLink) {
    int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) return nullptr;
    struct stat info;
    if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EEXIST;  // it became a file since it was looked at: replaced, never written into
        return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (!file) close(fd);
    return file;
}

namespace {

constexpr off_t kLockBytesStart = 0x40000000;  // SQLite's pending byte
constexpr off_t kLockBytesCount = 512;          // pending, reserved and shared bytes

bool CopyFailed(const std::string& what, std::string* error) {
    *error = Failure(what);
    return false;
}

// Copies [from, end) at the same offsets.
bool CopyRange(int in, int out, off_t from, off_t end, std::vector<char>& chunk, const std::string& inName,
               const std::string& outName, std::string* error) {
    while (from < end) {
        const size_t want = static_cast<size_t>(std::min<off_t>(end - from, static_cast<off_t>(chunk.size())));
        ssize_t got = pread(in, chunk.data(), want, from);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return CopyFailed("cannot read " + inName, error);
        if (got == 0) return true;  // it got shorter: the caller's compare sees it
        for (ssize_t done = 0; done < got;) {
            ssize_t put = pwrite(out, chunk.data() + done, static_cast<size_t>(got - done), from + done);
            if (put < 0 && errno == EINTR) continue;
            if (put <= 0) {
                if (put == 0) errno = EIO;
                return CopyFailed("cannot write " + outName, error);
            }
            done += put;
        }
        from += got;
    }
    return true;
}

struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

}  // namespace

bool CopyFileBytes(const std::string& from, const std::string& to, std::string* error) {
    Descriptor in{open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY)};
    if (in.fd < 0) return CopyFailed("cannot read " + from, error);
    Descriptor out{open(to.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY)};
    if (out.fd < 0) return CopyFailed("cannot write " + to, error);
    struct stat info;
    if (fstat(in.fd, &info) != 0) return CopyFailed("cannot read " + from, error);
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return CopyFailed("cannot copy " + from + ", which is not a regular file", error);
    }
    // The bytes on the disk, not the length: a sparse study is copied sparse.
    const std::uint64_t needed =
        std::min<std::uint64_t>(static_cast<std::uint64_t>(info.st_blocks) * 512, static_cast<std::uint64_t>(info.st_size));
    struct statvfs room;
    if (fstatvfs(out.fd, &room) == 0) {
        const std::uint64_t free = static_cast<std::uint64_t>(room.f_bavail) * room.f_frsize;
        if (free < needed) {
            const std::uint64_t mb = 1024 * 1024;
            *error = "the copy needs " + std::to_string(needed / mb + 1) + " MB and the folder of " + to + " has " +
                     std::to_string(free / mb) + " MB free: " + std::to_string((needed - free) / mb + 1) +
                     " MB missing";
            return false;
        }
    }
    std::vector<char> chunk(1 << 20);
    const off_t size = info.st_size;
    for (off_t at = 0; at < size;) {
        off_t data = lseek(in.fd, at, SEEK_DATA);
        if (data < 0 && errno == ENXIO) break;  // only a hole is left
        off_t hole = data < 0 ? size : lseek(in.fd, data, SEEK_HOLE);
        if (data < 0) data = at;  // no SEEK_DATA here: all of it is data
        if (hole < 0) hole = size;
        // SQLite's lock bytes stay zero (a hole).
        if (data < kLockBytesStart + kLockBytesCount && hole > kLockBytesStart) {
            if (!CopyRange(in.fd, out.fd, data, kLockBytesStart, chunk, from, to, error)) return false;
            data = std::max(data, kLockBytesStart + kLockBytesCount);
        }
        if (data < hole && !CopyRange(in.fd, out.fd, data, hole, chunk, from, to, error)) return false;
        at = hole;
    }
    if (ftruncate(out.fd, size) != 0) return CopyFailed("cannot write " + to, error);
    if (close(out.fd) != 0) {
        out.fd = -1;
        return CopyFailed("cannot write " + to, error);
    }
    out.fd = -1;
    return true;
}

}  // namespace platform::program
