// MEROVIN_DEBUG_OUTPUT=off turns the statement echo off on every system: it
// names no target, so no file called "off" appears where the host runs.
#include <gtest/gtest.h>

#include <filesystem>

#include "support/library_host.h"

namespace {

TEST(DebugOutput, OffWritesTheEchoNowhere) {
    testsupport::TempDir workingDirectory;
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(std::filesystem::u8path(workingDirectory.path()));
    {
        testsupport::ScopedEnv off("MEROVIN_DEBUG_OUTPUT", "off");
        testsupport::LibraryHost host;
        testsupport::OpenedStudy s(host, host.dir().file("s.db"));
        EXPECT_TRUE(s.opened);
        EXPECT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"a.exe\"}}", 0), STUDY_OK);
    }
    std::filesystem::current_path(before);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::u8path(workingDirectory.file("off"))));
}

}  // namespace
