/*
 * Creates files that their owner alone may read and write, and takes the access of group and
 * others away from existing ones.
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

// False with an empty error means that the path already exists: O_EXCL makes the check and the
// creation one step, so of two concurrent callers just one gets true.
bool CreateOwnerOnlyFile(const std::string& path, std::string* error) {
    error->clear();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, kOwnerOnly);
    if (fd < 0) {
        if (errno != EEXIST) *error = Failure("cannot create", path, errno);
        return false;
    }
    // A umask may have taken the owner's own bits as well.
    const bool ok = ::fchmod(fd, kOwnerOnly) == 0;
    if (!ok) *error = Failure("cannot set the permissions of", path, errno);
    ::close(fd);
    return ok;
}

bool RestrictToOwner(const std::string& path, std::string* error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        *error = Failure("cannot read the permissions of", path, errno);
        return false;
    }
    // A mode without group and other bits is left as it is, so 0400 stays 0400, while 0644 goes on
    // to become 0600.
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) == 0) return true;
    if (::chmod(path.c_str(), kOwnerOnly) == 0) return true;
    *error = Failure("cannot set the permissions of", path, errno);
    return false;
}

}  // namespace platform
