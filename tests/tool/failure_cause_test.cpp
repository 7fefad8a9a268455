// Every failure names its real cause, wherever TRACESINK_LOG sends the
// library's log: the tool reads its own copy of the lines, and a log the user
// named still gets them. Each case runs with TRACESINK_LOG unset and set.
#include "tool_runner.h"

#include "support/library_host.h"
#include "support/test_os.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>

namespace tooltest {
namespace {

constexpr const char* kInUse = "the study is in use by another program; try again when it has finished";
constexpr const char* kItem = R"({"study_script":{"fullpath":"C:\\a.cmd"}})";

// SQLite's lock bytes as another program takes them: a reader's shared lock,
// or a writer's exclusive one, on the range SQLite's POSIX locking uses.
class SqliteLock {
public:
    SqliteLock(const std::string& path, bool exclusive) : fd_(open(path.c_str(), exclusive ? O_RDWR : O_RDONLY)) {
        struct flock range {};
        range.l_type = exclusive ? F_WRLCK : F_RDLCK;
        range.l_whence = SEEK_SET;
        range.l_start = 0x40000002;  // the shared range after the pending and reserved bytes
        range.l_len = 510;
        EXPECT_EQ(fcntl(fd_, F_SETLK, &range), 0) << path;
    }
    ~SqliteLock() { close(fd_); }
    SqliteLock(const SqliteLock&) = delete;
    SqliteLock& operator=(const SqliteLock&) = delete;

private:
    int fd_;
};

class FailureCauseTest : public ToolTest {
protected:
    // The tool as a user who may read the studies made here but not write
    // them: as root, uid 65534 (nobody) running a copy of the tool and its
    // libraries laid out as an install is; otherwise this user itself.
    void SetUp() override {
        ToolTest::SetUp();
        ASSERT_EQ(chmod(dir_.path().c_str(), 0755), 0);
        reader_ = Quote(MerovinPath());
        if (geteuid() != 0) return;
        readerShell_ = "exec setpriv --reuid=65534 --regid=65534 --clear-groups";
        for (const char* folder : {"tool", "tool/bin", "tool/lib"}) {
            std::filesystem::create_directories(file(folder));
            ASSERT_EQ(chmod(file(folder).c_str(), 0755), 0);
        }
        std::filesystem::copy_file(MerovinPath(), file("tool/bin/merovin"));
        testsupport::CopyBuiltLibraries(file("tool/lib"), testsupport::kAllLibraries);
        reader_ = Quote(file("tool/bin/merovin"));
        const Outcome help = RunTool(reader_, {"--help"}, {"", "", readerShell_});
        ASSERT_EQ(help.status, 0) << "uid 65534 cannot run the tool's copy in " << file("tool")
                                  << ": every folder above it must be searchable by all users: " << help.err;
    }

    // A folder the reader may write its log into (its own, as LogFile wants).
    std::string ReaderLogFolder() {
        const std::string folder = file("reader-log");
        std::filesystem::create_directory(folder);
        if (geteuid() == 0) {
            EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
        }
        return folder;
    }

    // A copy of the demo study with a write half done by an agent killed in
    // its batch (a hot journal), in a folder the reader may not write.
    std::string HotJournalStudy() {
        const std::string folder = file("held");
        std::filesystem::create_directory(folder);
        const std::string study = folder + "/hot.db";
        std::filesystem::copy_file(demo(), study);
        testsupport::SetEnv("ROWKEEPER_CACHE_KIB", "100");
        auto agent = testsupport::StartChild({BATCH_CHILD, testsupport::kLibDir, study, "20000", "hold"});
        testsupport::SetEnv("ROWKEEPER_CACHE_KIB", nullptr);
        EXPECT_TRUE(agent && agent->WaitFor("holding", std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        if (agent) agent->Kill();
        EXPECT_GT(std::filesystem::file_size(study + "-journal"), 0u);
        for (const auto& name : {study, study + "-journal"}) EXPECT_EQ(chmod(name.c_str(), 0644), 0);
        EXPECT_EQ(chmod(folder.c_str(), 0555), 0);  // read and enter only, for every user but root
        return study;
    }

    std::string reader_, readerShell_;
};

// The first line of what the tool said that is no note: its headline.
std::string Headline(const std::string& err) {
    size_t start = 0;
    while (err.compare(start, 15, "merovin: note: ") == 0) start = err.find('\n', start) + 1;
    return err.substr(start, err.find('\n', start) - start);
}

TEST_F(FailureCauseTest, EachCauseIsNamedWhereverTheLogGoes) {
    const std::string item = file("item.json");
    testsupport::WriteFile(item, kItem);
    ASSERT_EQ(chmod(item.c_str(), 0644), 0);

    const std::string held = file("held.db"), read = file("read.db"), damaged = file("damaged.db");
    for (const auto& copy : {held, read, damaged}) std::filesystem::copy_file(demo(), copy);
    std::string bytes = testsupport::ReadFile(damaged);
    bytes[4096 + 100] ^= 0x01;  // page 2, the root of a table
    testsupport::WriteFile(damaged, bytes);
    const std::string readOnly = file("read-only.db");
    std::filesystem::copy_file(demo(), readOnly);
    ASSERT_EQ(chmod(readOnly.c_str(), geteuid() == 0 ? 0644 : 0444), 0);  // root's: others may only read
    const std::string hot = HotJournalStudy();
    // The reader's own study, in a folder it may not write.
    std::filesystem::create_directory(file("closed"));
    const std::string inClosed = file("closed/study.db");
    std::filesystem::copy_file(demo(), inClosed);
    if (geteuid() == 0) {
        ASSERT_EQ(chown(inClosed.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(chmod(file("closed").c_str(), geteuid() == 0 ? 0755 : 0555), 0);
    const std::string dangling = file("dangling.db"), loop = file("loop1");
    std::filesystem::create_symlink(file("gone.db"), dangling);
    std::filesystem::create_symlink(file("loop2"), loop);
    std::filesystem::create_symlink(loop, file("loop2"));
    const std::string readerLog = ReaderLogFolder() + "/user.log";

    struct Case {
        const char* cause;
        std::vector<std::string> args;
        std::string expected;       // in the headline
        bool byReader = false;      // run as the user who may only read
        bool reachesLibrary = true;  // the library is called (and logs about it)
        std::string env = "";
    };
    const Case cases[] = {
        {"wrong key", {"--db", demo(), "count", "Script"}, "wrong key or not a study database", false, true,
         "MEROVIN_STORE_KEY=not-its-key"},
        {"a writer's lock, count", {"--db", held, "count", "Script"}, kInUse},
        {"a writer's lock, tables", {"--db", held, "tables"}, kInUse},
        {"a reader's shared lock, add", {"--db", read, "add", "Script", item}, kInUse},
        {"a reader's shared lock, import", {"--db", read, "import", file("bundle.json")}, kInUse},
        {"a damaged table root, export", {"--db", damaged, "export", file("out.json")},
         "the study " + damaged + " is damaged"},
        {"a study this user may not write", {"--db", readOnly, "add", "Script", item},
         "the study " + readOnly + " may not be written by this user", true},
        {"a study in a folder this user may not write", {"--db", inClosed, "clear", "Script"},
         "this user may not write the folder " + file("closed"), true},
        {"a hot journal this user cannot roll back", {"--db", hot, "count", "Script"},
         "it holds a write that another program left half done (" + hot + "-journal)", true},
        {"a bundle as diff's other study", {"--db", demo(), "diff", file("bundle.json")},
         "it is JSON text (a bundle or a document), not a study"},
        {"a bundle as the study", {"--db", file("bundle.json"), "count", "Script"},
         "it is JSON text (a bundle or a document), not a study"},
        {"a dangling link as a new study", {"--db", dangling, "add", "Script", item},
         "a new study is never made through a link", false, false},
        {"a link loop", {"--db", loop, "count", "Script"}, "it is a symbolic link in a loop", false, false},
    };
    testsupport::WriteFile(file("bundle.json"), Export(demo()));
    ASSERT_EQ(chmod(file("bundle.json").c_str(), 0644), 0);
    const std::string heldBefore = testsupport::ReadFile(held), readBefore = testsupport::ReadFile(read);
    SqliteLock writer(held, true), reader(read, false);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        std::string headline;
        for (const bool logSet : {false, true}) {
            SCOPED_TRACE(logSet ? "TRACESINK_LOG set" : "TRACESINK_LOG unset");
            const std::string log = c.byReader ? readerLog : file("user.log");
            std::remove(log.c_str());
            const std::string env = c.env + " ROWKEEPER_BUSY_TIMEOUT_MS=100" +
                                    (logSet ? " TRACESINK_LOG=" + Quote(log) : std::string());
            const Outcome run = c.byReader ? RunTool(reader_, c.args, {env, "", readerShell_})
                                           : Merovin(c.args, {env, ""});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_NE(Headline(run.err).find(c.expected), std::string::npos) << run.err;
            if (c.expected.find("wrong key") == std::string::npos) {
                EXPECT_EQ(run.err.find("wrong key"), std::string::npos) << run.err;
            }
            // The library's own lines are shown either way, and still reach the user's log.
            EXPECT_EQ(run.err.find("library log: ") != std::string::npos, c.reachesLibrary) << run.err;
            EXPECT_EQ(testsupport::ReadFile(log).find(" Merovin ") != std::string::npos, logSet && c.reachesLibrary)
                << testsupport::ReadFile(log);
            if (!logSet) {
                headline = Headline(run.err);
            } else {
                EXPECT_EQ(Headline(run.err), headline);
            }
        }
    }
    EXPECT_EQ(testsupport::ReadFile(held), heldBefore);
    EXPECT_EQ(testsupport::ReadFile(read), readBefore);
    EXPECT_FALSE(testsupport::FileExists(file("gone.db")));
    EXPECT_FALSE(testsupport::FileExists(file("out.json")));
    for (const char* folder : {"held", "closed"}) chmod(file(folder).c_str(), 0755);  // so that they can be removed
}

}  // namespace
}  // namespace tooltest
