// Study paths far beyond MAX_PATH (and beyond the 1,033 UTF-8 bytes of
// SQLite's default Windows VFS), written plainly or with the \\?\ prefix,
// open, take an item and give it back, in the library and in the tool.
#include <gtest/gtest.h>

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <chrono>
#include <string>

#include "platform/utf8.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

// A folder about chars characters long under base, each level 60 letters and
// 20 CJK characters (120 UTF-8 bytes); made on the disk. (Wine keeps the whole
// path within Linux's 4,096 bytes.)
std::wstring MakeLongFolder(const std::wstring& base, size_t chars) {
    std::wstring folder = base;
    while (folder.size() < chars) {
        folder += L"\\" + std::wstring(60, L'd') + std::wstring(20, static_cast<wchar_t>(0x957F));  // 长
        EXPECT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) ||
                    GetLastError() == ERROR_ALREADY_EXISTS)
            << GetLastError();
    }
    return folder;
}

struct Case {
    const char* name;
    const wchar_t* prefix;
};

class LongPath : public ::testing::TestWithParam<Case> {};

TEST_P(LongPath, AStudyOpensWorksAndReopens) {
    testsupport::LibraryHost host;
    wchar_t full[MAX_PATH];
    ASSERT_NE(GetFullPathNameW(testsupport::Widen(host.dir().path()).c_str(), MAX_PATH, full, nullptr), 0u);
    const std::wstring study = GetParam().prefix + MakeLongFolder(full, 1500) + L"\\s.db";
    ASSERT_GT(study.size(), 1500u);
    for (int round = 0; round < 2; ++round) {
        IMerovinCfg* s = host.Create();
        ASSERT_NE(s, nullptr);
        ASSERT_TRUE(s->OpenStore(study.c_str())) << host.Log();
        if (round == 0) {
            EXPECT_EQ(s->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"a.exe\"}}", 0), STUDY_OK)
                << host.Log();
        }
        EXPECT_NE(testsupport::ListText(s, testsupport::ApiOf("WhiteProcess")).find("\"a.exe\""), std::string::npos)
            << host.Log();
        s->Release();
    }
    // The tool reads an input file and opens the study by such paths too.
    const std::wstring input = study.substr(0, study.rfind(L'\\')) + L"\\in.json";
    HANDLE file = CreateFileW((input.compare(0, 4, L"\\\\?\\") == 0 ? input : L"\\\\?\\" + input).c_str(),
                              GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    const std::string json = "{\"study_whiteprocess\":{\"processname\":\"b.exe\"}}";
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(file, json.data(), static_cast<DWORD>(json.size()), &written, nullptr));
    CloseHandle(file);
    auto tool = testsupport::StartChild(
        {MEROVIN_TOOL, "--db", platform::WideToUtf8(study), "add", "WhiteProcess", platform::WideToUtf8(input)});
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->WaitFor("added 1 item to WhiteProcess (2 rows now)",
                              std::chrono::steady_clock::now() + std::chrono::seconds(60)));
}

INSTANTIATE_TEST_SUITE_P(Forms, LongPath,
                         ::testing::Values(Case{"Plain", L""}, Case{"WithThePrefix", L"\\\\?\\"}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
