// Who may read a study file on Windows: one the executor creates, and the
// encrypted copy that replaces a plain study, carry a protected DACL (nothing
// inherited from the folder) of exactly three entries, full control for the
// user, SYSTEM and Administrators; a file that exists keeps its DACL.
#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace rowkeeper_test {
namespace {

using testsupport::TempDir;
using testsupport::Widen;

std::string SidText(PSID sid) {
    char* text = nullptr;
    if (!ConvertSidToStringSidA(sid, &text)) return "<bad sid>";
    std::string result(text);
    LocalFree(text);
    return result;
}

std::string UserSid() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return "<no token>";
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size ? size : 1);
    const bool ok = GetTokenInformation(token, TokenUser, user.data(), size, &size);
    CloseHandle(token);
    return ok ? SidText(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid) : "<no user>";
}

// A file's DACL as read back from the system.
struct Dacl {
    bool read = false;
    bool isProtected = false;
    std::vector<std::string> entries;  // "A <sid> <mask>" or "other"; "+inherited" when inherited
    std::string sddl;                  // the whole DACL, for comparing before and after
};

Dacl ReadDacl(const std::string& path) {
    Dacl result;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(Widen(path).c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                              &dacl, nullptr, &descriptor) != ERROR_SUCCESS)
        return result;
    result.read = true;
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    if (GetSecurityDescriptorControl(descriptor, &control, &revision))
        result.isProtected = (control & SE_DACL_PROTECTED) != 0;
    for (DWORD i = 0; dacl && i < dacl->AceCount; ++i) {
        ACE_HEADER* header = nullptr;
        if (!GetAce(dacl, i, reinterpret_cast<void**>(&header))) continue;
        std::string entry = "other";
        if (header->AceType == ACCESS_ALLOWED_ACE_TYPE) {
            auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
            char mask[16];
            snprintf(mask, sizeof mask, "%lx", static_cast<unsigned long>(allowed->Mask));
            entry = "A " + SidText(&allowed->SidStart) + " " + mask;
        }
        if (header->AceFlags & INHERITED_ACE) entry += " +inherited";
        result.entries.push_back(entry);
    }
    std::sort(result.entries.begin(), result.entries.end());
    char* text = nullptr;
    if (ConvertSecurityDescriptorToStringSecurityDescriptorA(descriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                             &text, nullptr)) {
        result.sddl = text;
        LocalFree(text);
    }
    LocalFree(descriptor);
    return result;
}

// Whether files in dir keep the DACL they were created with. Wine without
// extended-attribute support keeps only a Unix mode and shows a DACL made
// from it (the owner, SYSTEM, Everyone by the mode's bits).
bool KeepsCreationDacl(const std::string& dir) {
    const std::string path = dir + "\\probe";
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorA("D:P(A;;FA;;;SY)(A;;FR;;;BG)", SDDL_REVISION_1,
                                                              &descriptor, nullptr))
        return false;
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW, 0, nullptr);
    LocalFree(descriptor);
    if (file == INVALID_HANDLE_VALUE) return false;
    CloseHandle(file);
    const bool kept = ReadDacl(path).sddl == "D:P(A;;FA;;;SY)(A;;FR;;;BG)";
    DeleteFileA(path.c_str());
    return kept;
}

std::vector<std::string> OwnerOnlyEntries() {
    std::vector<std::string> entries{"A " + UserSid() + " 1f01ff", "A S-1-5-18 1f01ff", "A S-1-5-32-544 1f01ff"};
    std::sort(entries.begin(), entries.end());
    return entries;
}

TEST(StudyFilePermissions, ANewOrEncryptedStudyHoldsOnlyTheOwnersSystemsAndAdministratorsEntries) {
    for (bool plainBefore : {false, true}) {
        SCOPED_TRACE(plainBefore ? "a plain study encrypted" : "a new study");
        TempDir dir;
        const std::string path = dir.file("study.db");
        if (plainBefore) MakeDatabase(path, "", 2);
        Keeper keeper = NewKeeper();
        ASSERT_TRUE(keeper->open(Widen(path).c_str())) << keeper->lastError();
        ASSERT_TRUE(plainBefore ? keeper->rekey(kKey) : keeper->key(kKey)) << keeper->lastError();
        ASSERT_TRUE(keeper->exec(L"CREATE TABLE IF NOT EXISTS script_table(n INTEGER)")) << keeper->lastError();
        const Dacl dacl = ReadDacl(path);
        ASSERT_TRUE(dacl.read);
        if (KeepsCreationDacl(dir.path())) {
            EXPECT_TRUE(dacl.isProtected) << dacl.sddl;
            EXPECT_EQ(dacl.entries, OwnerOnlyEntries()) << dacl.sddl;
        } else {
            // What such a system keeps of the descriptor: nobody but the
            // owner (and SYSTEM, which it always shows) may read the file.
            std::printf("note: this file system keeps no DACL of its own; checked the access it keeps\n");
            std::vector<std::string> owner = OwnerOnlyEntries();
            owner.erase(std::remove(owner.begin(), owner.end(), "A S-1-5-32-544 1f01ff"), owner.end());
            EXPECT_EQ(dacl.entries, owner) << dacl.sddl;
        }
    }
}

TEST(StudyFilePermissions, AnExistingFileKeepsItsDacl) {
    TempDir dir;
    const std::string path = dir.file("old.db");
    MakeDatabase(path, kKeyUtf8, 3);
    const Dacl before = ReadDacl(path);
    ASSERT_TRUE(before.read);
    ASSERT_NE(before.entries, OwnerOnlyEntries()) << "the fixture already looks like a new study";
    {
        Keeper keeper = KeyedKeeper(path);
        ASSERT_TRUE(keeper->exec(L"INSERT INTO script_table VALUES(9)")) << keeper->lastError();
    }
    EXPECT_EQ(ReadDacl(path).sddl, before.sddl);
}

}  // namespace
}  // namespace rowkeeper_test
