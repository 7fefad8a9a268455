#include "platform/store_file.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

const char* const kStoreVfs = nullptr;

namespace {
constexpr char kPlainHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

}  // namespace

std::string SystemErrorText(int code) {
    return "system error " + std::to_string(code) + ": " + std::generic_category().message(code);
}

namespace {
std::string Failure(const std::string& what, const std::string& path, int code) {
    return what + " '" + path + "': " + std::generic_category().message(code);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Reads up to size bytes from the start; -1 on error.
ssize_t ReadStart(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
}  // namespace

StoreFileKind ClassifyStoreFile(const std::string& path) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        return errno == ENOENT ? StoreFileKind::Empty : StoreFileKind::Other;
    if (!S_ISREG(info.st_mode)) return StoreFileKind::Other;
    if (info.st_size == 0) return StoreFileKind::Empty;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return StoreFileKind::Other;
    char header[sizeof kPlainHeader];
    ssize_t n = ReadStart(fd, header, sizeof header);
    ::close(fd);
    if (n == static_cast<ssize_t>(sizeof header) &&
        std::memcmp(header, kPlainHeader, sizeof header) == 0)
        return StoreFileKind::PlainSqlite;
    return StoreFileKind::Other;
}

bool NoLinkAtJournal(const std::string& path, std::string* error) {
    const std::string journal = path + "-journal";
    struct stat info;
    if (::lstat(journal.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return true;
    *error = "a symbolic link stands at its journal's name '" + journal +
             "': the database is never written through it; remove the link";
    return false;
}

namespace {
// The files SQLite makes beside a database, by the ends of their names.
bool BesideDatabase(const char* path) {
    const char* name = std::strrchr(path, '/');
    name = name ? name + 1 : path;
    const size_t length = std::strlen(name);
    for (const char* end : {"-journal", "-wal", "-shm"}) {
        const size_t n = std::strlen(end);
        if (length >= n && std::strcmp(name + length - n, end) == 0) return true;
    }
    return std::strstr(name, "-mj") != nullptr;  // a transaction's super-journal
}

int OpenForSqlite(const char* path, int flags, int mode) {
    if (BesideDatabase(path)) flags |= O_NOFOLLOW;
    return ::open(path, flags, static_cast<mode_t>(mode));
}
}  // namespace

int (*const kSqliteOpen)(const char*, int, int) = &OpenForSqlite;

std::string ResolvedPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (!resolved) return path;
    std::string result(resolved);
    std::free(resolved);
    return result;
}

bool CreateFileBeside(const std::string& path, std::string* created, std::string* error) {
    // The name is filled in place: once the file exists nothing may fail
    // (no memory for a copy of the name) and leave it behind unnamed.
    std::string name = path + ".rekey-XXXXXX";
    int fd = ::mkostemp(&name[0], O_CLOEXEC);
    if (fd < 0) {
        *error = Failure("cannot create a file beside", path, errno);
        return false;
    }
    // The old file's owner and group (as root may give them: a service
    // account keeps its study) and its owner's own permission bits.
    struct stat info;
    if (::stat(path.c_str(), &info) == 0) {
        // Refused to others than root, who keep their own file: nothing to do then.
        if (::fchown(fd, info.st_uid, info.st_gid) != 0) {
        }
        ::fchmod(fd, info.st_mode & S_IRWXU);
    }
    ::close(fd);
    created->swap(name);
    return true;
}

bool SyncFile(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0 || ::fsync(fd) != 0) {
        *error = Failure("cannot flush", path, errno);
        if (fd >= 0) ::close(fd);
        return false;
    }
    ::close(fd);
    return true;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    if (std::rename(from.c_str(), to.c_str()) != 0) {
        *error = Failure("cannot move the converted database over", to, errno);
        return false;
    }
    // The new contents are already safe under the new name in the directory;
    // flushing the directory makes the rename itself survive a power loss.
    // Some file systems refuse fsync on a directory, which changes nothing here.
    int dir = ::open(DirectoryOf(to).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return true;
}

bool FileHeldByAnotherProcess(const std::string&) { return false; }

std::string WhyNotWritable(const std::string& path) {
    // Asked, not tried: closing a descriptor of the file would drop the locks
    // that SQLite's connections of this process hold on it.
    if (::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) == 0) return "";
    return SystemErrorText(errno);
}

bool FileExists(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

void RemoveFile(const std::string& path) { ::unlink(path.c_str()); }

}  // namespace platform
