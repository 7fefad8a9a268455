// Store files a host may be handed: not ours, damaged, or write-protected.
// None may crash the library, none is written unless the host writes, and a
// table that cannot be read answers STUDY_ERR_DB, never an empty list.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <random>

#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

namespace fs = std::filesystem;
using hardening::AllProbes;
using hardening::ApiFor;
using hardening::Probe;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;
using testsupport::ReadFile;

// Every file in dir with its bytes, so that a test can show nothing changed.
std::map<std::string, std::string> Snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename().string()] = entry.is_regular_file() ? ReadFile(entry.path().string()) : "<dir>";
    return files;
}

// The answers of every operation of a table.
struct Answers {
    int list, count, page, addList, add, clear, del;
};

// id: a row's id, so that the delete has something to delete.
Answers Writes(IMerovinCfg* study, const Probe& probe, int id = 1) {
    const testsupport::TableApi& api = ApiFor(probe);
    const std::string item = std::string("{\"") + probe.root + "\":" + probe.sentinel + "}";
    const std::string list = std::string("{\"") + probe.root + "\":[" + probe.sentinel + "]}";
    Answers a{};
    a.addList = (study->*api.addList)(list.c_str(), 0);
    a.add = (study->*api.add)(item.c_str(), 0);
    a.clear = (study->*api.clear)();
    a.del = (study->*api.remove)(id);
    return a;
}

Answers Reads(IMerovinCfg* study, const Probe& probe, std::string* listed = nullptr) {
    const testsupport::TableApi& api = ApiFor(probe);
    Answers a{};
    const std::string text = testsupport::ListText(study, api, &a.list);
    if (listed) *listed = text;
    int count = 0;
    a.count = (study->*api.count)(&count);
    char* json = nullptr;
    int length = 0;
    a.page = (study->*api.page)(&json, &length, 1, 10);
    if (a.page == STUDY_OK) study->FreeBuffer(json);
    return a;
}

TEST(HostileStoreFile, FilesItCannotOpenAreRefusedAndLeftAsTheyWere) {
    testsupport::TempDir files;
    const std::string otherKey = files.file("other-key.db"), junk = files.file("junk.db");
    {
        testsupport::ScopedEnv key("MEROVIN_STORE_KEY", "not the key of the store");
        LibraryHost host;
        OpenedStudy s(host, otherKey);
        ASSERT_TRUE(s.opened);
        ASSERT_EQ(s.study->AddScript(R"({"study_script":{"fullpath":"C:\\run.bat"}})", 0), STUDY_OK);
    }
    testsupport::WriteFile(junk, std::string(4096, '\x5A') + "not a database at all");
    fs::create_directory(files.file("a directory"));
    const std::string missing = files.file("no such directory/study.db");

    LibraryHost host;
    for (const std::string& path : {otherKey, junk, files.file("a directory"), missing}) {
        SCOPED_TRACE(path);
        const auto before = Snapshot(files.path());
        {
            OpenedStudy s(host, path);
            EXPECT_FALSE(s.opened);
            ASSERT_NE(s.study, nullptr);
            for (const Probe& probe : AllProbes()) {
                SCOPED_TRACE(probe.key);
                const Answers r = Reads(s.study, probe), w = Writes(s.study, probe);
                for (int answer : {r.list, r.count, r.page, w.addList, w.add, w.clear, w.del})
                    EXPECT_EQ(answer, STUDY_ERR_DB);
            }
        }
        EXPECT_EQ(Snapshot(files.path()), before);  // no byte changed, no journal left, nothing made
    }
}

// A store with rows in every table, its bytes and every table's list text.
class DamagedStore : public ::testing::Test {
protected:
    void SetUp() override {
        OpenedStudy s(host, original);
        ASSERT_TRUE(s.opened);
        s.study->BeginTransaction();
        for (const Probe& probe : AllProbes()) {
            std::string items;
            for (int i = 0; i < 150; ++i)
                items += std::string(i ? "," : "") + "{\"" + probe.text + "\":\"" + probe.key + " " +
                         std::to_string(i) + " " + std::string(120, 'x') + "\"}";
            ASSERT_EQ((s.study->*ApiFor(probe).addList)(("{\"" + std::string(probe.root) + "\":[" + items + "]}").c_str(), 0),
                      STUDY_OK);
        }
        ASSERT_EQ(s.study->CommitTransaction(), 1);
        for (const Probe& probe : AllProbes()) lists[probe.key] = testsupport::ListText(s.study, ApiFor(probe));
        s.study->Release();
        s.study = nullptr;
        bytes = ReadFile(original);
    }

    LibraryHost host;
    testsupport::TempDir files;
    const std::string original = files.file("original.db");
    std::string bytes;
    std::map<std::string, std::string> lists;
};

TEST_F(DamagedStore, ReadsGiveTheRowsOrAnErrorAndWriteNothing) {
    ASSERT_GT(bytes.size(), 64u * 1024);
    const size_t page = 1024, pages = bytes.size() / page;
    std::mt19937 random(7);
    auto noise = [&](std::string& b, size_t from, size_t n) {
        for (size_t i = from; i < from + n && i < b.size(); ++i) b[i] = static_cast<char>(random());
    };
    const std::vector<std::pair<const char*, std::function<std::string(std::string)>>> damages = {
        {"cut to half", [&](std::string b) { return b.substr(0, (pages / 2) * page); }},
        {"cut inside a page", [&](std::string b) { return b.substr(0, b.size() / 2 + 100); }},
        {"cut to three pages", [&](std::string b) { return b.substr(0, 3 * page); }},
        {"noise over every 7th page of the second half", [&](std::string b) {
             for (size_t p = pages / 2; p < pages; p += 7) noise(b, p * page, page);
             return b;
         }},
        {"one flipped byte in each of the last 20 pages", [&](std::string b) {
             for (size_t p = pages - 20; p < pages; ++p) b[p * page + 500] ^= 0x01;
             return b;
         }},
        {"last page zeroed", [&](std::string b) {
             b.replace(b.size() - page, page, page, '\0');
             return b;
         }},
        {"first page noise", [&](std::string b) {
             noise(b, 0, page);
             return b;
         }},
    };
    for (const auto& [what, damage] : damages) {
        SCOPED_TRACE(what);
        testsupport::TempDir dir;
        const std::string db = dir.file("damaged.db");
        const std::string damaged = damage(bytes);
        testsupport::WriteFile(db, damaged);

        int unreadable = 0;
        {
            OpenedStudy s(host, db);  // whatever it answers, the reads below must be honest
            for (const Probe& probe : AllProbes()) {
                SCOPED_TRACE(probe.key);
                std::string listed;
                const Answers a = Reads(s.study, probe, &listed);
                for (int answer : {a.list, a.count, a.page}) EXPECT_TRUE(answer == STUDY_OK || answer == STUDY_ERR_DB) << answer;
                if (a.list == STUDY_OK) {
                    EXPECT_EQ(listed, lists[probe.key]) << "a damaged table listed other rows";
                }
                unreadable += a.list == STUDY_ERR_DB;
            }
            if (std::string(what) == "first page noise") {
                EXPECT_FALSE(s.opened);
            }
        }
        EXPECT_GT(unreadable, 0) << "the damage went unnoticed";
        std::cout << "damaged store, " << what << ": " << unreadable << " of 13 tables answered STUDY_ERR_DB\n";
        EXPECT_TRUE(Snapshot(dir.path()) == (std::map<std::string, std::string>{{"damaged.db", damaged}}))
            << "reading a damaged store changed its directory";

        // The host writes: answers are results, never a crash.
        OpenedStudy s(host, db);
        for (const Probe& probe : AllProbes()) {
            const Answers w = Writes(s.study, probe);
            for (int answer : {w.addList, w.add, w.clear, w.del}) EXPECT_TRUE(answer == STUDY_OK || answer == STUDY_ERR_DB);
        }
    }
}

#ifndef _WIN32
// Runs checks as a user without the right to write the store when the tests
// run as root (root ignores file modes): in a child that drops to "nobody",
// which must be able to load the host's libraries.
void WithoutWriteRights(const LibraryHost& host, const std::function<void()>& checks) {
    if (geteuid() != 0) return checks();
    chmod(host.dir().path().c_str(), 0755);
    fflush(stdout);
    const pid_t child = fork();
    if (child == 0) {
        const gid_t nobodyGroup = 65534;
        const uid_t nobody = 65534;
        if (setgroups(0, nullptr) != 0 || setgid(nobodyGroup) != 0 || setuid(nobody) != 0) _exit(3);
        checks();
        fflush(stdout);
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "the unprivileged child died with status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the unprivileged child's checks failed (its report is above)";
}

// A store that cannot be written opens for reading: OpenStore answers true
// when every table is there, the rows read back, and every write answers
// STUDY_ERR_DB and changes nothing.
TEST_F(DamagedStore, AWriteProtectedStoreReadsAndRefusesEveryWrite) {
    struct Protection {
        const char* what;
        mode_t file, directory;
    };
    for (const Protection& p : {Protection{"file without write permission", 0444, 0777},
                                Protection{"directory without write permission", 0666, 0555}}) {
        SCOPED_TRACE(p.what);
        testsupport::TempDir dir;
        const std::string db = dir.file("protected.db");
        testsupport::WriteFile(db, bytes);
        chmod(db.c_str(), p.file);
        chmod(dir.path().c_str(), p.directory);
        WithoutWriteRights(host, [&] {
            OpenedStudy s(host, db);
            ASSERT_NE(s.study, nullptr);
            EXPECT_TRUE(s.opened);
            for (const Probe& probe : AllProbes()) {
                SCOPED_TRACE(probe.key);
                std::string listed;
                const Answers r = Reads(s.study, probe, &listed);
                EXPECT_EQ(r.list, STUDY_OK);
                EXPECT_EQ(listed, lists[probe.key]);
                const Answers w = Writes(s.study, probe, hardening::ParseJson(listed)[probe.root][0]["id"].asInt());
                for (int answer : {w.addList, w.add, w.clear, w.del}) EXPECT_EQ(answer, STUDY_ERR_DB);
            }
            EXPECT_EQ(s.study->BeginTransaction(), 1);
            EXPECT_EQ(s.study->AddDriver(R"({"study_driver":{"fullpath":"in a transaction"}})", 0), STUDY_ERR_DB);
            EXPECT_EQ(s.study->CommitTransaction(), 1);  // nothing was stored, so nothing is lost
        });
        chmod(dir.path().c_str(), 0700);
        EXPECT_TRUE(Snapshot(dir.path()) == (std::map<std::string, std::string>{{"protected.db", bytes}}))
            << "a write-protected store was changed";
    }
}
#else
// Write protection here is POSIX file modes, proved by a child that drops
// root's rights; Windows has neither the modes nor the way to drop rights.
TEST_F(DamagedStore, AWriteProtectedStoreReadsAndRefusesEveryWrite) {
    GTEST_SKIP() << "POSIX file modes and a setuid child; not on Windows";
}
#endif

}  // namespace
