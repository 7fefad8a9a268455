// The tool's export and import with a file-system step failing: the tool is
// started with the fault file system beneath it (fault_preload.cpp), and for
// each N its Nth step of reading or writing a study fails. Whatever the step,
// the tool's answer is honest:
//   - an export told done wrote the whole bundle; one that failed says so,
//     keeps the FILE that was there and leaves no partial file;
//   - an import told done stored the whole bundle; one that failed left the
//     study as it was;
//   - the study stays sound, and the next run, without the fault, works.
// Each loop says how many steps it covered.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_vfs.h"
#include "support/cipher_db.h"
#include "tool/tool_runner.h"

namespace tooltest {
namespace {

using faultvfs::Action;

// Each step tried costs a run of the tool and key derivations: an export
// takes some 130 steps and an import some 530, and CI tries every 7th and
// every 25th of them (MEROVIN_FAULT_STRIDE=1 tries every one).
// Under the address sanitizer every run costs several times as much: a fifth
// of them is tried there.
#ifdef __SANITIZE_ADDRESS__
constexpr long kCost = 5;
#else
constexpr long kCost = 1;
#endif
constexpr long kExportStride = 7 * kCost;
constexpr long kImportStride = 25 * kCost;

struct Faulted {
    Outcome run;
    long steps = -1;  // steps of the armed kinds the run took
    bool fired = false;
};

class ToolFaults : public ToolTest {
protected:
    // The tool with the nth step of the kinds in mask doing action (n 0: none).
    Faulted Run(const std::vector<std::string>& args, long n, Action action,
                unsigned mask = faultvfs::kEveryStep) {
        const std::string report = file("fault-report");
        std::filesystem::remove(report);
        std::string env = "LD_PRELOAD=" + Quote(FAULT_PRELOAD) + " MEROVIN_FAULT_VFS=" +
                          Quote(std::to_string(mask) + " " + std::to_string(n) + " " +
                                std::to_string(static_cast<int>(action))) +
                          " MEROVIN_FAULT_REPORT=" + Quote(report);
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's runtime comes after the preloaded file system here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env += " ASAN_OPTIONS=" + Quote(std::string(asan ? asan : "") + ":verify_asan_link_order=0");
#endif
        Faulted faulted;
        faulted.run = Merovin(args, {env, ""});
        std::istringstream in(testsupport::ReadFile(report));
        int fired = 0;
        if (in >> faulted.steps >> fired) faulted.fired = fired == 1;
        return faulted;
    }

    // Runs check(n) without a fault (n 0) and then with one at every
    // stride-th step up to the last; check answers the steps counted (n 0),
    // else whether the fault happened. A step that fails need not fail the
    // run (SQLite tries some again): only the answer must be true.
    void EveryStep(const char* what, long stride, const std::function<long(long)>& check) {
        if (const char* every = std::getenv("MEROVIN_FAULT_STRIDE")) stride = std::max(1L, std::atol(every));
        long steps = 0;
        {
            SCOPED_TRACE(std::string(what) + ", without a fault");
            steps = check(0);
        }
        ASSERT_GT(steps, 10) << "the tool's steps were not counted: is the fault file system beneath it?";
        long tried = 0;
        for (long n = 1; n <= steps && !HasFatalFailure(); n = n == steps ? steps + 1 : std::min(n + stride, steps)) {
            SCOPED_TRACE(std::string(what) + ", fault at step " + std::to_string(n) + " of " + std::to_string(steps));
            EXPECT_EQ(check(n), 1) << "the fault did not happen";
            ++tried;
        }
        std::printf("%s: %ld steps, a fault tried at %ld of them\n", what, steps, tried);
    }
};

TEST_F(ToolFaults, AnExportIsWholeOrFailsAndKeepsTheOldFile) {
    const std::string bundle = Export(demo());
    const std::string target = file("out.json");
    EveryStep("export, I/O error", kExportStride, [&](long n) -> long {
        testsupport::WriteFile(target, "the bundle of yesterday");
        const Faulted f = Run({"--db", demo(), "export", target}, n, Action::kIoError);
        if (f.run.status == 0) {
            EXPECT_EQ(testsupport::ReadFile(target), bundle) << "an export told done is not the whole bundle";
        } else {
            EXPECT_EQ(f.run.status, 1) << f.run.err;
            EXPECT_NE(f.run.err.find("merovin: "), std::string::npos) << "a failed export says why";
            EXPECT_EQ(testsupport::ReadFile(target), "the bundle of yesterday");
        }
        if (n == 0) {
            EXPECT_EQ(f.run.status, 0) << f.run.err;
        }
        EXPECT_FALSE(testsupport::FileExists(target + ".merovin-partial"));
        EXPECT_EQ(testsupport::IntegrityCheck(demo()), "ok");
        return n == 0 ? f.steps : f.fired;
    });
    EXPECT_EQ(Export(demo()), bundle);
}

TEST_F(ToolFaults, AnImportIsStoredWholeOrNotAtAll) {
    const std::string bundle = file("demo.bundle.json");
    testsupport::WriteFile(bundle, Export(demo()));
    // The study imported into holds one item of its own, so that a whole
    // import and none differ from each other and from the bundle alone.
    const std::string base = file("base.db");
    testsupport::WriteFile(file("item.json"), R"({"study_script":{"fullpath":"C:\\own.cmd"}})");
    ASSERT_EQ(Merovin({"--db", base, "add", "Script", file("item.json")}).status, 0);
    const std::string before = Export(base);
    const std::string study = file("study.db");
    std::string after;
    for (Action action : {Action::kIoError, Action::kDiskFull}) {
        EveryStep(action == Action::kIoError ? "import, I/O error" : "import, disk full", kImportStride,
                  [&](long n) -> long {
            std::filesystem::copy_file(base, study, std::filesystem::copy_options::overwrite_existing);
            const Faulted f = Run({"--db", study, "import", bundle}, n, action);
            EXPECT_EQ(testsupport::IntegrityCheck(study), "ok");
            const std::string now = Export(study);
            if (n == 0) {
                EXPECT_EQ(f.run.status, 0) << f.run.err;
                after = now;
                EXPECT_NE(after, before);
            } else if (f.run.status == 0) {
                EXPECT_EQ(now, after) << "an import told done did not store the whole bundle";
            } else {
                EXPECT_EQ(f.run.status, 1) << f.run.err;
                EXPECT_EQ(now, before) << "a failed import left a part of itself";
            }
            return n == 0 ? f.steps : f.fired;
        });
    }
}

}  // namespace
}  // namespace tooltest
