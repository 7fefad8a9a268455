// A study that an agent is writing: the reading verbs read one moment of it
// or fail saying why, and a study held by another program's transaction is
// reported as in use by every verb, never as a wrong key or a faulty item.
#include "tool_runner.h"

#include "support/test_os.h"

#include <sys/inotify.h>
#include <sys/stat.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace tooltest {
namespace {

constexpr const char* kInUse = "the study is in use by another program; try again when it has finished";

// The modes of the files and folders made in dir while it watches, looked at
// as each is made, changes mode, or is closed after writing.
class ModeWatch {
public:
    explicit ModeWatch(const std::string& dir) : dir_(dir), fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        EXPECT_GE(fd_, 0);
        EXPECT_GE(inotify_add_watch(fd_, dir.c_str(), IN_CREATE | IN_ATTRIB | IN_CLOSE_WRITE), 0);
        thread_ = std::thread([this] { Watch(); });
    }
    ~ModeWatch() { Stop(); }
    // Each name seen, with every mode it was seen with (permission bits).
    const std::map<std::string, std::set<unsigned>>& Stop() {
        if (thread_.joinable()) {
            stop_ = true;
            thread_.join();
            close(fd_);
        }
        return modes_;
    }

private:
    void Watch() {
        alignas(inotify_event) char buffer[4096];
        for (bool last = false; !last;) {
            last = stop_;
            pollfd ready{fd_, POLLIN, 0};
            poll(&ready, 1, 5);
            for (ssize_t got; (got = read(fd_, buffer, sizeof buffer)) > 0;)
                for (char* at = buffer; at < buffer + got;) {
                    const auto* event = reinterpret_cast<const inotify_event*>(at);
                    struct stat info {};
                    if (event->len && stat((dir_ + "/" + event->name).c_str(), &info) == 0)
                        modes_[event->name].insert(info.st_mode & 07777);
                    at += sizeof(inotify_event) + event->len;
                }
        }
    }

    std::string dir_;
    int fd_;
    std::atomic<bool> stop_{false};
    std::map<std::string, std::set<unsigned>> modes_;
    std::thread thread_;
};

class LiveStudyTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        live_ = file("live.db");
        std::filesystem::copy_file(demo(), live_);
        scratch_ = file("tmp");
        std::filesystem::create_directory(scratch_);
        bundle_ = file("bundle.json");
        testsupport::WriteFile(bundle_, Export(demo()));
        before_ = Export(live_);
    }

    // An agent in the middle of a batch of items into the live study; with a
    // small page cache its batch spills into the file (an exclusive lock: even
    // a count cannot read), else it holds the write lock only.
    std::unique_ptr<testsupport::Child> Hold(int items, bool spilled) {
        if (spilled) testsupport::SetEnv("ROWKEEPER_CACHE_KIB", "100");
        auto agent = testsupport::StartChild({BATCH_CHILD, testsupport::kLibDir, live_, std::to_string(items), "hold"});
        testsupport::SetEnv("ROWKEEPER_CACHE_KIB", nullptr);
        EXPECT_TRUE(agent && agent->WaitFor("holding", std::chrono::steady_clock::now() + std::chrono::seconds(60)));
        return agent;
    }

    // The tool with a short busy timeout and a temporary directory of its own.
    Outcome Run(const std::vector<std::string>& args) {
        return Merovin(args, RunOptions("ROWKEEPER_BUSY_TIMEOUT_MS=100 TMPDIR=" + Quote(scratch_)));
    }

    bool ScratchEmpty() const { return std::filesystem::is_empty(scratch_); }
    std::string live_, scratch_, bundle_, before_;
};

TEST_F(LiveStudyTest, EveryVerbReportsAStudyHeldByAnotherProgramAsInUse) {
    const std::string item = file("item.json");
    testsupport::WriteFile(item, R"({"study_script":{"fullpath":"C:\\a.cmd"}})");
    const std::string other = file("other.db");
    std::filesystem::copy_file(demo(), other);
    std::vector<std::vector<std::string>> runs = {
        {"--db", live_, "tables"},
        {"--db", live_, "count", "WhiteProcess"},
        {"--db", live_, "list", "WhiteProcess", "--page", "1"},
        {"--db", live_, "export", file("out.json")},
        {"--db", live_, "diff", other},
        {"--db", other, "diff", live_},
        {"--db", live_, "add", "Script", item},
        {"--db", live_, "import", bundle_},
        {"--db", live_, "clear", "Script"},
        {"--db", live_, "delete", "Script", "1"},
    };
    if (kFleetBuilt) runs.push_back({"fleet", "push", live_, "--fleet", file("fleet.sqlite"), "--host", "HA"});
    auto agent = Hold(20000, true);
    for (const auto& args : runs) {
        Outcome run = Run(args);
        EXPECT_EQ(run.status, 1) << args[2] << "\n" << run.err;
        EXPECT_NE(run.err.find(kInUse), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_NE(run.err.find("database is locked"), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_NE(run.err.find("ROWKEEPER_BUSY_TIMEOUT_MS, set to '100' here"), std::string::npos) << run.err;
        EXPECT_EQ(run.err.find("wrong key"), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_EQ(run.err.find("item 1 of"), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_TRUE(ScratchEmpty()) << args[2] << " left a file in TMPDIR";
    }
    EXPECT_FALSE(testsupport::FileExists(file("out.json")));
    agent->Kill();
    EXPECT_EQ(Export(live_), before_);  // the agent's batch rolled back, nothing of the tool's kept
}

// An agent that keeps its batch open past the busy timeout: the verbs that
// read several statements cannot hold the study still and say so, instead
// of reading across the moment its batch lands, and the writers say so
// instead of blaming an item; a count and the list of a small table are one
// statement each and answer.
TEST_F(LiveStudyTest, ABatchThatOutlastsTheBusyTimeoutIsReportedNeverReadAcross) {
    const std::string listed = Run({"--db", live_, "list", "WhiteProcess"}).out;
    std::vector<std::vector<std::string>> runs = {
        {"--db", live_, "tables"},
        {"--db", live_, "export", file("out.json")},
        {"--db", live_, "diff", demo()},
    };
    if (kFleetBuilt) runs.push_back({"fleet", "push", live_, "--fleet", file("fleet.sqlite"), "--host", "HA"});
    // The writers wait the busy timeout for their own transaction, then say so.
    const std::string item = file("item.json");
    testsupport::WriteFile(item, R"({"study_script":{"fullpath":"C:\\a.cmd"}})");
    runs.push_back({"--db", live_, "add", "Script", item});
    runs.push_back({"--db", live_, "import", bundle_});
    runs.push_back({"--db", live_, "clear", "Script"});
    auto agent = Hold(1000, false);
    for (const auto& args : runs) {
        Outcome run = Run(args);
        EXPECT_EQ(run.status, 1) << args[2] << "\n" << run.out << run.err;
        EXPECT_NE(run.err.find(kInUse), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_EQ(run.err.find("item 1 of"), std::string::npos) << args[2] << "\n" << run.err;
        EXPECT_TRUE(ScratchEmpty()) << args[2] << " left a file in TMPDIR";
    }
    EXPECT_FALSE(testsupport::FileExists(file("out.json")));
    Outcome count = Run({"--db", live_, "count", "WhiteProcess"});
    EXPECT_EQ(count.status, 0) << count.err;
    EXPECT_EQ(count.out, std::to_string(ExampleItems("WhiteProcess")) + "\n");
    Outcome list = Run({"--db", live_, "list", "WhiteProcess"});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_EQ(list.out, listed);
    agent->Kill();
    EXPECT_EQ(Export(live_), before_);
}

TEST_F(LiveStudyTest, TheCopyReadIsPrivateAndGoneAfterwards) {
    const std::vector<std::vector<std::string>> runs = {
        {"--db", live_, "tables"},
        {"--db", live_, "list", "Script"},
        {"--db", live_, "export", file("out.json")},
        {"--db", live_, "diff", demo()},
    };
    size_t seen = 0;
    for (const auto& args : runs) {
        ModeWatch watch(scratch_);
        Outcome run = Run(args);
        EXPECT_EQ(run.status, 0) << args[2] << "\n" << run.err;
        EXPECT_TRUE(ScratchEmpty()) << args[2] << " left a file in TMPDIR";
        // No other user may read it while it is there, from the moment it is made.
        for (const auto& [name, modes] : watch.Stop()) {
            EXPECT_EQ(modes, std::set<unsigned>{0600}) << args[2] << ": " << name << " had other modes";
            seen += name.rfind("merovin-snapshot", 0) == 0;
        }
    }
    EXPECT_GT(seen, 0u) << "no copy of the study was seen in TMPDIR while the tool ran";
    EXPECT_EQ(testsupport::ReadFile(file("out.json")), before_);

    // A reader that stops reading ends the tool with SIGPIPE in the middle of
    // its output: the copy goes all the same.
    std::string many = "{\"study_whiteprocess\":[";
    for (int i = 0; i < 5000; ++i)
        many += std::string(i ? "," : "") + "{\"processname\":\"C:\\\\p\\\\" + std::to_string(i) + ".exe\"}";
    testsupport::WriteFile(file("many.json"), many + "]}");
    ASSERT_EQ(Merovin({"--db", live_, "add", "WhiteProcess", file("many.json")}).status, 0);
    const std::string list = "TMPDIR=" + Quote(scratch_) + " " + Quote(MerovinPath()) + " --db " + Quote(live_) +
                             " list WhiteProcess | head -c 1 >/dev/null";
    EXPECT_EQ(testsupport::RunCommand(list), 0);
    EXPECT_TRUE(ScratchEmpty()) << "a tool ended by SIGPIPE left a file in TMPDIR";

    Outcome nowhere = Merovin({"--db", live_, "tables"}, RunOptions("TMPDIR=" + Quote(file("missing"))));
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("cannot make a private temporary file for a copy of " + live_), std::string::npos)
        << nowhere.err;
    EXPECT_NE(nowhere.err.find("set TMPDIR"), std::string::npos) << nowhere.err;
}

}  // namespace
}  // namespace tooltest
