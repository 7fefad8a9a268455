// The tool's system services on Windows. Text crosses the Win32 boundary as
// UTF-16 (the W functions) and is UTF-8 everywhere else in the tool.
#include "platform/program.h"

#include "platform/utf8.h"

#include <windows.h>
#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <malloc.h>
#include <sddl.h>
#include <shellapi.h>
#undef LoadLibrary  // windows.h's macro would rename the seam's function

#include "platform/windows/win32.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

namespace platform::program {
namespace {

// Invalid UTF-8 becomes an empty name, which every Win32 call refuses.
std::wstring Wide(const std::string& text) {
    std::wstring wide;
    return Utf8ToWide(text, &wide) ? wide : std::wstring();
}

// A file's path for the wide file functions, at any length; empty for text
// that is not UTF-8.
std::wstring FileNameOf(const std::string& path) {
    const std::wstring wide = Wide(path);
    return wide.empty() ? wide : ExtendedLengthPath(wide);
}

// An unpaired surrogate (possible in Windows names) becomes U+FFFD.
std::string Narrow(const std::wstring& wide) {
    std::string text;
    if (WideToUtf8(wide, &text)) return text;
    std::wstring mended = wide;
    for (auto& unit : mended)
        if (unit >= 0xD800 && unit <= 0xDFFF) unit = 0xFFFD;
    for (size_t i = 0; i + 1 < wide.size(); ++i) {  // keep the pairs that are whole
        if (wide[i] >= 0xD800 && wide[i] <= 0xDBFF && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF) {
            mended[i] = wide[i];
            mended[i + 1] = wide[i + 1];
            ++i;
        }
    }
    WideToUtf8(mended, &text);
    return text;
}

// The system's own text for an error code, with the code itself.
std::string SystemErrorText(DWORD code) {
    wchar_t* buffer = nullptr;
    DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
        reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length ? std::wstring(buffer, length) : std::wstring();
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    std::string number = "Windows error " + std::to_string(code);
    return text.empty() ? number : Narrow(text) + " (" + number + ")";
}

bool IsConsole(DWORD which) {
    HANDLE handle = GetStdHandle(which);
    DWORD mode = 0;
    return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR &&
           GetConsoleMode(handle, &mode) != 0;
}

UINT savedConsoleOutputPage = 0;

void RestoreConsoleOutputPage() { SetConsoleOutputCP(savedConsoleOutputPage); }

// Ctrl+C and its kin end the process without the exit handlers: put the code
// page back here too, then let the system's handling go on.
BOOL WINAPI RestoreConsoleOutputPageOnBreak(DWORD) {
    RestoreConsoleOutputPage();
    return FALSE;
}

// The current user's SID as text ("S-1-5-21-..."), "" when the token says nothing.
std::wstring CurrentUserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return L"";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::unique_ptr<unsigned char[]> info(new unsigned char[size ? size : 1]);
    std::wstring sid;
    wchar_t* text = nullptr;
    if (size && GetTokenInformation(token, TokenUser, info.get(), size, &size) &&
        ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(info.get())->User.Sid, &text)) {
        sid = text;
        LocalFree(text);
    }
    CloseHandle(token);
    return sid;
}

std::wstring UniqueSuffix() {
    unsigned char random[8];  // kSuffixDigits / 2
    if (!BCRYPT_SUCCESS(BCryptGenRandom(nullptr, random, sizeof random, BCRYPT_USE_SYSTEM_PREFERRED_RNG))) return L"";
    static const wchar_t kHex[] = L"0123456789abcdef";
    std::wstring suffix;
    for (unsigned char byte : random) {
        suffix.push_back(kHex[byte >> 4]);
        suffix.push_back(kHex[byte & 0xF]);
    }
    return suffix;
}

constexpr size_t kSuffixDigits = 16;  // UniqueSuffix's hex digits
const std::wstring kTempEnding = L".tmp";

// Files made by CreatePrivateTempFile in dir with prefix by tools that have
// ended. A live tool holds its own file open without delete sharing, so
// DeleteFileW fails on it and only the files of ended runs go.
void RemoveFilesOfEndedRuns(const std::wstring& dir, const std::wstring& prefix) {
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileExW((dir + prefix + L"-*" + kTempEnding).c_str(), FindExInfoBasic, &found,
                                     FindExSearchNameMatch, nullptr, 0);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::wstring name = found.cFileName;
        bool ours = name.size() == prefix.size() + 1 + kSuffixDigits + kTempEnding.size() &&
                    name.compare(0, prefix.size() + 1, prefix + L"-") == 0 &&
                    name.compare(name.size() - kTempEnding.size(), kTempEnding.size(), kTempEnding) == 0 &&
                    name.find_first_not_of(L"0123456789abcdef", prefix.size() + 1) == name.size() - kTempEnding.size();
        if (ours && !(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) DeleteFileW((dir + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

}  // namespace

std::vector<std::string> Arguments(int argc, char** argv) {
    int count = 0;
    wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
    if (!words) return std::vector<std::string>(argv, argv + argc);  // the ANSI words are better than none
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i) arguments.push_back(Narrow(words[i]));
    LocalFree(words);
    return arguments;
}

void PrepareStandardStreams() {
    // Bundles are signed byte for byte: no CR may creep in before a LF, in or out.
    _setmode(_fileno(stdin), _O_BINARY);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    // The console's code page belongs to the console, shared with the shell
    // that started the tool: set it to UTF-8 for the tool's output and put the
    // old one back at exit.
    if (IsConsole(STD_OUTPUT_HANDLE) || IsConsole(STD_ERROR_HANDLE)) {
        savedConsoleOutputPage = GetConsoleOutputCP();
        if (savedConsoleOutputPage != CP_UTF8 && SetConsoleOutputCP(CP_UTF8)) {
            std::atexit(RestoreConsoleOutputPage);
            SetConsoleCtrlHandler(RestoreConsoleOutputPageOnBreak, TRUE);
        }
    }
}

std::string ExecutableDirectory() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        DWORD n = GetModuleFileNameW(nullptr, &buffer[0], static_cast<DWORD>(buffer.size()));
        if (n == 0) return "";
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);  // cut short: the path is longer than the buffer
    }
    size_t slash = buffer.find_last_of(L"\\/");
    return slash == std::wstring::npos ? "" : Narrow(buffer.substr(0, slash));
}

std::string JoinPath(const std::string& dir, const std::string& name) {
    bool ends = !dir.empty() && (dir.back() == '\\' || dir.back() == '/');
    return ends ? dir + name : dir + "\\" + name;
}

std::string LibraryFileName(const std::string& stem) { return stem + ".dll"; }

std::vector<std::string> LibraryDirectories(const std::string& exeDir) {
    return {exeDir, JoinPath(exeDir, "..\\lib")};
}

void* LoadLibrary(const std::string& path, std::string* error) {
    // A relative name would send LoadLibraryW through the DLL search order;
    // the full path loads exactly the file named.
    const std::wstring wide = FileNameOf(path);
    const std::wstring full = wide.empty() ? std::wstring() : FullPathName(wide);
    if (full.empty()) {
        if (error) *error = wide.empty() ? "the path is not valid UTF-8" : SystemErrorText(GetLastError());
        return nullptr;
    }
    HMODULE library = LoadLibraryW(full.c_str());
    if (!library && error) {
        *error = SystemErrorText(GetLastError());
        size_t insert = error->find("%1");  // some texts name the file as an insert
        if (insert != std::string::npos) error->replace(insert, 2, Narrow(full));
    }
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void UnloadLibrary(void* library) {
    if (library) FreeLibrary(static_cast<HMODULE>(library));
}

bool StandardErrorIsTerminal() { return IsConsole(STD_ERROR_HANDLE); }
bool StandardInputIsTerminal() { return IsConsole(STD_INPUT_HANDLE); }
bool StandardOutputIsTerminal() { return IsConsole(STD_OUTPUT_HANDLE); }

void ReturnFreeMemory() { _heapmin(); }

std::filesystem::path FilePath(const std::string& name) { return std::filesystem::path(Wide(name)); }

std::FILE* OpenFile(const std::string& name, const char* mode) {
    std::wstring wideName = FileNameOf(name);
    std::wstring wideMode(mode, mode + std::char_traits<char>::length(mode));
    if (wideName.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    return _wfopen(wideName.c_str(), wideMode.c_str());
}

namespace {

// The user's temporary directory, ending in a backslash; "" when unknown.
std::wstring TempDirectory() {
    DWORD length = GetTempPathW(0, nullptr);
    std::wstring dir(length, L'\0');
    if (length) length = GetTempPathW(length, &dir[0]);
    if (length == 0 || length >= dir.size()) return L"";
    dir.resize(length);
    return dir;
}

// Only this user: a protected DACL with one entry, full access for the user's
// SID, so nothing is inherited from the temporary directory. inheritance is
// the entry's flags for what is made inside ("" for a file). Null on failure;
// the caller frees it with LocalFree.
PSECURITY_DESCRIPTOR OnlyUserDescriptor(const wchar_t* inheritance) {
    std::wstring sid = CurrentUserSid();
    if (sid.empty()) return nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    std::wstring sddl = std::wstring(L"D:P(A;") + inheritance + L";FA;;;" + sid + L")";
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor, nullptr))
        return nullptr;
    return descriptor;
}

// A new file only this user can read under the temporary directory; its
// handle stays open without delete sharing when keepOpen.
std::string CreatePrivateFile(const std::string& prefix, bool keepOpen) {
    const std::wstring dir = TempDirectory();
    if (dir.empty()) return "";
    PSECURITY_DESCRIPTOR descriptor = OnlyUserDescriptor(L"");
    if (!descriptor) return "";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};

    // Windows deletes no file that a program still has open, and whoever
    // writes into this one (the library's log) may keep it open until the
    // process ends, after the caller's own attempt to remove it. So the file
    // stays open here, without delete sharing, for the life of the process,
    // and each new one removes those of runs that have ended.
    const std::wstring widePrefix = Wide(prefix);
    RemoveFilesOfEndedRuns(dir, widePrefix);
    std::string created;
    for (int attempt = 0; attempt < 16 && created.empty(); ++attempt) {
        std::wstring suffix = UniqueSuffix();
        if (suffix.empty()) break;
        std::wstring path = dir + widePrefix + L"-" + suffix + kTempEnding;
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &attributes,
                                  CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            created = Narrow(path);  // a kept handle is left for the system to close at exit
            if (!keepOpen) CloseHandle(file);
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    LocalFree(descriptor);
    return created;
}

}  // namespace

std::string CreatePrivateTempFile(const std::string& prefix) { return CreatePrivateFile(prefix, true); }

std::string CreatePrivateScratchFile(const std::string& prefix) { return CreatePrivateFile(prefix, false); }

// A scratch file is held open (by the copy, then by SQLite) without delete
// sharing while in use, so the next run's RemoveFilesOfEndedRuns takes only
// what an ended run left.
void RemoveIfEndedBySignal(const std::string&) {}
void ForgetRemoveIfEndedBySignal(const std::string&) {}

namespace {
// A new folder named start + "-" + a unique suffix that only this user can
// open, whose files inherit that; "" on failure.
std::string CreateOnlyUserDirectory(const std::wstring& start) {
    PSECURITY_DESCRIPTOR descriptor = OnlyUserDescriptor(L"OICI");  // the files inside inherit it
    if (!descriptor) return "";
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    std::string created;
    for (int attempt = 0; attempt < 16 && created.empty(); ++attempt) {
        std::wstring suffix = UniqueSuffix();
        if (suffix.empty()) break;
        std::wstring path = start + L"-" + suffix;
        if (CreateDirectoryW(path.c_str(), &attributes)) created = Narrow(path);
        else if (GetLastError() != ERROR_ALREADY_EXISTS) break;
    }
    LocalFree(descriptor);
    return created;
}
}  // namespace

std::string CreatePrivateTempDirectory(const std::string& prefix) {
    const std::wstring dir = TempDirectory();
    return dir.empty() ? "" : CreateOnlyUserDirectory(dir + Wide(prefix));
}

void RemoveQuietly(const std::string& path, const char* suffix) noexcept {
    if (path.empty()) return;
    try {
        std::error_code ignored;
        std::filesystem::remove(FilePath(path + suffix), ignored);
    } catch (...) {
        // out of memory for the name: the file stays (see os.h)
    }
}

bool GetVariable(const char* name, std::string* value) {
    std::wstring wideName = Wide(name);
    DWORD length = GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);  // counts the final zero
    if (length == 0) return false;
    for (;;) {
        std::wstring buffer(length, L'\0');
        SetLastError(ERROR_SUCCESS);  // an empty value also answers 0
        DWORD n = GetEnvironmentVariableW(wideName.c_str(), &buffer[0], length);
        if (n == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return false;
        if (n < length) {
            buffer.resize(n);
            if (value) *value = Narrow(buffer);
            return true;
        }
        length = n;  // it grew in between
    }
}

void SetVariable(const char* name, const std::string& value) {
    // Both copies of the environment: the system's, which GetEnvironmentVariableW
    // reads, and the C runtime's, which getenv reads and which the system's
    // changes do not reach. _wputenv sets both.
    std::wstring setting = Wide(name) + L"=" + Wide(value);
    if (_wputenv(setting.c_str()) != 0) SetEnvironmentVariableW(Wide(name).c_str(), Wide(value).c_str());
}

namespace {

// A handle that reads no data, for asking what a path names; null on failure.
HANDLE OpenForQuery(const std::string& path) {
    std::wstring wide = FileNameOf(path);
    if (wide.empty()) return nullptr;
    HANDLE handle = CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

bool SameFile(HANDLE a, HANDLE b) {
    BY_HANDLE_FILE_INFORMATION one, other;
    return GetFileInformationByHandle(a, &one) && GetFileInformationByHandle(b, &other) &&
           one.dwVolumeSerialNumber == other.dwVolumeSerialNumber && one.nFileIndexHigh == other.nFileIndexHigh &&
           one.nFileIndexLow == other.nFileIndexLow;
}

std::string LinkTarget(const std::filesystem::path& link) {
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(link, error);
    return error ? "" : target.u8string();
}

}  // namespace

PathFacts InspectPath(const std::string& path) {
    PathFacts facts;
    const std::filesystem::path name = FilePath(path);
    std::error_code error;
    if (std::filesystem::is_symlink(std::filesystem::symlink_status(name, error))) {
        facts.link = true;
        facts.linkTarget = LinkTarget(name);
    }
    HANDLE handle = OpenForQuery(path);  // through any links
    if (!handle) return facts;  // missing, or a link that leads nowhere
    BY_HANDLE_FILE_INFORMATION info;
    switch (GetFileType(handle)) {
    case FILE_TYPE_CHAR: facts.kind = FileKind::kDevice; break;  // NUL, CON, COM1...
    case FILE_TYPE_PIPE: facts.kind = FileKind::kFifo; break;    // \\.\pipe\...
    case FILE_TYPE_DISK:
        if (!GetFileInformationByHandle(handle, &info)) {
            facts.kind = FileKind::kOther;
        } else if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
            facts.kind = FileKind::kDirectory;
        } else {
            facts.kind = FileKind::kRegular;
            facts.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
        }
        break;
    default: facts.kind = FileKind::kOther;
    }
    CloseHandle(handle);
    return facts;
}

bool ReadFileStart(const std::string& path, size_t count, std::string* bytes) {
    std::wstring wide = FileNameOf(path);
    if (wide.empty()) return false;
    // Opened without waiting and checked to be a file on disk before reading.
    HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    bool ok = GetFileType(file) == FILE_TYPE_DISK;
    bytes->assign(count, '\0');
    size_t got = 0;
    while (ok && got < count) {
        DWORD piece = count - got > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count - got);
        DWORD n = 0;
        if (!ReadFile(file, &(*bytes)[got], piece, &n, nullptr)) ok = false;
        if (!ok || n == 0) break;
        got += n;
    }
    CloseHandle(file);
    bytes->resize(got);
    return ok;
}

bool DirectoryIsWritable(const std::string& dir) {
    // Windows answers this only by trying: a file that goes when its handle closes.
    std::wstring suffix = UniqueSuffix();
    if (suffix.empty()) return false;
    std::wstring probe = Wide(JoinPath(dir, "merovin-probe-")) + suffix + kTempEnding;
    HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    return true;
}

std::string FollowLinks(const std::string& path) {
    std::filesystem::path current = FilePath(path);
    for (int hops = 0; hops < 63; ++hops) {  // the system's own limit on a chain of reparse points
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current.u8string();
        std::filesystem::path target = std::filesystem::read_symlink(current, error);
        if (error || target.empty()) return current.u8string();
        current = target.is_absolute() ? target : current.parent_path() / target;
    }
    return "";
}

bool IsStandardOutput(const std::string& path) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    if (out == nullptr || out == INVALID_HANDLE_VALUE || GetFileType(out) != FILE_TYPE_DISK) return false;
    HANDLE named = OpenForQuery(path);
    if (!named) return false;
    bool same = SameFile(named, out);
    CloseHandle(named);
    return same;
}

std::FILE* OpenExistingForWriting(const std::string& path, bool) {
    std::wstring wide = FileNameOf(path);
    if (wide.empty()) {
        errno = EINVAL;
        return nullptr;
    }
    int fd = _wopen(wide.c_str(), _O_WRONLY | _O_BINARY);  // no _O_CREAT, no _O_TRUNC
    if (fd < 0) return nullptr;
    std::FILE* file = _fdopen(fd, "wb");
    if (!file) _close(fd);
    return file;
}

bool StandardOutputWasClosed() { return false; }

namespace {

// The folder of target as a wide path ending in a backslash, and the prefix of
// the names made beside target (".NAME.merovin", then "-" and the suffix).
bool BesideNames(const std::string& target, std::wstring* dir, std::wstring* prefix) {
    const std::wstring wide = FileNameOf(target);
    const size_t slash = wide.find_last_of(L"\\/");
    if (wide.empty() || slash == std::wstring::npos) return false;
    *dir = wide.substr(0, slash + 1);
    *prefix = L"." + wide.substr(slash + 1, 200) + L".merovin";
    return true;
}

std::string Failure(const std::string& what) { return what + ": " + SystemErrorText(GetLastError()); }

}  // namespace

bool CreateFileBeside(const std::string& target, NewFile* file, std::string* error) {
    std::wstring dir, prefix;
    if (!BesideNames(target, &dir, &prefix)) {
        *error = "the name is not a valid path";
        return false;
    }
    PSECURITY_DESCRIPTOR descriptor = OnlyUserDescriptor(L"");
    if (!descriptor) {
        *error = Failure("cannot make a descriptor for a private file");
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    RemoveFilesOfEndedRuns(dir, prefix);
    bool made = false;
    for (int attempt = 0; attempt < 16 && !made; ++attempt) {
        std::wstring suffix = UniqueSuffix();
        if (suffix.empty()) break;
        std::wstring path = dir + prefix + L"-" + suffix + kTempEnding;
        // CREATE_NEW: a file or a link already at the name is never opened.
        HANDLE handle = CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            file->handle = reinterpret_cast<std::intptr_t>(handle);
            file->path = Narrow(path);
            made = true;
        } else if (GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (!made) *error = Failure("cannot make a new file in " + Narrow(dir));
    LocalFree(descriptor);
    return made;
}

bool WriteAll(const NewFile& file, const char* bytes, size_t count, std::string* error) {
    HANDLE handle = reinterpret_cast<HANDLE>(file.handle);
    while (count > 0) {
        DWORD piece = count > 0x10000000 ? 0x10000000 : static_cast<DWORD>(count);
        DWORD written = 0;
        if (!WriteFile(handle, bytes, piece, &written, nullptr) || written == 0) {
            *error = Failure("cannot write " + file.path);
            return false;
        }
        bytes += written;
        count -= written;
    }
    return true;
}

bool CloseFile(NewFile* file, std::string* error) {
    if (file->handle == -1) return true;
    HANDLE handle = reinterpret_cast<HANDLE>(file->handle);
    file->handle = -1;
    if (CloseHandle(handle)) return true;
    *error = Failure("cannot close " + file->path);
    return false;
}

// Windows renames no file that is open without delete sharing (which would
// let another program remove it): the file is closed once it is flushed.
bool SyncFile(NewFile* file, std::string* error) {
    if (!FlushFileBuffers(reinterpret_cast<HANDLE>(file->handle))) {
        *error = Failure("cannot flush " + file->path + " to the disk");
        return false;
    }
    return CloseFile(file, error);
}

void Discard(NewFile* file) noexcept {
    if (file->handle != -1) CloseHandle(reinterpret_cast<HANDLE>(file->handle));
    file->handle = -1;
    if (!file->path.empty()) DeleteFileW(FileNameOf(file->path).c_str());
    file->path.clear();
}

std::string CreateDirectoryBeside(const std::string& target) {
    std::wstring dir, prefix;
    if (!BesideNames(target, &dir, &prefix)) return "";
    return CreateOnlyUserDirectory(dir + prefix);
}

bool SyncPath(const std::string& path, std::string* error) {
    HANDLE handle = CreateFileW(FileNameOf(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        *error = Failure("cannot open " + path + " to flush it");
        return false;
    }
    const bool flushed = FlushFileBuffers(handle) != 0;
    if (!flushed) *error = Failure("cannot flush " + path + " to the disk");
    CloseHandle(handle);
    return flushed;
}

bool PutInPlace(const std::string& from, const std::string& to, bool replace, std::string* error, bool* moved) {
    *moved = false;
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(FileNameOf(from).c_str(), FileNameOf(to).c_str(), flags)) {
        *error = Failure("cannot rename " + from + " to " + to);
        return false;
    }
    *moved = true;
    return true;
}

bool SameFile(const std::string& a, const std::string& b) {
    HANDLE one = OpenForQuery(a);
    if (!one) return false;
    HANDLE other = OpenForQuery(b);
    const bool same = other && SameFile(one, other);
    if (other) CloseHandle(other);
    CloseHandle(one);
    return same;
}

// Windows links need a privilege to make; a device is never reached through one.
bool LinkChainIsTrusted(const std::string&) { return false; }

bool OwnedByUserOrRoot(const std::string&) { return true; }

}  // namespace platform::program
