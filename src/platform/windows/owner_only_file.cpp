// Owner-only files over Win32 security descriptors.
#include "platform/windows/win32.h"

#include <sddl.h>

#include <vector>

#include "platform/owner_only_file.h"
#include "platform/utf8.h"

namespace platform {

std::wstring ProcessUserSid(DWORD* code) {
    HANDLE token = nullptr;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token) &&
        !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        *code = GetLastError();
        return std::wstring();
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size ? size : 1);
    wchar_t* sid = nullptr;
    const bool ok = GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid);
    *code = ok ? 0 : GetLastError();
    CloseHandle(token);
    std::wstring text = ok ? std::wstring(sid) : std::wstring();
    if (sid) LocalFree(sid);
    return text;
}

namespace {
std::string Failure(const std::string& what, const std::string& path, DWORD code) {
    return what + " '" + path + "': Windows error " + std::to_string(code);
}

// The descriptor of an owner-only file: its DACL protected from inheritance,
// full control for the user the process (or the impersonating thread) runs
// as, SYSTEM (SY) and Administrators (BA). Null when it cannot be built.
class OwnerOnlyDescriptor {
public:
    OwnerOnlyDescriptor() {
        const std::wstring sid = ProcessUserSid(&code_);
        if (sid.empty()) return;
        const std::wstring sddl = L"D:P(A;;FA;;;" + sid + L")(A;;FA;;;SY)(A;;FA;;;BA)";
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor_,
                                                                  nullptr))
            code_ = GetLastError();
    }
    ~OwnerOnlyDescriptor() {
        if (descriptor_) LocalFree(descriptor_);
    }
    OwnerOnlyDescriptor(const OwnerOnlyDescriptor&) = delete;
    OwnerOnlyDescriptor& operator=(const OwnerOnlyDescriptor&) = delete;

    PSECURITY_DESCRIPTOR get() const { return descriptor_; }
    DWORD code() const { return code_; }

private:
    PSECURITY_DESCRIPTOR descriptor_ = nullptr;
    DWORD code_ = 0;
};
}  // namespace

bool CreateOwnerOnlyFile(const std::string& path, std::string* error) {
    error->clear();
    OwnerOnlyDescriptor descriptor;
    if (!descriptor.get()) {
        *error = Failure("cannot build an owner-only security descriptor for", path, descriptor.code());
        return false;
    }
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), descriptor.get(), FALSE};
    HANDLE file = CreateFileW(Utf8ToWide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                              &attributes, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD code = GetLastError();
        if (code != ERROR_FILE_EXISTS && code != ERROR_ALREADY_EXISTS) *error = Failure("cannot create", path, code);
        return false;
    }
    CloseHandle(file);
    return true;
}

bool ReadyStudyFile(const std::string& path, std::string* error) {
    if (CreateOwnerOnlyFile(path, error) || !error->empty()) return true;
    const std::wstring wide = Utf8ToWide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
    // A link: what it leads to must be an existing study, never a new one.
    HANDLE target = CreateFileW(wide.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    LARGE_INTEGER size{};
    const bool missing = target == INVALID_HANDLE_VALUE;
    if (!missing) {
        GetFileSizeEx(target, &size);
        CloseHandle(target);
    }
    if (!missing && size.QuadPart > 0) return true;
    *error = "'" + path + "' is a link to " + (missing ? "a missing" : "an empty") +
             " file: a new study is never made through a link; remove the link, or give the path of the file itself";
    return false;
}

bool RestrictToOwner(const std::string& path, std::string* error) {
    // The file is an empty one the library has just made: made anew, it has
    // the descriptor from its creation on, which every file system keeps
    // (Wine's mapping onto a Unix mode too, which ignores a DACL set later).
    const std::wstring wide = Utf8ToWide(path);
    WIN32_FILE_ATTRIBUTE_DATA info;
    if (!GetFileAttributesExW(wide.c_str(), GetFileExInfoStandard, &info) || info.nFileSizeHigh ||
        info.nFileSizeLow) {
        *error = "cannot make '" + path + "' its owner's only: it is not an empty file the library has just made";
        return false;
    }
    if (!DeleteFileW(wide.c_str())) {
        *error = Failure("cannot set the permissions of", path, GetLastError());
        return false;
    }
    if (CreateOwnerOnlyFile(path, error)) return true;
    if (error->empty()) *error = "cannot set the permissions of '" + path + "': another file took its name";
    return false;
}

}  // namespace platform
