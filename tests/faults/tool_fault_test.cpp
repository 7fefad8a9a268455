// The tool's export and import with a fault at every step: the tool is started
// with a failing part preloaded beneath it, and for each N its Nth step fails:
//   - a file-system step of reading or writing a study (fault_preload.cpp:
//     an I/O error, a full disk);
//   - an allocation of the whole process, the tool's own code, the library and
//     the executor alike, from its start to its exit (fault_alloc_preload.cpp:
//     SQLite's allocator answers null, or operator new throws).
// Whatever the step, the tool's answer is honest:
//   - it ends with 0 or 1, never by a signal or a sanitizer's report, and a
//     failure says why (running out of memory said as such);
//   - an export told done wrote the whole bundle; one that failed keeps the
//     FILE that was there and leaves no partial file;
//   - an import told done stored the whole bundle; one that failed left the
//     study as it was;
//   - the study stays sound, no temporary file is left, and the next run,
//     without the fault, works.
// Each loop says how many steps it covered.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "faults/fault_vfs.h"
#include "support/cipher_db.h"
#include "tool/tool_runner.h"

namespace tooltest {
namespace {

using faultvfs::Action;

enum class Kind { kFile, kMemory };

// One kind of fault and how often CI tries it: every stride-th step
// (MEROVIN_FAULT_STRIDE=1 tries every one).
struct Fault {
    const char* name;
    Kind kind;
    int code;  // the file system's Action, or the allocator's source (0 SQLite, 1 operator new)
    long stride;
};

// Each step tried costs a run of the tool and its key derivations (under
// the address sanitizer several times as much: a fifth of the steps is tried
// there). An export takes some 130 file-system steps, 2,550 SQLite
// allocations and 1,400 operator new; an import some 530, 3,090 and 3,480.
// The allocation strides are primes, so that a pattern repeated per item or
// per page is not met at the same place each time.
#ifdef __SANITIZE_ADDRESS__
constexpr long kCost = 5;
#else
constexpr long kCost = 1;
#endif
const Fault kExportFaults[] = {
    {"IoError", Kind::kFile, static_cast<int>(Action::kIoError), 7 * kCost},
    {"SqliteOutOfMemory", Kind::kMemory, 0, 101 * kCost},
    {"OperatorNewOutOfMemory", Kind::kMemory, 1, 53 * kCost},
};
const Fault kImportFaults[] = {
    {"IoError", Kind::kFile, static_cast<int>(Action::kIoError), 25 * kCost},
    {"DiskFull", Kind::kFile, static_cast<int>(Action::kDiskFull), 25 * kCost},
    {"SqliteOutOfMemory", Kind::kMemory, 0, 97 * kCost},
    {"OperatorNewOutOfMemory", Kind::kMemory, 1, 103 * kCost},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

// Where a bundle parts from the one expected (the two whole are too long to read).
std::string Parting(const std::string& got, const std::string& expected) {
    const size_t at = static_cast<size_t>(
        std::mismatch(got.begin(), got.begin() + static_cast<long>(std::min(got.size(), expected.size())),
                      expected.begin()).first - got.begin());
    return std::to_string(got.size()) + " bytes where " + std::to_string(expected.size()) +
           " were expected, parting at byte " + std::to_string(at) + ": \"" + got.substr(at, 60) + "\" for \"" +
           expected.substr(at, 60) + "\"";
}

// A study as SQLCipher itself reads it, apart from the tool and the library:
// its integrity check and every table's rows in id order.
struct Seen {
    std::string integrity;
    std::string rows;
};
Seen ReadStudy(const std::string& path) {
    testsupport::CipherDb db(path);
    Seen seen;
    for (const auto& line : db.column("PRAGMA integrity_check")) seen.integrity += line;
    for (const auto& table : testsupport::StudyTables()) {
        seen.rows += std::string(table.sqlTable) + ":\n";
        for (const auto& row : db.rows(std::string("SELECT * FROM ") + table.sqlTable + " ORDER BY id", "null"))
            seen.rows += row + "\n";
    }
    return seen;
}

struct Faulted {
    Outcome run;
    long steps = -1;  // steps (or allocations) of the armed kind the run took
    bool fired = false;
    long leftAlone = 0;  // SQLCipher's own allocations, never failed (fault_alloc_preload.cpp)
};

// The first line of a failure's message, past the notes before it.
std::string Headline(const std::string& err) {
    std::istringstream lines(err);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("merovin: note:", 0) != 0) return line;
    return "";
}

class ToolFaults : public ToolTest, public ::testing::WithParamInterface<Fault> {
protected:
    // The tool with the nth step of the fault's kind failing (n 0: none),
    // its temporary files kept in a folder of the test's.
    Faulted Run(const std::vector<std::string>& args, long n) {
        const Fault& fault = GetParam();
        const std::string report = file("fault-report");
        std::filesystem::remove(report);
        std::filesystem::remove_all(scratch());  // what an earlier run left is reported there, once
        std::filesystem::create_directories(scratch());
        std::string env = " MEROVIN_FAULT_REPORT=" + Quote(report) + " TMPDIR=" + Quote(scratch());
        if (fault.kind == Kind::kFile)
            env += " LD_PRELOAD=" + Quote(FAULT_PRELOAD) + " MEROVIN_FAULT_VFS=" +
                   Quote(std::to_string(faultvfs::kEveryStep) + " " + std::to_string(n) + " " +
                         std::to_string(fault.code));
        else
            env += " LD_PRELOAD=" + Quote(FAULT_ALLOC_PRELOAD) + " MEROVIN_FAULT_ALLOC=" +
                   Quote(std::to_string(fault.code) + " " + std::to_string(n));
#ifdef __SANITIZE_ADDRESS__
        // The sanitizer's runtime comes after the preloaded library here.
        const char* asan = std::getenv("ASAN_OPTIONS");
        env += " ASAN_OPTIONS=" + Quote(std::string(asan ? asan : "") + ":verify_asan_link_order=0");
#endif
        Faulted faulted;
        faulted.run = Merovin(args, {env, ""});
        std::istringstream in(testsupport::ReadFile(report));
        int fired = 0;
        if (in >> faulted.steps >> fired) faulted.fired = fired == 1;
        in >> faulted.leftAlone;
        ExpectHonestEnd(faulted.run, n);
        if (n > 0 && faulted.run.status != 0) ++failedRuns_;
        if (n == 0 && fault.kind == Kind::kMemory && fault.code == 0) leftAlone_ = faulted.leftAlone;
        return faulted;
    }

    // What every run owes, whatever failed in it.
    void ExpectHonestEnd(const Outcome& run, long n) {
        EXPECT_TRUE(run.status == 0 || run.status == 1) << "ended with " << run.status << ":\n" << run.err;
        EXPECT_EQ(run.err.find("Sanitizer"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("runtime error"), std::string::npos) << run.err;
        if (n == 0) {
            EXPECT_EQ(run.status, 0) << run.err;
        }
        if (run.status == 1) {
            EXPECT_EQ(run.err.rfind("merovin: ", 0), 0u) << "a failure says why:\n" << run.err;
            // No other program ever opens the study here.
            EXPECT_EQ(run.err.find("study is in use by another program"), std::string::npos) << "a wrong cause:\n"
                                                                                               << run.err;
            // Out of memory is said as such wherever the tool can tell: the
            // library's log says so, or the tool's own allocation failed
            // (which main reports).
            const bool logSaysSo = run.err.find("out of memory") != std::string::npos ||
                                   run.err.find("std::bad_alloc") != std::string::npos;
            if (logSaysSo) {
                EXPECT_NE(Headline(run.err).find("memory"), std::string::npos) << "not said to be out of memory:\n"
                                                                                << run.err;
            }
        }
        EXPECT_TRUE(std::filesystem::is_empty(scratch())) << "a temporary file was left behind";
    }

    // Runs check(n) without a fault (n 0) and then with one at every
    // stride-th step up to the last; check answers the steps counted (n 0),
    // else whether the fault happened. A step that fails need not fail the
    // run (SQLite tries some again): only the answer must be true.
    void EveryStep(const std::string& what, const std::function<long(long)>& check) {
        long stride = GetParam().stride;
        if (const char* every = std::getenv("MEROVIN_FAULT_STRIDE")) stride = std::max(1L, std::atol(every));
        long steps = 0;
        {
            SCOPED_TRACE(what + ", without a fault");
            steps = check(0);
        }
        const long leftAlone = leftAlone_;
        ASSERT_GT(steps, 10) << "the tool's steps were not counted: is the failing part beneath it?";
        long tried = 0;
        failedRuns_ = 0;
        for (long n = 1; n <= steps && !HasFatalFailure(); n = n == steps ? steps + 1 : std::min(n + stride, steps)) {
            SCOPED_TRACE(what + ", fault at step " + std::to_string(n) + " of " + std::to_string(steps));
            EXPECT_EQ(check(n), 1) << "the fault did not happen";
            ++tried;
        }
        std::printf("%s: %ld steps, a fault tried at %ld of them, %ld runs ending in an error", what.c_str(), steps,
                    tried, failedRuns_);
        if (leftAlone) std::printf(" (and %ld allocations of SQLCipher's key set-up left alone)", leftAlone);
        std::printf("\n");
    }

    std::string scratch() const { return file("tmp"); }

    long leftAlone_ = 0;   // of the run without a fault
    long failedRuns_ = 0;  // of the loop's runs with a fault
};

using ExportFaults = ToolFaults;
using ImportFaults = ToolFaults;

TEST_P(ExportFaults, AnExportIsWholeOrFailsAndKeepsTheOldFile) {
    const std::string bundle = Export(demo());
    const std::string target = file("out.json");
    EveryStep(std::string("export, ") + GetParam().name, [&](long n) -> long {
        testsupport::WriteFile(target, "the bundle of yesterday");
        const Faulted f = Run({"--db", demo(), "export", target}, n);
        const std::string written = testsupport::ReadFile(target);
        if (f.run.status == 0)
            EXPECT_TRUE(written == bundle) << "an export told done is not the whole bundle: "
                                           << Parting(written, bundle);
        else
            EXPECT_EQ(written.substr(0, 100), "the bundle of yesterday");
        EXPECT_FALSE(testsupport::FileExists(target + ".merovin-partial"));
        EXPECT_EQ(testsupport::IntegrityCheck(demo()), "ok");
        return n == 0 ? f.steps : f.fired;
    });
    const std::string again = Export(demo());
    EXPECT_TRUE(again == bundle) << Parting(again, bundle);
}

TEST_P(ImportFaults, AnImportIsStoredWholeOrNotAtAll) {
    const std::string bundle = file("demo.bundle.json");
    testsupport::WriteFile(bundle, Export(demo()));
    // The study imported into holds one item of its own, so that a whole
    // import and none differ from each other and from the bundle alone.
    const std::string base = file("base.db");
    testsupport::WriteFile(file("item.json"), R"({"study_script":{"fullpath":"C:\\own.cmd"}})");
    ASSERT_EQ(Merovin({"--db", base, "add", "Script", file("item.json")}).status, 0);
    const std::string before = ReadStudy(base).rows;
    const std::string study = file("study.db");
    std::string after;
    EveryStep(std::string("import, ") + GetParam().name, [&](long n) -> long {
        std::filesystem::copy_file(base, study, std::filesystem::copy_options::overwrite_existing);
        const Faulted f = Run({"--db", study, "import", bundle}, n);
        const Seen seen = ReadStudy(study);
        EXPECT_EQ(seen.integrity, "ok");
        const std::string& now = seen.rows;
        if (n == 0) {
            after = now;
            EXPECT_NE(after, before);
        } else if (f.run.status == 0) {
            EXPECT_TRUE(now == after) << "an import told done did not store the whole bundle: " << Parting(now, after);
        } else {
            EXPECT_TRUE(now == before) << "a failed import left a part of itself: " << Parting(now, before);
        }
        return n == 0 ? f.steps : f.fired;
    });
    // The tool reads what the loop left, fault or no fault.
    EXPECT_EQ(Merovin({"--db", study, "check"}).status, 0);
}

std::string FaultName(const ::testing::TestParamInfo<Fault>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Tool, ExportFaults, ::testing::ValuesIn(kExportFaults), FaultName);
INSTANTIATE_TEST_SUITE_P(Tool, ImportFaults, ::testing::ValuesIn(kImportFaults), FaultName);

}  // namespace
}  // namespace tooltest
