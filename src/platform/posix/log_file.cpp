/*
 * Appends to a size-limited log whose name may be moved or deleted by another process meanwhile.
 * Before writing, Append checks that the open descriptor is still the file at path_, reopens it if
 * not, and lets RotateBefore move a full log aside. Opening goes through OpenPrivateForAppending,
 * and a handle_ of -1 means that no log is open.
 */
#include "platform/log_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/platform.h"
#include "platform/posix/private_folder.h"
#include "platform/utf8.h"
#include "platform/store_file.h"

namespace platform {

namespace {

// True while path names the file that descriptor has open.
bool StillNamed(int descriptor, const std::string& path) {
    struct stat open, named;
    return ::fstat(descriptor, &open) == 0 && ::stat(path.c_str(), &named) == 0 && open.st_dev == named.st_dev &&
           open.st_ino == named.st_ino;
}
}  // namespace

LogFile::~LogFile() {
    if (handle_ != -1) ::close(static_cast<int>(handle_));
}

bool LogFile::Open(const std::wstring& path, unsigned long long limit, std::string* error) {
    path_ = path;
    limit_ = limit;
    return OpenPath(error);
}

bool LogFile::Reopen() {
    std::string reason;
    return OpenPath(&reason);
}

bool LogFile::OpenPath(std::string* error) {
    // The old descriptor is closed first, so a failed open leaves handle_ at -1 and a later Append
    // tries again.
    if (handle_ != -1) ::close(static_cast<int>(handle_));
    handle_ = OpenPrivateForAppending(WideToUtf8(path_), error, &refused_);
    return handle_ != -1;
}

void LogFile::RotateBefore(size_t bytes) {
    if (limit_ == 0) return;
    struct stat info;
    if (::fstat(static_cast<int>(handle_), &info) != 0) return;
    const unsigned long long current = static_cast<unsigned long long>(info.st_size);
    // An empty log is not rotated, so a record larger than the limit still gets written. With
    // limit 100 and 90 bytes present, 10 more fit, while 11 rotate first.
    if (current == 0 || current + bytes <= limit_) return;
    const std::string file = WideToUtf8(path_);
    ::rename(file.c_str(), (file + ".1").c_str());
    Reopen();
}

void LogFile::Append(const std::string& bytes) {
    if (path_.empty()) return;
    if ((handle_ == -1 || !StillNamed(static_cast<int>(handle_), WideToUtf8(path_))) && !Reopen()) return;
    RotateBefore(bytes.size());
    // Rotation reopens the log, which can fail even though the check above passed.
    if (handle_ == -1) return;
    // O_APPEND: one write lands whole at the end, whoever else appends.
    ssize_t written = ::write(static_cast<int>(handle_), bytes.data(), bytes.size());
    (void)written;
}

bool StandardErrorPresent() { return ::fcntl(STDERR_FILENO, F_GETFD) != -1; }

std::wstring MachineLogPath() { return L"/var/log/merovin/merovin.log"; }

std::wstring BesideOwnModule(const std::wstring& path) {
    if (!path.empty() && path[0] == L'/') return path;
    const std::wstring own = OwnModulePath();
    const size_t separator = own.rfind(L'/');
    if (separator == std::wstring::npos) return path;
    // The slash is kept: "/opt/lib/own.so" and "a.log" give "/opt/lib/a.log".
    return own.substr(0, separator + 1) + path;
}

}  // namespace platform
