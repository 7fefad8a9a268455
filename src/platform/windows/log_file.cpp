/*
 * Appends text to a log file that other processes may write, rename or delete meanwhile, and picks
 * the path for it. Open stores the path and limit that later calls rely on. Before each write,
 * Append checks that the path still names the open file, reopens it if not, and then rotates if
 * the limit would be passed.
 */
#include "platform/log_file.h"

#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/posix/utf8.h"
#include "platform/store_file.h"
#include "platform/windows/win32.h"

namespace platform {

namespace {
HANDLE AsHandle(intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// Relative to the working directory: neither rooted ("\\dir", "/dir", a UNC
// name) nor on a named drive ("C:...").
bool Relative(const std::wstring& path) {
    if (path.empty()) return true;
    if (path[0] == L'\\' || path[0] == L'/') return false;
    return !(path.size() >= 2 && path[1] == L':');
}

void MakeFolders(const std::wstring& path) {
    // Starting at index 3 skips the root of a drive path: "C:\a\b\m.log" makes "C:\a", then
    // "C:\a\b", and leaves the file name alone.
    for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), nullptr);  // an existing one is fine
}

HANDLE OpenForAppending(const std::wstring& path) {
    // Append access without general write access puts each write at the file's current end, even
    // with several writers. Sharing delete lets RotateBefore rename the file while other handles
    // are open.
    return CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// True while path names the file that handle has open.
bool StillNamed(HANDLE handle, const std::wstring& path) {
    HANDLE named = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION a, b;
    // Volume serial and file index together identify the file, whatever its name.
    const bool same = GetFileInformationByHandle(handle, &a) && GetFileInformationByHandle(named, &b) &&
                      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
                      a.nFileIndexLow == b.nFileIndexLow;
    CloseHandle(named);
    return same;
}
}  // namespace

LogFile::~LogFile() {
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
}

bool LogFile::Open(const std::wstring& path, unsigned long long limit, std::string* error) {
    // Kept even when opening fails, so that a later Append can try again through Reopen.
    path_ = path;
    limit_ = limit;
    MakeFolders(path_);
    HANDLE h = OpenForAppending(path_);
    if (h == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(static_cast<int>(GetLastError()));
        return false;
    }
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

bool LogFile::Reopen() {
    // Closed first: a deleted file keeps its name while a handle is open.
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    handle_ = -1;
    MakeFolders(path_);
    HANDLE h = OpenForAppending(path_);
    if (h == INVALID_HANDLE_VALUE) return false;
    handle_ = reinterpret_cast<intptr_t>(h);
    return true;
}

void LogFile::RotateBefore(size_t bytes) {
    if (limit_ == 0) return;
    LARGE_INTEGER size;
    if (!GetFileSizeEx(AsHandle(handle_), &size)) return;
    const unsigned long long current = static_cast<unsigned long long>(size.QuadPart);
    // With a limit of 1000 and 900 bytes present, 100 more fit and 101 rotate. An empty file
    // stays, so a text above the limit is still written whole.
    if (current == 0 || current + bytes <= limit_) return;
    // Keeps one older file, replacing the previous ".1". If the move fails, Reopen continues with
    // the same file past the limit.
    MoveFileExW(path_.c_str(), (path_ + L".1").c_str(), MOVEFILE_REPLACE_EXISTING);
    Reopen();
}

void LogFile::Append(const std::string& bytes) {
    if (path_.empty()) return;
    if ((handle_ == -1 || !StillNamed(AsHandle(handle_), path_)) && !Reopen()) return;
    RotateBefore(bytes.size());
    // The reopening after a rotation may have failed.
    if (handle_ == -1) return;
    DWORD written = 0;
    WriteFile(AsHandle(handle_), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

bool StandardErrorPresent() {
    HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    return error != nullptr && error != INVALID_HANDLE_VALUE;
}

std::wstring MachineLogPath() {
    std::wstring base = EnvironmentValue("ProgramData", L"C:\\ProgramData");
    return base + L"\\Merovin\\log\\merovin.log";
}

std::wstring BesideOwnModule(const std::wstring& path) {
    if (!Relative(path)) return path;
    const std::wstring own = OwnModulePath();
    const size_t separator = own.find_last_of(L"\\/");
    if (separator == std::wstring::npos) return path;
    // The separator is kept: "C:\app\x.dll" and "log\m.log" give "C:\app\log\m.log".
    return own.substr(0, separator + 1) + path;
}

}  // namespace platform
