// The one \\?\ conversion: which paths take the prefix, and which keep the
// form they were given because the prefix would name another object.
#include <gtest/gtest.h>

#include <string>

#include "platform/long_path.h"
#ifdef _WIN32
#include "platform/windows/win32.h"
#endif

namespace {

struct Case {
    const wchar_t* given;
    const wchar_t* whole;  // what GetFullPathNameW gives for it; empty: it failed
    const wchar_t* expected;
};

const Case kCases[] = {
    {L"C:\\studies\\s.db", L"C:\\studies\\s.db", L"\\\\?\\C:\\studies\\s.db"},
    {L"s.db", L"C:\\work\\s.db", L"\\\\?\\C:\\work\\s.db"},                         // relative
    {L"C:/studies/../s.db", L"C:\\s.db", L"\\\\?\\C:\\s.db"},                      // '/' and ..
    {L"\\\\server\\share\\s.db", L"\\\\server\\share\\s.db", L"\\\\?\\UNC\\server\\share\\s.db"},
    {L"//server/share/s.db", L"\\\\server\\share\\s.db", L"\\\\?\\UNC\\server\\share\\s.db"},
    {L"\\\\?\\C:\\studies\\s.db", L"\\\\?\\C:\\studies\\s.db", L"\\\\?\\C:\\studies\\s.db"},  // already long
    {L"\\\\?\\UNC\\server\\share\\s.db", L"", L"\\\\?\\UNC\\server\\share\\s.db"},
    {L"\\\\.\\NUL", L"\\\\.\\NUL", L"\\\\.\\NUL"},                                    // devices
    {L"NUL", L"\\\\.\\NUL", L"NUL"},
    {L"\\\\.\\pipe\\merovin", L"\\\\.\\pipe\\merovin", L"\\\\.\\pipe\\merovin"},
    {L"CON", L"\\\\.\\CON", L"CON"},
    {L"C:\\x", L"", L"C:\\x"},  // no whole form: as given
};

TEST(ExtendedLengthPath, PrefixesWholePathsAndKeepsDevicesAndLongForms) {
    for (const Case& c : kCases)
        EXPECT_EQ(platform::ExtendedLengthPath(c.given, c.whole), c.expected) << std::wstring(c.given).size();
}

#ifdef _WIN32
// The same through the system's own whole form.
TEST(ExtendedLengthPath, ThroughTheSystemsWholeForm) {
    wchar_t here[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, here), 0u);
    std::wstring folder = here;
    if (folder.back() != L'\\') folder += L'\\';
    EXPECT_EQ(platform::ExtendedLengthPath(L"s.db"), L"\\\\?\\" + folder + L"s.db");
    EXPECT_EQ(platform::ExtendedLengthPath(L"C:/a/b/../s.db"), L"\\\\?\\C:\\a\\s.db");
    EXPECT_EQ(platform::ExtendedLengthPath(L"\\\\server\\share\\s.db"), L"\\\\?\\UNC\\server\\share\\s.db");
    EXPECT_EQ(platform::ExtendedLengthPath(L"NUL"), L"NUL");
    EXPECT_EQ(platform::ExtendedLengthPath(L"\\\\.\\pipe\\merovin"), L"\\\\.\\pipe\\merovin");
    EXPECT_EQ(platform::ExtendedLengthPath(L"\\\\?\\C:\\s.db"), L"\\\\?\\C:\\s.db");
}
#endif

}  // namespace
