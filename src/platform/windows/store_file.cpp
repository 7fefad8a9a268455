// File work around a database file, over Win32: the executor's paths are
// UTF-8 and become wide paths here.
#include "platform/windows/win32.h"

#include <cstring>
#include <vector>

#include "platform/utf8.h"
#include "platform/store_file.h"
#include "platform/system_random.h"

namespace platform {

const char* const kStoreVfs = "win32-longpath";

namespace {
// Spelled out char by char so that the closing zero is the sixteenth byte and sizeof gives exactly
// the length to read and compare.
constexpr char kPlainHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                   'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

// The system allocates the text, so it is released with LocalFree once copied. Trailing line ends,
// spaces and full stops are trimmed so that the words fit inside a longer message; when nothing is
// left, the number stands in.
std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    // No arguments are passed, so insert marks such as %1 in a system text must be left as they
    // are.
    DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                 FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<LPWSTR>(&text), 0, nullptr);
    std::wstring message = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L' ' || message.back() == L'.'))
        message.pop_back();
    return message.empty() ? "Windows error " + std::to_string(code) : WideToUtf8(message);
}

}  // namespace

// Number and words together: on an English system 5 gives "Windows error 5: Access is denied", its
// full stop trimmed.
std::string SystemErrorText(int code) {
    return "Windows error " + std::to_string(code) + ": " + SystemMessage(static_cast<DWORD>(code));
}

namespace {
std::string Failure(const std::string& what, const std::string& path, DWORD code) {
    return what + " '" + path + "': " + SystemMessage(code);
}

// The path for the wide file functions, at any length.
std::wstring WidePath(const std::string& path) { return ExtendedLengthPath(Utf8ToWide(path)); }

// Closes a file handle when the scope ends.
struct Handle {
    HANDLE h;
    ~Handle() {
        // CreateFileW reports failure with INVALID_HANDLE_VALUE, not null, so that is the value
        // not to close.
        if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
};
}  // namespace

// A missing file and one of zero length both count as Empty. PlainSqlite needs the full sixteen
// header bytes to match; whatever cannot be examined is Other.
StoreFileKind ClassifyStoreFile(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(WidePath(path).c_str(), GetFileExInfoStandard, &info)) {
        DWORD code = GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? StoreFileKind::Empty
                                                                            : StoreFileKind::Other;
    }
    // Tested before the size, since a directory can report a size of zero and would pass for an
    // empty store.
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE))
        return StoreFileKind::Other;
    if (info.nFileSizeHigh == 0 && info.nFileSizeLow == 0) return StoreFileKind::Empty;
    Handle file{CreateFileW(WidePath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return StoreFileKind::Other;
    char header[sizeof kPlainHeader];
    DWORD done = 0;
    // A read may bring fewer bytes than asked for, so it goes on until the header is full or a
    // read of zero bytes marks the end. A shorter file leaves done below 16 and is Other.
    while (done < sizeof header) {
        DWORD n = 0;
        if (!ReadFile(file.h, header + done, static_cast<DWORD>(sizeof header - done), &n, nullptr))
            return StoreFileKind::Other;
        if (n == 0) break;
        done += n;
    }
    if (done == sizeof header && std::memcmp(header, kPlainHeader, sizeof header) == 0)
        return StoreFileKind::PlainSqlite;
    return StoreFileKind::Other;
}

bool NoLinkAtJournal(const std::string& path, std::string* error) {
    const DWORD attributes = GetFileAttributesW(WidePath(path + "-journal").c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    *error = "a link stands at its journal's name '" + path +
             "-journal': the database is never written through it; remove the link";
    return false;
}

int (*const kSqliteOpen)(const char*, int, int) = nullptr;

// On failure the path comes back as given. The open asks for no read or write access, and
// FILE_FLAG_BACKUP_SEMANTICS lets it open a directory too.
std::string ResolvedPath(const std::string& path) {
    // The final path of the open file: links and junctions resolved.
    Handle file{CreateFileW(WidePath(path).c_str(), 0,
                            FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE) return path;
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD n = GetFinalPathNameByHandleW(file.h, buffer.data(), static_cast<DWORD>(buffer.size()),
                                            FILE_NAME_NORMALIZED);
        if (n == 0) return path;
        // A result below the buffer size is the length without the terminator; otherwise it is the
        // size needed, and the loop asks again.
        if (n < buffer.size()) {
            std::wstring resolved(buffer.data(), n);
            // "\\?\C:\..." names the same file as "C:\..."; "\\?\UNC\server\..." as "\\server\...".
            if (resolved.compare(0, 8, L"\\\\?\\UNC\\") == 0) resolved = L"\\\\" + resolved.substr(8);
            else if (resolved.compare(0, 4, L"\\\\?\\") == 0) resolved = resolved.substr(4);
            return WideToUtf8(resolved);
        }
        buffer.resize(n);
    }
}

// Six random bytes become twelve hex digits after ".rekey-"; the byte 0xa7 adds "a7". CREATE_NEW
// refuses a name already in use, so no existing file is touched, and only that refusal leads to
// another name, up to 16 tries. The file is left empty and closed, its name in created.
bool CreateFileBeside(const std::string& path, std::string* created, std::string* error) {
    for (int attempt = 0; attempt < 16; ++attempt) {
        unsigned char random[6];
        if (!SystemRandom(random, sizeof random)) break;
        std::string name = path + ".rekey-";
        for (unsigned char b : random) {
            static const char kDigits[] = "0123456789abcdef";
            name.push_back(kDigits[b >> 4]);
            name.push_back(kDigits[b & 15]);
        }
        // The new file takes the directory's default security, as a file
        // SQLite creates there does.
        HANDLE file = CreateFileW(WidePath(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            CloseHandle(file);
            created->swap(name);  // no copy: nothing may fail once the file exists
            return true;
        }
        if (GetLastError() != ERROR_FILE_EXISTS) {
            *error = Failure("cannot create a file beside", path, GetLastError());
            return false;
        }
    }
    *error = Failure("cannot create a file beside", path, GetLastError());
    return false;
}

// FlushFileBuffers needs a handle with write access, though nothing is written here. The error
// code is read before the handle's destructor runs, so closing cannot change it.
bool SyncFile(const std::string& path, std::string* error) {
    Handle file{CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr)};
    if (file.h == INVALID_HANDLE_VALUE || !FlushFileBuffers(file.h)) {
        *error = Failure("cannot flush", path, GetLastError());
        return false;
    }
    return true;
}

// Without MOVEFILE_COPY_ALLOWED a move to another volume fails instead of turning into a copy, so
// both paths must be on the same one.
bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
    // Write-through: the call returns once the move itself is on the disk.
    if (!MoveFileExW(WidePath(from).c_str(), WidePath(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        *error = Failure("cannot move the converted database over", to, GetLastError());
        return false;
    }
    return true;
}

namespace {
// What opening the existing file for writing, sharing it with everyone, meets:
// 0 when it opens.
DWORD WriteOpenError(const std::string& path) {
    HANDLE file = CreateFileW(WidePath(path).c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    CloseHandle(file);
    return 0;
}
}  // namespace

// Only a sharing or lock conflict counts; a missing file or denied access gives false.
bool FileHeldByAnotherProcess(const std::string& path) {
    const DWORD code = WriteOpenError(path);
    return code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION;
}

// An empty text means the file opened for writing.
std::string WhyNotWritable(const std::string& path) {
    const DWORD code = WriteOpenError(path);
    return code == 0 ? std::string() : SystemErrorText(static_cast<int>(code));
}

// True for a directory as well; any failure to read the attributes counts as absent.
bool FileExists(const std::string& path) {
    return GetFileAttributesW(WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The result is dropped, so a caller is not told when the file stays.
void RemoveFile(const std::string& path) { DeleteFileW(WidePath(path).c_str()); }

}  // namespace platform
