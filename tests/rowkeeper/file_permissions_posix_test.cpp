// Who may read a study file: one the executor creates is its owner's only
// (mode 0600, its journal too, whatever the umask); a file that exists keeps
// its mode; the encrypted copy that replaces a plain study keeps the plain
// file's mode unless that let others in.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "row_keeper_fixture.h"
#include "support/test_support.h"

namespace rowkeeper_test {
namespace {

using testsupport::TempDir;
using testsupport::Widen;

std::string Octal(unsigned mode) {
    char text[16];
    std::snprintf(text, sizeof text, "0%o", mode);
    return text;
}

// The permission bits, in octal as a person reads them.
std::string ModeOf(const std::string& path) {
    struct stat info;
    return ::stat(path.c_str(), &info) == 0 ? Octal(info.st_mode & 07777) : "missing";
}

// Sets the process's umask for the life of the object.
class Umask {
public:
    explicit Umask(mode_t mask) : old_(::umask(mask)) {}
    ~Umask() { ::umask(old_); }
    Umask(const Umask&) = delete;
    Umask& operator=(const Umask&) = delete;

private:
    mode_t old_;
};

TEST(StudyFilePermissions, ANewStudyAndItsJournalAreTheOwnersOnlyUnderAnyUmask) {
    for (mode_t mask : {mode_t{022}, mode_t{0}, mode_t{0277}}) {
        SCOPED_TRACE("umask " + Octal(mask));
        TempDir dir;
        const std::string path = dir.file("new.db");
        Umask umask(mask);
        Keeper keeper = KeyedKeeper(path);
        ASSERT_TRUE(keeper->exec(L"CREATE TABLE script_table(n INTEGER)")) << keeper->lastError();
        EXPECT_EQ(ModeOf(path), "0600");
        ASSERT_TRUE(keeper->exec(L"begin;")) << keeper->lastError();
        ASSERT_TRUE(keeper->exec(L"INSERT INTO script_table VALUES(1)")) << keeper->lastError();
        EXPECT_EQ(ModeOf(path + "-journal"), "0600");
        EXPECT_TRUE(keeper->exec(L"commit;")) << keeper->lastError();
    }
}

TEST(StudyFilePermissions, AnExistingFileKeepsItsMode) {
    struct Case {
        const char* what;
        int rows;  // -1: an empty file
    };
    for (const Case& c : {Case{"an encrypted study", 3}, Case{"an empty file", -1}}) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string path = dir.file("old.db");
        if (c.rows < 0) testsupport::WriteFile(path, "");
        else MakeDatabase(path, kKeyUtf8, c.rows);
        ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
        Keeper keeper = KeyedKeeper(path);
        ASSERT_TRUE(keeper->exec(L"CREATE TABLE IF NOT EXISTS script_table(n INTEGER); "
                                 "INSERT INTO script_table VALUES(9)"))
            << keeper->lastError();
        EXPECT_EQ(ModeOf(path), "0644");
    }
}

TEST(StudyFilePermissions, AnEncryptedPlainStudyKeepsItsModeUnlessOthersCouldReadIt) {
    struct Case {
        unsigned before, after;
    };
    for (const Case& c : {Case{0644, 0600}, Case{0640, 0600}, Case{0606, 0600}, Case{0600, 0600},
                          Case{0700, 0700}}) {
        SCOPED_TRACE("mode " + Octal(c.before));
        TempDir dir;
        const std::string path = dir.file("plain.db");
        MakeDatabase(path, "", 2);
        ASSERT_EQ(::chmod(path.c_str(), c.before), 0);
        Keeper keeper = NewKeeper();
        ASSERT_TRUE(keeper->open(Widen(path).c_str()));
        ASSERT_TRUE(keeper->rekey(kKey)) << keeper->lastError();
        EXPECT_FALSE(StartsWithPlainHeader(testsupport::ReadFile(path)));
        EXPECT_EQ(ModeOf(path), Octal(c.after));
    }
}

}  // namespace
}  // namespace rowkeeper_test
