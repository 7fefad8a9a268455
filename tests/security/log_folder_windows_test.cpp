// Windows: the machine's log folder (%ProgramData%\Merovin\log, where a
// service without standard error logs) is made with a protected DACL of
// SYSTEM and Administrators, and a log folder that leads elsewhere (a
// junction another user made at it) is refused rather than written into.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>
#include <winioctl.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/skip.h"
#include "platform/utf8.h"
#include "support/test_support.h"

namespace {

using testsupport::ShellQuote;
using testsupport::Widen;

// Logs one line from a process without standard error, with ProgramData set
// to base; its exit status.
int LogAsAService(const std::string& base) {
    testsupport::ScopedEnv programData("ProgramData", base.c_str());
    testsupport::ScopedEnv target("TRACESINK_LOG", nullptr);
    const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "\\tracesink_log_one_line.exe") + " " +
                              ShellQuote(std::string(testsupport::kLibDir) + "\\tracesink.dll") + " " +
                              ShellQuote("from a service") + " without-standard-error";
    return testsupport::RunCommand(child);
}

std::string DaclOf(const std::string& path) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    PACL dacl = nullptr;
    if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS)
        return "unreadable";
    wchar_t* text = nullptr;
    std::string sddl = ConvertSecurityDescriptorToStringSecurityDescriptorW(descriptor, SDDL_REVISION_1,
                                                                            DACL_SECURITY_INFORMATION, &text, nullptr)
                           ? platform::WideToUtf8(text)
                           : "unconvertible";
    if (text) LocalFree(text);
    LocalFree(descriptor);
    return sddl;
}

// Whether a folder made in dir keeps the DACL it was made with. Wine without
// extended-attribute support keeps only a Unix mode and shows a DACL made
// from it: SYSTEM, the owner, and Everyone when the mode lets others in.
bool KeepsCreationDacl(const std::string& dir) {
    const std::wstring probe = Widen(dir + "\\probe");
    const std::string sddl = "D:P(A;;FA;;;SY)(A;;FR;;;BG)";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(Widen(sddl).c_str(), SDDL_REVISION_1, &descriptor,
                                                              nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    const bool made = CreateDirectoryW(probe.c_str(), &attributes);
    LocalFree(descriptor);
    const bool kept = made && DaclOf(dir + "\\probe") == sddl;
    RemoveDirectoryW(probe.c_str());
    return kept;
}

std::string UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "<no token>";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size ? size : 1);
    wchar_t* text = nullptr;
    const bool ok = GetTokenInformation(token, TokenUser, user.data(), size, &size) &&
                    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &text);
    CloseHandle(token);
    const std::string sid = ok ? platform::WideToUtf8(text) : "<no user>";
    if (text) LocalFree(text);
    return sid;
}

TEST(MachineLogFolder, IsMadeWithAProtectedDaclOfSystemAndAdministrators) {
    testsupport::TempDir dir;
    ASSERT_EQ(LogAsAService(dir.path()), 0);
    const std::string log = dir.file("Merovin\\log\\merovin.log");
    EXPECT_NE(testsupport::ReadFile(log).find("child:1 from a service"), std::string::npos);
    const bool kept = KeepsCreationDacl(dir.path());
    if (!kept) std::printf("note: this file system keeps no DACL of its own; checked the access it keeps\n");
    for (const std::string& folder : {dir.file("Merovin"), dir.file("Merovin\\log")}) {
        SCOPED_TRACE(folder);
        // Kept only as a Unix mode: nobody but the owner (and SYSTEM, always shown) may enter.
        EXPECT_EQ(DaclOf(folder), kept ? "D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)"
                                       : "D:(A;OICI;FA;;;SY)(A;OICI;FA;;;" + UserSid() + ")");
    }
}

// A junction at link leading to target, as a user may make one in a folder
// they can write; false when this system (Wine) cannot make one.
bool MakeJunction(const std::wstring& link, const std::wstring& target) {
    if (!CreateDirectoryW(link.c_str(), nullptr)) return false;
    HANDLE h = CreateFileW(link.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    const std::wstring substitute = L"\\??\\" + target;
    // A mount point's reparse data: the substitute and the print name, each ending in a zero.
    std::vector<unsigned char> buffer(8 + 8 + (substitute.size() + 1 + target.size() + 1) * sizeof(wchar_t));
    auto* words = reinterpret_cast<unsigned short*>(buffer.data() + 8);
    *reinterpret_cast<unsigned long*>(buffer.data()) = IO_REPARSE_TAG_MOUNT_POINT;
    *reinterpret_cast<unsigned short*>(buffer.data() + 4) = static_cast<unsigned short>(buffer.size() - 8);
    words[0] = 0;
    words[1] = static_cast<unsigned short>(substitute.size() * sizeof(wchar_t));
    words[2] = static_cast<unsigned short>((substitute.size() + 1) * sizeof(wchar_t));
    words[3] = static_cast<unsigned short>(target.size() * sizeof(wchar_t));
    auto* names = reinterpret_cast<wchar_t*>(buffer.data() + 16);
    std::copy(substitute.begin(), substitute.end(), names);
    std::copy(target.begin(), target.end(), names + substitute.size() + 1);
    DWORD done = 0;
    const bool made = DeviceIoControl(h, FSCTL_SET_REPARSE_POINT, buffer.data(), static_cast<DWORD>(buffer.size()),
                                      nullptr, 0, &done, nullptr);
    CloseHandle(h);
    if (!made) RemoveDirectoryW(link.c_str());
    return made;
}

TEST(MachineLogFolder, AJunctionAtTheLogFolderIsRefused) {
    testsupport::TempDir dir, elsewhere;
    ASSERT_TRUE(CreateDirectoryW(Widen(dir.file("Merovin")).c_str(), nullptr));
    wchar_t full[MAX_PATH];
    ASSERT_NE(GetFullPathNameW(Widen(elsewhere.path()).c_str(), MAX_PATH, full, nullptr), 0u);
    if (!MakeJunction(Widen(dir.file("Merovin\\log")), full))
        MEROVIN_SKIP() << "this system cannot make a junction (FSCTL_SET_REPARSE_POINT: error " << GetLastError()
                     << "); Wine 8 cannot";
    ASSERT_EQ(LogAsAService(dir.path()), 0);
    EXPECT_FALSE(testsupport::FileExists(elsewhere.file("merovin.log"))) << "written through the junction";
}

}  // namespace
