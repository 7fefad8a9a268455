// The log component's file: appended to in whole lines, shared for reading,
// writing and deleting (so that it can be rotated from outside), opened anew
// when it was renamed or deleted. Part of the platform seam.
#ifndef MEROVIN_PLATFORM_LOG_FILE_H
#define MEROVIN_PLATFORM_LOG_FILE_H

#include <cstdint>
#include <string>

namespace platform {

class LogFile {
public:
    LogFile() = default;
    ~LogFile();
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;

    // Opens path for appending, making the folders it lacks (its owner's
    // only), never through a link or a folder that another user could
    // change; false (with the reason in error) when it cannot, or when it
    // refused (then refused() is true). A file it makes is its owner's only.
    // With a limit (bytes, 0 for none), a file that a line would take past
    // it is renamed to path + ".1" (replacing the one before) and a new file
    // begun. Opening again closes the file that was open.
    bool Open(const std::wstring& path, unsigned long long limit, std::string* error);
    // True when the last open refused the path: a folder on the way that
    // others can write or that belongs to another user, a link at the file.
    bool refused() const { return refused_; }
    // Appends the bytes in one write; first opens the file anew when its
    // name no longer leads to the file that is open (rotated or deleted).
    void Append(const std::string& bytes);

private:
    bool Reopen();
    bool OpenPath(std::string* error);  // the same checks at every open
    // Puts the file aside as path + ".1" when bytes would take it past the limit.
    void RotateBefore(size_t bytes);
    std::wstring path_;
    unsigned long long limit_ = 0;
    intptr_t handle_ = -1;  // a HANDLE on Windows, a descriptor on POSIX
    bool refused_ = false;
};

// False when the process has no standard error to write to (a Windows
// service, a daemon that closed it).
bool StandardErrorPresent();
// Where the log goes when there is no standard error: on Windows
// %ProgramData%\Merovin\log\merovin.log, on POSIX /var/log/merovin/merovin.log.
std::wstring MachineLogPath();
// A relative path taken relative to the folder of the file this code is
// linked into; an absolute one as it is.
std::wstring BesideOwnModule(const std::wstring& path);

}  // namespace platform

#endif
