#include "platform/posix/private_folder.h"

#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/store_file.h"

namespace platform {

namespace {
constexpr int kMostLinks = 40;  // as many as the kernel follows in one path

// Closes a descriptor when the scope ends.
class Descriptor {
public:
    explicit Descriptor(int fd = -1) : fd_(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = fd;
    }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

bool Trusted(uid_t owner) { return owner == 0 || owner == ::geteuid(); }

std::string Octal(mode_t mode) {
    char text[8];
    std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
    return text;
}

// The walk through the folders of a path, one descriptor at a time, so that
// what is checked is what is used: no name is looked up twice.
class Walk {
public:
    Walk(std::string* reason, bool* refused) : reason_(reason), refused_(refused) {}

    // A descriptor of folder (absolute), or -1. *shared: a sticky folder
    // that others can write (/tmp), which may hold only a file that exists.
    int Open(const std::string& folder, bool make, bool* shared) {
        std::vector<std::string> pending;  // the names still to go, the next one last
        Push(folder, &pending);
        Descriptor at(Root());
        if (at.get() < 0 || !Check(at.get())) return -1;
        int links = 0;
        bool triedMaking = false, made = false;
        while (!pending.empty()) {
            const std::string name = pending.back();
            if (name.empty() || name == ".") {
                pending.pop_back();
                continue;
            }
            Descriptor next(::openat(at.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
            if (next.get() < 0) {
                const int code = errno;
                if (code == ENOENT && make && !triedMaking) {
                    // Made owner only; the umask may take the owner's own bits, set again below.
                    triedMaking = true;
                    made = ::mkdirat(at.get(), name.c_str(), 0700) == 0;
                    if (made || errno == EEXIST) continue;
                    return Fail(errno, Inside(name));
                }
                if ((code == ELOOP || code == ENOTDIR) && FollowLink(at, name, &pending, &links)) continue;
                if (reason_->empty()) return Fail(code, Inside(name));
                return -1;
            }
            if (made) ::fchmod(next.get(), 0700);
            triedMaking = made = false;
            pending.pop_back();
            shown_ = name == ".." ? Parent(shown_) : Inside(name);
            if (!Check(next.get())) return -1;
            at.reset(next.release());
        }
        if (!Check(at.get())) return -1;
        *shared = OthersWrite(at.get());
        return at.release();
    }

    bool RefuseShared(mode_t mode) {
        return Refuse("the folder '" + shown_ + "' can be written by others than its owner (mode " + Octal(mode) +
                      ")");
    }

private:
    static void Push(const std::string& path, std::vector<std::string>* pending) {
        std::vector<std::string> names;
        size_t start = 0;
        for (size_t at = path.find('/'); ; at = path.find('/', start)) {
            names.push_back(path.substr(start, at == std::string::npos ? std::string::npos : at - start));
            if (at == std::string::npos) break;
            start = at + 1;
        }
        for (auto name = names.rbegin(); name != names.rend(); ++name) pending->push_back(*name);
    }

    std::string Inside(const std::string& name) const { return (shown_ == "/" ? "" : shown_) + "/" + name; }

    static std::string Parent(const std::string& path) {
        const size_t slash = path.rfind('/');
        return slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }

    int Root() {
        shown_ = "/";
        const int fd = ::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) Fail(errno, "/");
        return fd;
    }

    // A link on the way: followed, name by name, only when root or this
    // user made it (a link in /tmp is anybody's).
    bool FollowLink(Descriptor& at, const std::string& name, std::vector<std::string>* pending, int* links) {
        struct stat info;
        if (::fstatat(at.get(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(info.st_mode))
            return false;
        const std::string where = Inside(name);
        if (!Trusted(info.st_uid))
            return Refuse("'" + where + "' is a symbolic link that user " + std::to_string(info.st_uid) +
                          " made, neither root nor this process's user");
        if (++*links > kMostLinks) return Fail(ELOOP, where) >= 0;
        std::string target(static_cast<size_t>(info.st_size) + 1, '\0');
        const ssize_t n = ::readlinkat(at.get(), name.c_str(), &target[0], target.size());
        if (n < 0 || static_cast<size_t>(n) >= target.size()) return Fail(n < 0 ? errno : EAGAIN, where) >= 0;
        target.resize(static_cast<size_t>(n));
        pending->pop_back();
        if (!target.empty() && target[0] == '/') {
            at.reset(Root());
            if (at.get() < 0 || !Check(at.get())) return false;
        }
        Push(target, pending);
        return true;
    }

    // The folder open at fd may lead to the file: it belongs to root or to
    // this user, and nobody else can put a name into it, or it is sticky
    // (as /tmp), which keeps others from moving or removing what is ours.
    bool Check(int fd) {
        struct stat info;
        if (::fstat(fd, &info) != 0) return Fail(errno, shown_) >= 0;
        if (!Trusted(info.st_uid))
            return Refuse("the folder '" + shown_ + "' belongs to user " + std::to_string(info.st_uid) +
                          ", neither root nor this process's user");
        if ((info.st_mode & (S_IWGRP | S_IWOTH)) && !(info.st_mode & S_ISVTX)) return RefuseShared(info.st_mode);
        return true;
    }

    static bool OthersWrite(int fd) {
        struct stat info;
        return ::fstat(fd, &info) == 0 && (info.st_mode & (S_IWGRP | S_IWOTH));
    }

    bool Refuse(const std::string& why) {
        *reason_ = why;
        *refused_ = true;
        return false;
    }

    int Fail(int code, const std::string& where) {
        *reason_ = "'" + where + "': " + SystemErrorText(code);
        return -1;
    }

    std::string* reason_;
    bool* refused_;
    std::string shown_;  // the folder reached, as a person reads it
};

std::string Absolute(const std::string& path) {
    if (!path.empty() && path[0] == '/') return path;
    std::string directory(256, '\0');
    while (!::getcwd(&directory[0], directory.size())) {
        if (errno != ERANGE) return std::string();
        directory.resize(directory.size() * 2);
    }
    directory.resize(directory.find('\0'));
    return directory + "/" + path;
}
}  // namespace

int OpenPrivateForAppending(const std::string& path, std::string* reason, bool* refused) {
    reason->clear();
    *refused = false;
    const std::string whole = Absolute(path);
    const size_t slash = whole.rfind('/');
    const std::string name = slash == std::string::npos ? std::string() : whole.substr(slash + 1);
    if (name.empty() || name == "." || name == "..") {
        *reason = "'" + path + "' names no file";
        return -1;
    }
    Walk walk(reason, refused);
    bool shared = false;
    Descriptor folder(walk.Open(whole.substr(0, slash), true, &shared));
    if (folder.get() < 0) return -1;
    constexpr int kAppend = O_WRONLY | O_APPEND | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC;
    if (shared) {
        // Others may put names here: only a file of root's or this user's
        // that has no other name (a hard link to another file) is written.
        Descriptor file(::openat(folder.get(), name.c_str(), kAppend | O_NONBLOCK));
        struct stat info, place;
        if (file.get() >= 0 && ::fstat(file.get(), &info) == 0 && S_ISREG(info.st_mode) && Trusted(info.st_uid) &&
            info.st_nlink == 1) {
            ::fcntl(file.get(), F_SETFL, O_APPEND);  // blocking again
            return file.release();
        }
        ::fstat(folder.get(), &place);
        walk.RefuseShared(place.st_mode);
        *reason += ": it may hold only a log that exists already, has no other name and belongs to root or this "
                   "user";
        return -1;
    }
    for (int attempt = 0; attempt < 4; ++attempt) {  // deleted or made by another writer in between: again
        const int made = ::openat(folder.get(), name.c_str(), kAppend | O_CREAT | O_EXCL, 0600);
        if (made >= 0) {
            ::fchmod(made, 0600);  // the umask may have taken the owner's own bits
            return made;
        }
        if (errno != EEXIST) break;
        const int opened = ::openat(folder.get(), name.c_str(), kAppend);
        if (opened >= 0) return opened;
        if (errno == ELOOP) {
            *refused = true;
            *reason = "'" + whole + "' is a symbolic link";
            return -1;
        }
        if (errno != ENOENT) break;
    }
    *reason = SystemErrorText(errno);
    return -1;
}

}  // namespace platform
