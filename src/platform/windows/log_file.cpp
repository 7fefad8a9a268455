#include "platform/log_file.h"

#include "platform/environment.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "platform/store_file.h"
#include "platform/windows/win32.h"

#include <aclapi.h>
#include <sddl.h>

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

// Closes a handle when the scope ends.
struct Closer {
    HANDLE h;
    ~Closer() {
        if (h != INVALID_HANDLE_VALUE && h != nullptr) CloseHandle(h);
    }
};

// A security descriptor from its SDDL text, freed when the scope ends.
struct Descriptor {
    PSECURITY_DESCRIPTOR d = nullptr;
    explicit Descriptor(const std::wstring& sddl) {
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &d, nullptr))
            d = nullptr;
    }
    ~Descriptor() {
        if (d) LocalFree(d);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
};

// What a folder or file the log makes is given: a protected DACL (nothing
// inherited from above) with full control for SYSTEM, Administrators and,
// but for the machine's default folder, the user the process runs as;
// inherited by what is made inside.
std::wstring PrivateSddl(bool machineFolder) {
    DWORD code = 0;
    const std::wstring user = machineFolder ? std::wstring() : ProcessUserSid(&code);
    return L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)" + (user.empty() ? std::wstring() : L"(A;OICI;FA;;;" + user + L")");
}

std::wstring Parent(const std::wstring& path) {
    const size_t at = path.find_last_of(L"\\/");
    return at == std::wstring::npos ? std::wstring() : path.substr(0, at);
}

std::wstring FullPath(const std::wstring& path) {
    const std::wstring full = FullPathName(path);
    return full.empty() ? path : full;
}

// The long form of an existing path (no 8.3 names), as the system gives a final path.
std::wstring LongPath(const std::wstring& path) {
    DWORD n = GetLongPathNameW(path.c_str(), nullptr, 0);
    if (n == 0) return path;
    std::wstring result(n, L'\0');
    n = GetLongPathNameW(path.c_str(), &result[0], n);
    if (n == 0 || n >= result.size()) return path;
    result.resize(n);
    return result;
}

// The path the open handle really reached, without the \\?\ prefix.
std::wstring FinalPath(HANDLE handle) {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(handle, &buffer[0], static_cast<DWORD>(buffer.size()), FILE_NAME_NORMALIZED);
        if (n == 0) return std::wstring();
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(n);
    }
    if (buffer.compare(0, 8, L"\\\\?\\UNC\\") == 0) return L"\\\\" + buffer.substr(8);
    if (buffer.compare(0, 4, L"\\\\?\\") == 0) return buffer.substr(4);
    return buffer;
}

bool SamePath(const std::wstring& a, const std::wstring& b) {
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// Refused (*why set) unless SYSTEM, Administrators or the process's user owns the folder.
bool OwnedByTrusted(const std::wstring& folder, std::string* why) {
    Closer handle{CreateFileW(folder.c_str(), READ_CONTROL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                              nullptr)};
    if (handle.h == INVALID_HANDLE_VALUE) return true;  // the open of the file says why
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(handle.h, SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return true;
    DWORD code = 0;
    const std::wstring user = ProcessUserSid(&code);
    wchar_t* text = nullptr;
    const std::wstring sid = owner && ConvertSidToStringSidW(owner, &text) ? std::wstring(text) : std::wstring();
    if (text) LocalFree(text);
    LocalFree(descriptor);
    if (sid == L"S-1-5-18" || sid == L"S-1-5-32-544" || (!user.empty() && sid == user)) return true;
    *why = "the folder '" + WideToUtf8(folder) + "' belongs to " + WideToUtf8(sid.empty() ? L"nobody known" : sid) +
           ", neither SYSTEM, Administrators nor this process's user";
    return false;
}

// Makes the folders of path that are missing, each with the private DACL.
void MakeFolders(const std::wstring& path, bool machineFolder) {
    Descriptor descriptor(PrivateSddl(machineFolder));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.d, FALSE};
    for (size_t at = path.find_first_of(L"\\/", 3); at != std::wstring::npos;
         at = path.find_first_of(L"\\/", at + 1))
        CreateDirectoryW(path.substr(0, at).c_str(), descriptor.d ? &attributes : nullptr);  // an existing one is fine
}

// Opens path for appending as log_file.h says, or refuses it (*refused).
HANDLE OpenPrivateForAppending(const std::wstring& path, std::string* error, bool* refused) {
    *refused = false;
    const std::wstring full = FullPath(path);
    const std::wstring folder = Parent(full);
    const std::wstring machine = Parent(Parent(MachineLogPath()));  // %ProgramData%\Merovin
    const bool machineFolder = SamePath(folder, machine + L"\\log");
    MakeFolders(full, machineFolder);
    std::string why;
    if ((machineFolder && !OwnedByTrusted(machine, &why)) || !OwnedByTrusted(folder, &why)) {
        *refused = true;
        *error = why;
        return INVALID_HANDLE_VALUE;
    }
    Descriptor descriptor(PrivateSddl(machineFolder));
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.d, FALSE};
    // The link itself, were one at the name, not what it leads to.
    HANDLE h = CreateFileW(full.c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, descriptor.d ? &attributes : nullptr,
                           OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        *error = SystemErrorText(static_cast<int>(GetLastError()));
        return h;
    }
    BY_HANDLE_FILE_INFORMATION info;
    const std::wstring reached = FinalPath(h);
    if (GetFileInformationByHandle(h, &info) && (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        why = "'" + WideToUtf8(full) + "' is a link";
    else if (reached.empty() || !SamePath(reached, LongPath(full)))
        why = "'" + WideToUtf8(full) + "' leads to '" + WideToUtf8(reached) +
              "' (a junction or a link on the way)";
    if (why.empty()) return h;
    CloseHandle(h);
    *refused = true;
    *error = why;
    return INVALID_HANDLE_VALUE;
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
    path_ = path;
    limit_ = limit;
    return OpenPath(error);
}

bool LogFile::Reopen() {
    std::string reason;
    return OpenPath(&reason);
}

bool LogFile::OpenPath(std::string* error) {
    // Closed first: a deleted file keeps its name while a handle is open.
    if (handle_ != -1) CloseHandle(AsHandle(handle_));
    HANDLE h = OpenPrivateForAppending(path_, error, &refused_);
    handle_ = h == INVALID_HANDLE_VALUE ? -1 : reinterpret_cast<intptr_t>(h);
    return handle_ != -1;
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
