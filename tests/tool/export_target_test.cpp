// Where export writes, and what it leaves when the writing fails part-way.
#include "tool_runner.h"
#include "support/skip.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tooltest {
namespace {

using ExportTargetTest = ToolTest;

bool IsCharacterDevice(const std::string& path) {
    struct stat info;
    return lstat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
}

// The bundle does not fit under the file size limit: the writing fails part
// way through. The bundle named keeps its old content and no partial file
// is left beside it.
TEST_F(ExportTargetTest, AnExportCutShortByTheFileSizeLimitKeepsTheOldFile) {
    const std::string bundle = Export(demo());
    ASSERT_GT(bundle.size(), 4096u);
    const std::string target = file("out.json");
    testsupport::WriteFile(target, "the bundle of yesterday");
    Outcome run = Merovin({"--db", demo(), "export", target}, {"", "", "exec prlimit --fsize=4096"});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find("File too large"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::ReadFile(target), "the bundle of yesterday");
    EXPECT_FALSE(testsupport::FileExists(target + ".merovin-partial"));
}

// Standard output, by "-" and by the name of the device it is, gets the
// bundle itself.
TEST_F(ExportTargetTest, StandardOutputByEitherNameGetsTheBundle) {
    const std::string bundle = Export(demo());
    for (const std::string& given : {std::string("-"), std::string("/dev/stdout")}) {
        Outcome run = Merovin({"--db", demo(), "export", given});
        EXPECT_EQ(run.status, 0) << given << ": " << run.err;
        EXPECT_EQ(run.out, bundle) << given;
    }
}

// A device node is written into, never replaced by a renamed file.
TEST_F(ExportTargetTest, ADeviceIsWrittenIntoAndStaysADevice) {
    const std::string device = file("null-device");
    if (mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        MEROVIN_SKIP() << "making a device node needs root (mknod: " << std::strerror(errno) << ")";
    Outcome run = Merovin({"--db", demo(), "export", device});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(IsCharacterDevice(device)) << "the device was replaced";
    EXPECT_FALSE(testsupport::FileExists(device + ".merovin-partial"));
}

}  // namespace
}  // namespace tooltest
