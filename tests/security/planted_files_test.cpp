// The library as root among users it does not trust: links and files that
// another user (nobody:nogroup) plants where the log, the trace, a new study,
// its journal or a companion will be are refused, and what they lead to is
// left as it was; the files the library makes are their owner's only.
// Planting as another user needs root: elsewhere every case is skipped.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/skip.h"
#include "platform/platform.h"
#include "platform/utf8.h"
#include "row_keeper_fixture.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using testsupport::ReadFile;
using testsupport::RunCommand;
using testsupport::ShellQuote;
using testsupport::TempDir;
using testsupport::Widen;

#define SKIP_UNLESS_ROOT()                                                                                     \
    do {                                                                                                       \
        if (::geteuid() != 0)                                                                                  \
            MEROVIN_SKIP() << "planting files as another user (setpriv --reuid=nobody) needs root; this runs as uid " \
                         << ::geteuid();                                                                       \
    } while (0)

std::string ModeOf(const std::string& path) {
    struct stat info;
    if (::lstat(path.c_str(), &info) != 0) return "missing";
    char text[16];
    std::snprintf(text, sizeof text, "0%o", static_cast<unsigned>(info.st_mode & 07777));
    return text;
}

uid_t Nobody() { return ::getpwnam("nobody")->pw_uid; }
gid_t Nogroup() { return ::getgrnam("nogroup")->gr_gid; }

// A folder tree as a machine has it: shared/ anyone may write (sticky, as
// /tmp), own/ only root, secret/ root's alone with the file victim in it.
// In commands, $S, $O and $V stand for the three folders.
class Planted : public ::testing::Test {
protected:
    void SetUp() override {
        SKIP_UNLESS_ROOT();
        ASSERT_EQ(::chmod(dir_.path().c_str(), 0755), 0);
        ASSERT_EQ(RunCommand("mkdir -m 1777 " + ShellQuote(shared_) + " && mkdir -m 755 " + ShellQuote(own_) +
                             " && mkdir -m 700 " + ShellQuote(secret_) + " && chmod 1777 " + ShellQuote(shared_)),
                  0);
        testsupport::WriteFile(victim_, "keep");
        ASSERT_EQ(::chmod(victim_.c_str(), 0600), 0);
    }

    std::string Expand(std::string command) const {
        for (const auto& [mark, path] : {std::pair<std::string, std::string>{"$S", shared_}, {"$O", own_},
                                         {"$V", secret_}})
            for (size_t at; (at = command.find(mark)) != std::string::npos;) command.replace(at, 2, path);
        return command;
    }
    // Runs a shell command as nobody:nogroup, with no other group.
    void AsNobody(const std::string& command) const {
        if (command.empty()) return;
        ASSERT_EQ(RunCommand("setpriv --reuid=nobody --regid=nogroup --clear-groups sh -c " +
                             ShellQuote(Expand(command))),
                  0)
            << Expand(command);
    }
    void AsRoot(const std::string& command) const {
        if (command.empty()) return;
        ASSERT_EQ(RunCommand(Expand(command)), 0) << Expand(command);
    }

    TempDir dir_;
    const std::string shared_ = dir_.file("shared"), own_ = dir_.file("own"), secret_ = dir_.file("secret");
    const std::string victim_ = secret_ + "/victim";
};

// Where the log or the trace is asked to go, what another user (or root, for
// a folder nobody else can write) planted first, and a file that must stay
// as it was (missing, or with what it had).
struct OutputCase {
    const char* what;
    const char* nobody;     // planted as nobody
    const char* root;       // planted as root
    const char* path;       // the log or trace file
    const char* untouched;  // "" for none
    const char* reason;     // in the refusal; null: the file is opened
};

const OutputCase kOutputCases[] = {
    {"a new file in a folder anyone can write, sticky as /tmp", "", "", "$S/out.log", "$S/out.log",
     "can be written by others"},
    {"another user's file in a sticky folder", "echo theirs > $S/theirs.log", "", "$S/theirs.log", "$S/theirs.log",
     "can be written by others"},
    {"a folder another user made", "mkdir -m 755 $S/theirs", "", "$S/theirs/out.log", "$S/theirs/out.log",
     "belongs to user"},
    {"a link another user made on the way", "ln -s $V $S/logs", "", "$S/logs/out.log", "$V/out.log",
     "symbolic link that user"},
    {"a link at the file itself", "", "ln -s $V/victim $O/out.log", "$O/out.log", "", "symbolic link"},
    {"a group-writable folder", "", "mkdir -m 775 $O/group", "$O/group/out.log", "$O/group/out.log",
     "can be written by others"},
    {"root's own file in a group-writable folder", "", "mkdir -m 775 $O/group2 && echo old > $O/group2/out.log",
     "$O/group2/out.log", "$O/group2/out.log", "can be written by others"},
    {"a link root made on the way is followed", "", "mkdir -m 755 $O/real && ln -s real $O/link",
     "$O/link/out.log", "", nullptr},
    {"root's own file in a sticky folder is written", "", "touch $S/roots.log && chmod 600 $S/roots.log",
     "$S/roots.log", "", nullptr},
};

// A file's mode and contents, or "missing".
std::string StateOf(const std::string& path) {
    const std::string mode = ModeOf(path);
    return mode == "missing" ? mode : mode + " " + ReadFile(path);
}

// The log of the log component, in a process of its own (it reads
// TRACESINK_LOG once): refused, its lines go to standard error instead.
TEST_F(Planted, TheLogIsNeverWrittenWhereAnotherUserPointsIt) {
    const std::string child = ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                              ShellQuote(std::string(testsupport::kLibDir) + "/" +
                                         testsupport::LibraryFile("tracesink")) +
                              " " + ShellQuote("the logged line");
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.what);
        AsNobody(c.nobody);
        AsRoot(c.root);
        const std::string path = Expand(c.path), untouched = Expand(c.untouched), before = StateOf(untouched);
        testsupport::ScopedEnv target("TRACESINK_LOG", path.c_str());
        std::string out;
        ASSERT_EQ(RunCommand(child + " 2>&1", &out), 0) << out;
        EXPECT_EQ(ReadFile(victim_), "keep");
        if (*c.untouched) {
            EXPECT_EQ(StateOf(untouched), before);
        }
        if (c.reason) {
            EXPECT_NE(out.find("refusing the log file named by TRACESINK_LOG, \"" + path + "\""), std::string::npos)
                << out;
            EXPECT_NE(out.find(c.reason), std::string::npos) << out;
            EXPECT_NE(out.find("child:1 the logged line"), std::string::npos) << "not on standard error: " << out;
        } else {
            EXPECT_NE(ReadFile(path).find("child:1 the logged line"), std::string::npos) << out;
            EXPECT_EQ(ModeOf(path), "0600");
        }
    }
}

// The trace of MEROVIN_DEBUG_OUTPUT, in this process: refused, it is dropped
// with one line on standard error.
TEST_F(Planted, TheTraceIsNeverWrittenWhereAnotherUserPointsIt) {
    for (const OutputCase& c : kOutputCases) {
        SCOPED_TRACE(c.what);
        AsNobody(c.nobody);
        AsRoot(c.root);
        const std::string path = Expand(c.path), untouched = Expand(c.untouched), before = StateOf(untouched);
        testsupport::ScopedEnv target("MEROVIN_DEBUG_OUTPUT", path.c_str());
        platform::ReloadSettings();
        testing::internal::CaptureStderr();
        platform::DebugOutput(L"the traced text\n");
        platform::DebugOutput(L"and more\n");
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(ReadFile(victim_), "keep");
        if (*c.untouched) {
            EXPECT_EQ(StateOf(untouched), before);
        }
        if (c.reason) {
            EXPECT_NE(said.find("refusing the trace file named by MEROVIN_DEBUG_OUTPUT, \"" + path + "\""),
                      std::string::npos)
                << said;
            EXPECT_NE(said.find(c.reason), std::string::npos) << said;
            EXPECT_EQ(said.find("refusing", said.find("refusing") + 1), std::string::npos) << "said more than once";
        } else {
            EXPECT_EQ(ReadFile(path), "the traced text\nand more\n");
            EXPECT_EQ(ModeOf(path), "0600");
            EXPECT_EQ(said, "");
        }
    }
    platform::ReloadSettings();
}

// Folders made on the way are their owner's only, and so is the file, under
// any umask.
TEST_F(Planted, FoldersAndFilesTheLogMakesAreTheOwnersOnly) {
    for (const char* name : {"TRACESINK_LOG", "MEROVIN_DEBUG_OUTPUT"}) {
        SCOPED_TRACE(name);
        const std::string top = own_ + "/" + name, path = top + "/deeper/out.log";
        const mode_t old = ::umask(0);
        std::string out;
        if (std::string(name) == "TRACESINK_LOG") {
            testsupport::ScopedEnv target(name, path.c_str());
            const std::string child =
                ShellQuote(std::string(testsupport::kBinDir) + "/tracesink_log_one_line") + " " +
                ShellQuote(std::string(testsupport::kLibDir) + "/" + testsupport::LibraryFile("tracesink")) +
                " line";
            EXPECT_EQ(RunCommand(child + " 2>&1", &out), 0);
        } else {
            testsupport::ScopedEnv target(name, path.c_str());
            platform::ReloadSettings();
            platform::DebugOutput(L"line\n");
        }
        ::umask(old);
        EXPECT_EQ(ModeOf(top), "0700") << out;
        EXPECT_EQ(ModeOf(top + "/deeper"), "0700");
        EXPECT_EQ(ModeOf(path), "0600");
    }
    platform::ReloadSettings();
}

// A new study, or its journal, where another user planted a link or an empty
// file: the executor opens nothing and says why; what the link leads to stays.
TEST_F(Planted, ANewStudyOrItsJournalIsNeverMadeWhereAnotherUserPlantedIt) {
    using rowkeeper_test::kKey;
    const struct {
        const char* what;
        const char* root;    // as root, first
        const char* nobody;  // then as nobody
        const char* reason;
        const char* untouched;  // a file that must keep what it had
    } cases[] = {
        {"a dangling link", "", "ln -s $V/made.db $S/s.db", "symbolic link to a missing file", "$V/made.db"},
        {"a link to root's empty file", "touch $V/empty && chmod 600 $V/empty", "ln -s $V/empty $S/s.db",
         "symbolic link to an empty file", "$V/empty"},
        {"another user's empty file", "", "touch $S/s.db && chmod 666 $S/s.db", "an empty file that user",
         "$S/s.db"},
        {"root's empty file that others can write", "touch $S/s.db && chmod 666 $S/s.db", "",
         "an empty file that others can write", "$S/s.db"},
        {"a link at the journal", "", "ln -s $V/victim $S/s.db-journal", "its journal's name", "$V/victim"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AsRoot(std::string("rm -f $S/s.db $S/s.db-journal $V/empty $V/made.db; ") + c.root);
        AsNobody(c.nobody);
        const std::string untouched = Expand(c.untouched), before = ModeOf(untouched) + ReadFile(untouched);
        rowkeeper_test::Keeper keeper = rowkeeper_test::NewKeeper();
        const bool opened = keeper->open(Widen(shared_ + "/s.db").c_str()) && keeper->rekey(kKey) &&
                            keeper->exec(L"CREATE TABLE script_table(n INTEGER); INSERT INTO script_table VALUES(1)");
        EXPECT_FALSE(opened);
        const std::wstring said = keeper->lastError();
        EXPECT_NE(said.find(Widen(c.reason)), std::wstring::npos) << platform::WideToUtf8(said);
        EXPECT_EQ(ModeOf(untouched) + ReadFile(untouched), before);
    }
}

// A link planted at the journal's name while the study is open (between two
// transactions): the next write fails rather than follow it.
TEST_F(Planted, AJournalLinkPlantedWhileTheStudyIsOpenIsNotFollowed) {
    using rowkeeper_test::kKey;
    const std::string study = shared_ + "/s.db";
    rowkeeper_test::Keeper keeper = rowkeeper_test::KeyedKeeper(study);
    ASSERT_TRUE(keeper->exec(L"CREATE TABLE script_table(n INTEGER)")) << platform::WideToUtf8(keeper->lastError());
    AsNobody("ln -s $V/victim $S/s.db-journal");
    EXPECT_FALSE(keeper->exec(L"begin;") && keeper->exec(L"INSERT INTO script_table VALUES(1)") &&
                 keeper->exec(L"commit;"));
    EXPECT_EQ(ReadFile(victim_), "keep");
    EXPECT_EQ(ModeOf(victim_), "0600");
}

// Encrypting a plain study that a service account owns keeps it that
// account's, with only the owner's permission bits.
TEST_F(Planted, AnEncryptedPlainStudyKeepsItsOwnerAndGroup) {
    const std::string study = own_ + "/plain.db";
    rowkeeper_test::MakeDatabase(study, "", 2);
    ASSERT_EQ(::chown(study.c_str(), Nobody(), Nogroup()), 0);
    ASSERT_EQ(::chmod(study.c_str(), 0640), 0);
    rowkeeper_test::Keeper keeper = rowkeeper_test::NewKeeper();
    ASSERT_TRUE(keeper->open(Widen(study).c_str()));
    ASSERT_TRUE(keeper->rekey(rowkeeper_test::kKey)) << platform::WideToUtf8(keeper->lastError());
    struct stat info;
    ASSERT_EQ(::stat(study.c_str(), &info), 0);
    EXPECT_FALSE(rowkeeper_test::StartsWithPlainHeader(ReadFile(study)));
    EXPECT_EQ(info.st_uid, Nobody());
    EXPECT_EQ(info.st_gid, Nogroup());
    EXPECT_EQ(ModeOf(study), "0600");
}

// A companion that another user could replace is never loaded: the library
// says so with the line a missing one gives, and the reason; the library
// another user put there never runs.
TEST_F(Planted, ACompanionAnotherUserCanChangeIsNeverLoaded) {
    const std::string mark = dir_.file("planted-ran");
    testsupport::ScopedEnv marking("MEROVIN_TEST_PLANTED_MARK", mark.c_str());
    // What nobody plants, where nobody can read it: the build folder may lie
    // in a folder of root's that others cannot enter (a CI's mktemp -d).
    const std::string planted = dir_.file("planted-companion.so");
    std::filesystem::copy_file(PLANTED_COMPANION, planted);
    ASSERT_EQ(::chmod(planted.c_str(), 0644), 0);
    const struct {
        const char* what;
        const char* companion;
        const char* root;  // how root left it, before nobody plants
        const char* reason;
    } cases[] = {
        {"an executor anyone can write", "rowkeeper", "chmod 666", "can be written by others than its owner (mode 0666)"},
        {"an executor another user owns", "rowkeeper", "chown nobody", "belongs to user"},
        {"a log component anyone can write", "tracesink", "chmod 666", "can be written by others"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::LibraryHost host;
        ASSERT_EQ(::chmod(host.dir().path().c_str(), 0755), 0);
        const std::string companion = host.Library(testsupport::LibraryFile(c.companion));
        AsRoot(std::string(c.root) + " " + ShellQuote(companion));
        AsNobody("cat " + ShellQuote(planted) + " > " + ShellQuote(companion));
        const std::string study = host.dir().file("s.db");
        testing::internal::CaptureStderr();
        bool opened = false;
        {
            testsupport::OpenedStudy open(host, study);
            opened = open.opened;
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_FALSE(testsupport::FileExists(mark)) << "the planted library ran";
        if (std::string(c.companion) == "rowkeeper") {
            EXPECT_FALSE(opened);
            EXPECT_NE(host.Log().find("Library::init " + companion + " Err = 13! refused: '" + companion + "' "),
                      std::string::npos)
                << host.Log();
            EXPECT_NE(host.Log().find(c.reason), std::string::npos) << host.Log();
        } else {
            EXPECT_TRUE(opened);  // the store works without its log
            EXPECT_NE(said.find("merovin: the log component " + companion + " is refused: '" + companion + "' " +
                                c.reason),
                      std::string::npos)
                << said;
            EXPECT_EQ(host.Log(), "");
        }
    }
}

// An empty MEROVIN_STORE_KEY opens nothing, rather than the built-in key.
TEST(StoreKeySetting, AnEmptyKeyOpensNothing) {
    testsupport::ScopedEnv key("MEROVIN_STORE_KEY", "");
    testsupport::LibraryHost host;
    const std::string study = host.dir().file("s.db");
    testsupport::OpenedStudy open(host, study);
    ASSERT_TRUE(open.study);
    EXPECT_FALSE(open.opened);
    EXPECT_FALSE(testsupport::FileExists(study));
    EXPECT_NE(host.Log().find("CMerovinCfg OpenStore Err = MEROVIN_STORE_KEY is set but empty"), std::string::npos)
        << host.Log();
}

}  // namespace
