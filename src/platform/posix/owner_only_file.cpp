/*
 * Creates files that only their owner can read or write, and tightens existing ones.
 * ReadyStudyFile builds on CreateOwnerOnlyFile: it first tries to create the file, and inspects
 * what stands at the path only when the name is taken. RestrictToOwner works on a file that exists
 * already.
 */
#include "platform/owner_only_file.h"

#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {
constexpr mode_t kOwnerOnly = S_IRUSR | S_IWUSR;

std::string Failure(const std::string& what, const std::string& path, int code) {
    return what + " '" + path + "': " + std::generic_category().message(code);
}
}  // namespace

bool CreateOwnerOnlyFile(const std::string& path, std::string* error) {
    error->clear();
    // O_EXCL makes the check for an existing name and the creation one step, so a file or link
    // already there is never opened.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        // False with an empty error tells the caller that the name exists already.
        if (errno != EEXIST) *error = Failure("cannot create", path, errno);
        return false;
    }
    // A umask may have taken the owner's own bits as well.
    const bool ok = ::fchmod(fd, kOwnerOnly) == 0;
    // The message is built before close, which could change errno.
    if (!ok) *error = Failure("cannot set the permissions of", path, errno);
    ::close(fd);
    return ok;
}

bool ReadyStudyFile(const std::string& path, std::string* error) {
    // Past this line the name was taken at the time of the attempt.
    if (CreateOwnerOnlyFile(path, error) || !error->empty()) return true;
    struct stat named, target;
    // lstat looks at the link itself, where stat would report its target.
    if (::lstat(path.c_str(), &named) != 0) return true;
    if (S_ISLNK(named.st_mode)) {
        const bool missing = ::stat(path.c_str(), &target) != 0;
        if (!missing && target.st_size > 0) return true;  // an existing study
        *error = "'" + path + "' is a symbolic link to " + (missing ? "a missing" : "an empty") +
                 " file: a new study is never made through a link; remove the link, or give the path of "
                 "the file itself";
        return false;
    }
    // Only an empty regular file goes on to the owner and mode checks; one with content is
    // accepted as an existing study.
    if (!S_ISREG(named.st_mode) || named.st_size > 0) return true;
    if (named.st_uid != ::geteuid())
        *error = "'" + path + "' is an empty file that user " + std::to_string(named.st_uid) +
                 " owns: the study would be in another user's hands; remove the file, or let this user make it";
    else if (named.st_mode & (S_IWGRP | S_IWOTH))
        *error = "'" + path + "' is an empty file that others can write: the study would be in their hands; "
                 "remove the file, or make it writable by its owner only";
    // CreateOwnerOnlyFile cleared the error, so text here can only come from the two checks above.
    return error->empty();
}

bool RestrictToOwner(const std::string& path, std::string* error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *error = Failure("cannot read the permissions of", path, errno);
        return false;
    }
    // Mode 0400 passes unchanged, while 0640 becomes 0600.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    if (::chmod(path.c_str(), kOwnerOnly) == 0) return true;
    *error = Failure("cannot set the permissions of", path, errno);
    return false;
}

}  // namespace platform
