// merovin --version / merovin version: the tool's build, the build of the
// library it loaded (read from that file), the database and JSON libraries.
#include "tool_runner.h"

#include "merovin_build.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <regex>

namespace tooltest {
namespace {

using ToolVersionTest = ToolTest;

std::string ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST_F(ToolVersionTest, NamesTheToolsBuildAndTheLoadedLibrarysOwn) {
    testsupport::TempDir libs;
    testsupport::CopyBuiltLibraries(libs.path(), {"libmerovin.so", "libtracesink.so", "librowkeeper.so"});
    const std::string built = std::string(MEROVIN_BUILD_VERSION) + " commit " + MEROVIN_BUILD_COMMIT;

    Outcome asOption = Merovin({"--lib", libs.path(), "--version"});
    Outcome asVerb = Merovin({"version", "--lib", libs.path()});
    EXPECT_EQ(asOption.status, 0) << asOption.err;
    EXPECT_EQ(asOption.out, asVerb.out);
    EXPECT_EQ(asOption.out.rfind("merovin " + built + " (host header ", 0), 0u) << asOption.out;
    EXPECT_NE(asOption.out.find("\nlibrary " + built + " " + libs.path() + "/libmerovin.so\n"), std::string::npos)
        << asOption.out;
    for (const char* line : {"\nSQLCipher [0-9]+\\.[0-9]+\\.[0-9]+", "\nSQLite 3\\.[0-9]+\\.[0-9]+\n",
                             "\nJsonCpp [0-9]+\\.[0-9]+\\.[0-9]+\n"})
        EXPECT_TRUE(std::regex_search(asOption.out, std::regex(line))) << line << " in\n" << asOption.out;

    // The library's line comes from the loaded file, not from the tool: a
    // library whose mark says another build is shown as that build.
    const std::string library = libs.path() + "/libmerovin.so";
    std::string bytes = ReadBytes(library);
    const size_t mark = bytes.find(MEROVIN_BUILD_MARK_PREFIX MEROVIN_BUILD_VERSION);
    ASSERT_NE(mark, std::string::npos);
    bytes.replace(mark + std::strlen(MEROVIN_BUILD_MARK_PREFIX), 1, "7");
    std::ofstream(library, std::ios::binary | std::ios::trunc) << bytes;
    Outcome other = Merovin({"--lib", libs.path(), "--version"});
    EXPECT_EQ(other.status, 0) << other.err;
    EXPECT_NE(other.out.find("\nlibrary 7" + std::string(MEROVIN_BUILD_VERSION).substr(1) + " commit "),
              std::string::npos)
        << other.out;
}

TEST_F(ToolVersionTest, StandsAloneAndFailsWithoutItsLibrary) {
    for (const auto& args : {std::vector<std::string>{"--version", "list"}, {"version", "extra"},
                             {"--db", file("s.db"), "version"}}) {
        Outcome run = Merovin(args);
        EXPECT_EQ(run.status, 2) << args[0] << " " << args[1] << "\n" << run.err;
    }
    testsupport::TempDir empty;
    Outcome missing = Merovin({"--lib", empty.path(), "--version"});
    EXPECT_EQ(missing.status, 1) << missing.out;
    EXPECT_EQ(missing.out.rfind(std::string("merovin ") + MEROVIN_BUILD_VERSION, 0), 0u) << missing.out;
    EXPECT_NE(missing.err.find("libmerovin.so"), std::string::npos) << missing.err;
}

}  // namespace
}  // namespace tooltest
