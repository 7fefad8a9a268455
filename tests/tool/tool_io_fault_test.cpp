// The tool's own file steps (io_fault_shim.cpp beneath it): the order in which
// a file is put in place, and a fault at every step of export, fleet baseline
// and salvage, their private copies in TMPDIR among them.
#include "support/cipher_db.h"
#include "support/skip.h"
#include "tool/tool_runner.h"

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace tooltest {
namespace {

namespace fs = std::filesystem;

class ToolIoFaultTest : public ToolTest {
protected:
    void SetUp() override {
#ifdef __SANITIZE_ADDRESS__
        // The shim goes before everything the tool loads, where the
        // sanitizer's runtime must stand first (the plain build runs these).
        MEROVIN_SKIP() << "an LD_PRELOAD shim cannot go before the address sanitizer's runtime";
#endif
        ToolTest::SetUp();
        watched_ = file("w");
        out_ = watched_ + "/out";
        tmp_ = watched_ + "/tmp";
        fs::create_directories(out_);
        fs::create_directories(tmp_);
        fleet_ = file("fleet.sqlite");
        Outcome push = Merovin({"fleet", "push", demo(), "--fleet", fleet_, "--host", "HA"});
        ASSERT_EQ(push.status, 0) << push.err;
    }

    struct Verb {
        const char* name;
        std::vector<std::string> args;
        std::string target;
        bool replaces;  // an old file is there to be replaced
    };
    std::vector<Verb> Verbs() const {
        return {
            {"export", {"--db", demo(), "export", out_ + "/b.json"}, out_ + "/b.json", true},
            {"fleet baseline", {"fleet", "baseline", "--fleet", fleet_, "--min-share", "0.5", "--out", out_ + "/base.json"},
             out_ + "/base.json", true},
            {"salvage", {"--db", demo(), "salvage", "--to", out_ + "/new.db"}, out_ + "/new.db", false},
        };
    }

    struct Faulted {
        Outcome run;
        long steps = 0;
        bool fired = false;
    };
    Faulted Run(const std::vector<std::string>& args, long failAt, const std::string& trace = "") {
        const std::string report = file("report");
        fs::remove(report);
        std::string env = "LD_PRELOAD=" + Quote(IO_SHIM) + " TMPDIR=" + Quote(tmp_) + " MEROVIN_IO_DIR=" +
                          Quote(watched_) + " MEROVIN_IO_FAIL=" + std::to_string(failAt) +
                          " MEROVIN_IO_REPORT=" + Quote(report);
        if (!trace.empty()) env += " MEROVIN_IO_TRACE=" + Quote(trace);
        Faulted f;
        f.run = Merovin(args, {env});
        std::istringstream(testsupport::ReadFile(report)) >> f.steps >> f.fired;
        return f;
    }

    std::string watched_, out_, tmp_, fleet_;
};

// A file is whole on the disk before its name is its target's, and that name
// is on the disk before the verb is done: write ... fsync(file), rename, fsync(folder).
TEST_F(ToolIoFaultTest, AFileIsSyncedBeforeItsRenameAndItsFolderAfter) {
    for (const auto& verb : Verbs()) {
        SCOPED_TRACE(verb.name);
        if (verb.replaces) testsupport::WriteFile(verb.target, "old");
        const std::string trace = file(std::string(verb.name) + ".trace");
        const Faulted f = Run(verb.args, 0, trace);
        ASSERT_EQ(f.run.status, 0) << f.run.err;
        std::vector<std::string> lines;
        std::istringstream in(testsupport::ReadFile(trace));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        // The rename onto the target names the file it came from.
        const std::string onto = " " + verb.target;
        auto rename = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.compare(0, 7, "rename ") == 0 && l.size() > onto.size() &&
                   l.compare(l.size() - onto.size(), onto.size(), onto) == 0;
        });
        ASSERT_NE(rename, lines.end()) << testsupport::ReadFile(trace);
        const std::string made = rename->substr(7, rename->size() - 7 - onto.size());
        const auto renameAt = rename - lines.begin();
        long lastWrite = -1, sync = -1, folderSync = -1;
        for (long i = 0; i < static_cast<long>(lines.size()); ++i) {
            if (lines[i] == "write " + made) lastWrite = i;
            if (lines[i] == "fsync " + made && i < renameAt) sync = i;
            if (lines[i] == "fsync " + out_ && i > renameAt && folderSync < 0) folderSync = i;
        }
        EXPECT_GE(lastWrite, 0) << "no write of " << made;
        EXPECT_GT(sync, lastWrite) << "no sync of " << made << " after its last write and before its rename\n"
                                   << testsupport::ReadFile(trace);
        EXPECT_GT(folderSync, renameAt) << "no sync of " << out_ << " after the rename\n"
                                        << testsupport::ReadFile(trace);
    }
}

// Each step of the tool's own files failed in turn: a verb told done left its
// whole file; one that failed says so, keeps the old file (or none) and
// leaves no other file beside it or in TMPDIR.
TEST_F(ToolIoFaultTest, AFaultAtAnyStepKeepsTheOldFileOrGivesTheWholeNewOne) {
    for (const auto& verb : Verbs()) {
        SCOPED_TRACE(verb.name);
        fs::remove_all(out_);
        fs::create_directory(out_);
        const Faulted clean = Run(verb.args, 0);
        ASSERT_EQ(clean.run.status, 0) << clean.run.err;
        ASSERT_GT(clean.steps, 3) << "the shim saw no file step";
        const std::string whole = testsupport::ReadFile(verb.target);
        const long stride = std::max(1L, clean.steps / 60);  // some 60 runs a verb
        long failed = 0;
        for (long n = 1; n <= clean.steps; n += stride) {
            SCOPED_TRACE("step " + std::to_string(n) + " of " + std::to_string(clean.steps) + " failed");
            fs::remove(verb.target);
            if (verb.replaces) testsupport::WriteFile(verb.target, "old");
            const Faulted f = Run(verb.args, n);
            ASSERT_TRUE(f.run.status == 0 || f.run.status == 1) << f.run.status << " " << f.run.err;
            if (f.run.status == 0) {
                if (verb.replaces) {
                    EXPECT_TRUE(testsupport::ReadFile(verb.target) == whole) << "told done, not whole";
                } else {
                    EXPECT_EQ(testsupport::IntegrityCheck(verb.target), "ok");
                }
            } else {
                ++failed;
                EXPECT_FALSE(f.run.err.empty());
                // Only the sync of the folder comes after the rename: then the
                // whole new file is in place, and the failure says so.
                const bool placed = f.run.err.find("may not outlast a power cut") != std::string::npos;
                if (placed && verb.replaces) {
                    EXPECT_TRUE(testsupport::ReadFile(verb.target) == whole) << f.run.err;
                } else if (placed) {
                    EXPECT_EQ(testsupport::IntegrityCheck(verb.target), "ok");
                } else if (verb.replaces) {
                    EXPECT_EQ(testsupport::ReadFile(verb.target).substr(0, 100), "old") << f.run.err;
                } else {
                    EXPECT_FALSE(fs::exists(verb.target)) << f.run.err;
                }
            }
            const std::vector<std::string> left = Entries(out_);
            EXPECT_TRUE(left.empty() || (left.size() == 1 && left[0] == fs::path(verb.target).filename()))
                << left.size() << " entries, the first " << (left.empty() ? "" : left[0]);
            const std::vector<std::string> temporary = Entries(tmp_);
            EXPECT_TRUE(temporary.empty()) << temporary.size() << " entries, the first " << temporary[0];
        }
        EXPECT_GT(failed, 0) << "no fault made the verb fail";
        std::printf("%s: %ld steps, every %ld-th failed, %ld runs ended in an error\n", verb.name, clean.steps, stride,
                    failed);
    }
}

}  // namespace
}  // namespace tooltest
