// The files the tool writes, against what others may have put where they go:
// links and files an unprivileged user plants at and beside the target, the
// command's own inputs named as its output, a standard output that is full or
// closed, and signals that end the tool half way.
#include "support/skip.h"
#include "support/cipher_db.h"
#include "tool/tool_runner.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <cstring>
#include <filesystem>
#include <thread>

extern char** environ;

namespace tooltest {
namespace {

namespace fs = std::filesystem;

struct stat Lstat(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) info.st_mode = 0;
    return info;
}

std::string Joined(const std::vector<std::string>& names) {
    std::string text;
    for (const auto& name : names) text += (text.empty() ? "" : " ") + name;
    return text;
}

class ToolFilesTest : public ToolTest {
protected:
    void SetUp() override {
        ToolTest::SetUp();
        tmp_ = file("tmp");
        fs::create_directory(tmp_);
    }

    // A fleet store that knows the demo study, for fleet baseline.
    std::string Fleet() {
        const std::string store = file("fleet.sqlite");
        Outcome push = Merovin({"fleet", "push", demo(), "--fleet", store, "--host", "HA"});
        EXPECT_EQ(push.status, 0) << push.err;
        return store;
    }

    std::string tmp_;  // the runs' TMPDIR
};

// A root run of each verb that writes a file, against what the user nobody
// planted at the target, beside it or at its folder: nothing but the target
// changes, and a file made is root's and 0600.
TEST_F(ToolFilesTest, WhatAnotherUserPlantsAtTheTargetNeverRedirectsARootRun) {
    if (geteuid() != 0) MEROVIN_SKIP() << "a root run beside an unprivileged user needs root";
    ASSERT_EQ(testsupport::RunCommand("command -v setpriv >/dev/null"), 0) << "setpriv (util-linux) is missing";
    ASSERT_EQ(chmod(dir_.path().c_str(), 0711), 0);
    const std::string secret = file("secret");
    testsupport::WriteFile(secret, "root's own file");
    ASSERT_EQ(chmod(secret.c_str(), 0600), 0);
    const std::string missing = file("made-by-a-link");
    const std::string rootDir = file("rootdir");
    ASSERT_EQ(mkdir(rootDir.c_str(), 0700), 0);
    const std::string shared = file("shared");
    const std::string fleet = Fleet();

    struct Verb {
        const char* name;
        std::function<std::vector<std::string>(const std::string&)> args;
        bool refusesAnExistingTarget;
    };
    const Verb verbs[] = {
        {"export", [&](const std::string& t) { return std::vector<std::string>{"--db", demo(), "export", t}; }, false},
        {"fleet baseline",
         [&](const std::string& t) {
             return std::vector<std::string>{"fleet", "baseline", "--fleet", fleet, "--min-share", "0.5", "--out", t};
         },
         false},
        {"salvage", [&](const std::string& t) { return std::vector<std::string>{"--db", demo(), "salvage", "--to", t}; },
         true},
    };
    struct Plant {
        const char* what;
        std::string shell;   // run by nobody in the shared folder; T is the target's name there
        std::string target;  // relative to the shared folder
        bool targetExists;   // after the plant
        bool refused;        // by every verb
    };
    const Plant plants[] = {
        {"a link to root's file", "ln -s " + Quote(secret) + " T", "T", true, false},
        {"a dangling link", "ln -s " + Quote(missing) + " T", "T", true, false},
        {"a file of nobody's, 0666", "printf planted >T && chmod 666 T && ln T T.keep", "T", true, false},
        {"a FIFO of nobody's", "mkfifo -m 666 T", "T", true, false},
        {"a link at the old partial name", "ln -s " + Quote(secret) + " T.merovin-partial", "T", false, false},
        {"links at the journal's names", "ln -s " + Quote(secret) + " T-journal && ln -s " + Quote(secret) + " T-wal",
         "T", false, false},
        {"a link as the folder", "ln -s " + Quote(rootDir) + " folder", "folder/T", false, true},
    };
    for (const auto& verb : verbs) {
        for (const auto& plant : plants) {
            SCOPED_TRACE(std::string(verb.name) + " onto " + plant.what);
            fs::remove_all(shared);
            ASSERT_EQ(mkdir(shared.c_str(), 0777), 0);
            ASSERT_EQ(chmod(shared.c_str(), 01777), 0);
            ASSERT_EQ(testsupport::RunCommand("cd " + Quote(shared) +
                                              " && setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " +
                                              Quote(plant.shell)),
                      0);
            const std::vector<std::string> planted = Entries(shared);
            const std::string target = shared + "/" + plant.target;
            const struct stat before = Lstat(target);
            // A FIFO written into would wait for a reader: the timeout ends such a run.
            Outcome run = Merovin(verb.args(target), {"TMPDIR=" + Quote(tmp_), "", "timeout 60"});
            const bool refused = plant.refused || (plant.targetExists && verb.refusesAnExistingTarget);
            EXPECT_EQ(run.status, refused ? 1 : 0) << run.err;

            EXPECT_EQ(testsupport::ReadFile(secret), "root's own file");
            EXPECT_EQ(Lstat(secret).st_mode & 07777, 0600u);
            EXPECT_FALSE(fs::exists(fs::symlink_status(missing))) << "a link was followed";
            EXPECT_TRUE(Entries(rootDir).empty()) << Joined(Entries(rootDir));
            if (fs::exists(shared + "/T.keep")) {
                EXPECT_EQ(testsupport::ReadFile(shared + "/T.keep"), "planted");
            }
            EXPECT_TRUE(Entries(tmp_).empty()) << Joined(Entries(tmp_));
            const struct stat after = Lstat(target);
            if (run.status == 0) {
                EXPECT_TRUE(S_ISREG(after.st_mode));
                EXPECT_EQ(after.st_uid, 0u);
                EXPECT_EQ(after.st_mode & 07777, 0600u);
                std::vector<std::string> expected = planted;
                if (!plant.targetExists) expected.push_back(plant.target);
                std::sort(expected.begin(), expected.end());
                EXPECT_EQ(Joined(Entries(shared)), Joined(expected)) << "only the target may change";
            } else {
                EXPECT_FALSE(run.err.empty());
                EXPECT_EQ(after.st_mode, before.st_mode) << "a refused run changed the target";
                EXPECT_EQ(after.st_ino, before.st_ino);
                EXPECT_EQ(Joined(Entries(shared)), Joined(planted));
            }
        }
    }
}

// Each verb that writes a file, against each input it reads, named as it is,
// through a symbolic link and through a second hard link: refused, the input
// left as it was.
TEST_F(ToolFilesTest, AnOutputThatIsOneOfTheCommandsInputsIsRefused) {
    const std::string fleet = Fleet();
    for (const std::string& input : {demo(), fleet}) {
        ASSERT_EQ(symlink(input.c_str(), (input + ".link").c_str()), 0);
        ASSERT_EQ(link(input.c_str(), (input + ".hard").c_str()), 0);
    }
    struct Case {
        std::vector<std::string> args;
        std::string input;
    };
    std::vector<Case> cases;
    for (const std::string& name : {demo(), demo() + ".link", demo() + ".hard"}) {
        cases.push_back({{"--db", demo(), "export", name}, demo()});
        cases.push_back({{"--db", name, "export", demo()}, demo()});
        cases.push_back({{"--db", demo(), "salvage", "--to", name}, demo()});
    }
    for (const std::string& name : {fleet, fleet + ".link", fleet + ".hard"})
        cases.push_back({{"fleet", "baseline", "--fleet", fleet, "--min-share", "0.5", "--out", name}, fleet});
    for (const auto& c : cases) {
        const std::string before = testsupport::ReadFile(c.input);
        Outcome run = Merovin(c.args, {"TMPDIR=" + Quote(tmp_)});
        SCOPED_TRACE(Joined(c.args));
        EXPECT_EQ(run.status, 1) << run.err;
        EXPECT_TRUE(run.err.find("will not") != std::string::npos && run.err.find("left as it was") != std::string::npos)
            << run.err;
        EXPECT_TRUE(testsupport::ReadFile(c.input) == before) << "the input was changed";
        EXPECT_TRUE(Entries(tmp_).empty()) << Joined(Entries(tmp_));
    }
    EXPECT_EQ(testsupport::IntegrityCheck(demo()), "ok");
}

// Every verb that prints, into a full device and into a closed standard
// output: exit 1 and one line on standard error saying so.
TEST_F(ToolFilesTest, AnOutputThatCannotBeWrittenFailsTheVerb) {
    const std::string fleet = Fleet();
    const std::string other = file("other.db");
    fs::copy_file(demo(), other);
    ASSERT_EQ(Merovin({"--db", other, "delete", "Script", "1"}).status, 0);
    const std::vector<std::vector<std::string>> verbs = {
        {"--db", demo(), "tables"},
        {"--db", demo(), "count", "Script"},
        {"--db", demo(), "list", "Script"},
        {"--db", demo(), "export"},
        {"--db", demo(), "export", "-"},
        {"--db", demo(), "diff", other, "--verbose"},
        {"--db", demo(), "check"},
        {"help"},
        {"export", "--help"},
        {"fleet", "hosts", "--fleet", fleet},
        {"fleet", "report", "--json", "--fleet", fleet},
    };
    for (const char* redirect : {">/dev/full", ">&-"}) {
        for (const auto& args : verbs) {
            SCOPED_TRACE(Joined(args) + " " + redirect);
            Outcome run = RunTool("sh -c " + Quote(std::string("exec \"$0\" \"$@\" ") + redirect) + " " +
                                      Quote(MerovinPath()),
                                  args, {"TMPDIR=" + Quote(tmp_)});
            EXPECT_EQ(run.status, 1) << run.err;
            EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
            EXPECT_NE(run.err.find("standard output"), std::string::npos) << run.err;
            EXPECT_TRUE(Entries(tmp_).empty()) << Joined(Entries(tmp_));
        }
    }
}

// The tool started by the test itself, so that SIGINT reaches it as it would
// from a terminal (a shell's background job ignores it).
class Child {
public:
    Child(const std::vector<std::string>& args, const std::string& tmpdir, const std::string& output) {
        std::vector<std::string> env{"TMPDIR=" + tmpdir};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "TMPDIR=", 7) != 0 && std::strncmp(*e, "TRACESINK_LOG=", 14) != 0 &&
                std::strncmp(*e, "MEROVIN_", 8) != 0)
                env.push_back(*e);
        std::vector<std::string> words{MerovinPath()};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv, envp;
        for (auto& w : words) argv.push_back(&w[0]);
        argv.push_back(nullptr);
        for (auto& e : env) envp.push_back(&e[0]);
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, all;
        sigemptyset(&none);
        sigfillset(&all);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &all);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data()), 0);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
    }
    // Sends signal after delay (none when 0) and waits: the wait status.
    int End(std::chrono::microseconds delay, int signal) {
        if (signal) {
            std::this_thread::sleep_for(delay);
            kill(pid_, signal);
        }
        int status = 0;
        waitpid(pid_, &status, 0);
        return status;
    }

private:
    pid_t pid_ = -1;
};

// SIGINT or SIGTERM at points spread over a run of salvage, check and export:
// the tool ends by that signal (or had finished), and leaves nothing in TMPDIR
// or beside its target; a whole target, or the old one.
TEST_F(ToolFilesTest, AnInterruptedRunLeavesNoFileBehind) {
    const std::string outDir = file("out");
    const std::string log = file("run.log");
    struct Verb {
        const char* name;
        std::vector<std::string> args;
        std::string target;
    };
    const std::string bundle = Export(demo());
    const Verb verbs[] = {
        {"salvage", {"--db", demo(), "salvage", "--to", outDir + "/new.db"}, outDir + "/new.db"},
        {"check", {"--db", demo(), "check"}, ""},
        {"export", {"--db", demo(), "export", outDir + "/b.json"}, outDir + "/b.json"},
    };
    for (const auto& verb : verbs) {
        fs::remove_all(outDir);
        fs::create_directory(outDir);
        const auto start = std::chrono::steady_clock::now();
        int whole = Child(verb.args, tmp_, log).End({}, 0);
        const auto length = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
        ASSERT_TRUE(WIFEXITED(whole) && WEXITSTATUS(whole) == 0) << verb.name << ": " << testsupport::ReadFile(log);
        for (int signal : {SIGINT, SIGTERM}) {
            int ended = 0;
            for (int step = 0; step < 10; ++step) {
                fs::remove_all(outDir);
                fs::create_directory(outDir);
                if (verb.target.find("b.json") != std::string::npos) testsupport::WriteFile(verb.target, "old");
                const auto delay = length * step / 10;
                SCOPED_TRACE(std::string(verb.name) + ", signal " + std::to_string(signal) + " after " +
                             std::to_string(delay.count()) + " us");
                const int status = Child(verb.args, tmp_, log).End(delay, signal);
                if (WIFSIGNALED(status)) {
                    EXPECT_EQ(WTERMSIG(status), signal);
                    ++ended;
                } else {
                    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << testsupport::ReadFile(log);
                }
                EXPECT_TRUE(Entries(tmp_).empty()) << Joined(Entries(tmp_));
                const std::vector<std::string> left = Entries(outDir);
                if (verb.target.empty()) {
                    EXPECT_TRUE(left.empty()) << Joined(left);
                } else if (!left.empty()) {
                    EXPECT_EQ(Joined(left), fs::path(verb.target).filename().string());
                    if (verb.target.find("b.json") != std::string::npos) {
                        const std::string now = testsupport::ReadFile(verb.target);
                        EXPECT_TRUE(now == "old" || now == bundle) << now.size() << " bytes";
                    } else {
                        EXPECT_EQ(testsupport::IntegrityCheck(verb.target), "ok");
                    }
                }
            }
            EXPECT_GT(ended, 0) << verb.name << ": no run was ended by signal " << signal;
        }
    }
}

// What a SIGKILL leaves (the private copies in TMPDIR, the log file, the file
// or folder being made beside the target) is removed by the next run of that
// verb, and only that: what another user owns, what is newer than the run,
// what a live process holds and names the tool does not make stay.
TEST_F(ToolFilesTest, TheNextRunRemovesWhatAKilledRunLeftAndNothingElse) {
    const std::string outDir = file("out");
    fs::create_directory(outDir);
    const std::string log = file("run.log");
    const std::vector<std::vector<std::string>> verbs = {
        {"--db", demo(), "salvage", "--to", outDir + "/new.db"},
        {"--db", demo(), "export", outDir + "/b.json"},
        {"--db", demo(), "check"},
    };
    // Names the tool makes, which must stay all the same.
    const std::string others = tmp_ + "/merovin-log-NOBODY";
    const std::string newer = tmp_ + "/merovin-log-NEWER1";
    const std::string held = tmp_ + "/merovin-snapshot-HELD01";
    const std::string notOurs = tmp_ + "/merovin-log-abc";
    for (const auto& name : {others, newer, held, notOurs}) testsupport::WriteFile(name, "");
    if (geteuid() == 0) {
        ASSERT_EQ(chown(others.c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(testsupport::RunCommand("touch -d '+1 hour' " + Quote(newer)), 0);
    const int holder = open(held.c_str(), O_RDONLY);
    ASSERT_EQ(flock(holder, LOCK_EX), 0);
    const std::vector<std::string> kept = Entries(tmp_);

    for (const auto& args : verbs) {
        SCOPED_TRACE(Joined(args));
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(WEXITSTATUS(Child(args, tmp_, log).End({}, 0)), 0) << testsupport::ReadFile(log);
        const auto length = std::chrono::steady_clock::now() - start;
        int left = 0;
        for (int step = 1; step < 6; ++step) {
            const int status = Child(args, tmp_, log).End(
                std::chrono::duration_cast<std::chrono::microseconds>(length * step / 6), SIGKILL);
            if (WIFSIGNALED(status)) left += static_cast<int>(Entries(tmp_).size() - kept.size() + Entries(outDir).size());
            fs::remove(outDir + "/new.db");
            fs::remove(outDir + "/b.json");
        }
        EXPECT_GT(left, 0) << "no kill left anything: the test shows nothing";
        std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // older than the next run, by the clock's second
        ASSERT_EQ(WEXITSTATUS(Child(args, tmp_, log).End({}, 0)), 0) << testsupport::ReadFile(log);
        EXPECT_EQ(Joined(Entries(tmp_)), Joined(kept));
        std::vector<std::string> made = Entries(outDir);
        made.erase(std::remove_if(made.begin(), made.end(), [](const std::string& n) { return n == "new.db" || n == "b.json"; }),
                   made.end());
        EXPECT_TRUE(made.empty()) << Joined(made);
        fs::remove(outDir + "/new.db");
    }
    close(holder);
}

// The private copies take the bytes a study has on the disk, not its length:
// a study padded sparse to 64 MB is copied into a 1 MB TMPDIR; one with that
// much real data is refused before the copy, saying how much room is missing.
TEST_F(ToolFilesTest, CopiesKeepHolesAndSayWhatRoomIsMissing) {
    if (geteuid() != 0) MEROVIN_SKIP() << "a small file system for TMPDIR is mounted as root";
    const std::string small = file("small");
    fs::create_directory(small);
    ASSERT_EQ(testsupport::RunCommand("mount -t tmpfs -o size=1m tmpfs " + Quote(small)), 0);
    struct Unmount {
        std::string path;
        ~Unmount() { testsupport::RunCommand("umount " + Quote(path)); }
    } unmount{small};
    const std::string bundle = Export(demo());
    const std::string sparse = file("sparse.db");
    const std::string full = file("full.db");
    fs::copy_file(demo(), sparse);
    fs::copy_file(demo(), full);
    ASSERT_EQ(truncate(sparse.c_str(), 64 << 20), 0);
    ASSERT_EQ(testsupport::RunCommand("head -c 64M /dev/zero >>" + Quote(full)), 0);
    const std::vector<std::vector<std::string>> verbs = {
        {"export"}, {"check"}, {"salvage", "--to", file("new.db")}};
    for (const auto& verb : verbs) {
        SCOPED_TRACE(verb[0]);
        std::vector<std::string> args{"--db", sparse};
        args.insert(args.end(), verb.begin(), verb.end());
        Outcome fits = Merovin(args, {"TMPDIR=" + Quote(small)});
        EXPECT_EQ(fits.status, 0) << fits.err;
        if (verb[0] == "export") {
            EXPECT_TRUE(fits.out == bundle) << "the sparse study's bundle differs";
        }
        fs::remove(file("new.db"));
        args[1] = full;
        Outcome refused = Merovin(args, {"TMPDIR=" + Quote(small)});
        EXPECT_EQ(refused.status, 1);
        EXPECT_NE(refused.err.find("MB missing"), std::string::npos) << refused.err;
        EXPECT_TRUE(Entries(small).empty()) << Joined(Entries(small));
        EXPECT_FALSE(fs::exists(file("new.db")));
    }
}

}  // namespace
}  // namespace tooltest
