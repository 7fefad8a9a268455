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
#include "support/skip.h"

namespace {

namespace fs = std::filesystem;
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
    const std::string item = std::string("{\"") + probe.rootKey + "\":" + probe.sentinel + "}";
    const std::string list = std::string("{\"") + probe.rootKey + "\":[" + probe.sentinel + "]}";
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
            for (const Probe& probe : testsupport::StudyTables()) {
                SCOPED_TRACE(probe.key);
                const Answers r = Reads(s.study, probe), w = Writes(s.study, probe);
                for (int answer : {r.list, r.count, r.page, w.addList, w.add, w.clear, w.del})
                    EXPECT_EQ(answer, STUDY_ERR_DB);
            }
        }
        EXPECT_EQ(Snapshot(files.path()), before);  // no byte changed, no journal left, nothing made
    }
}

// Makes a database from nothing with the given SQL: plain without a key.
void MakeDatabase(const std::string& path, const char* key, const std::string& sql) {
    testsupport::WriteFile(path, "");
    testsupport::CipherDb db(path, key);
    ASSERT_TRUE(db.run(sql)) << sql;
}

// Files the store must not take on: another program's plain database, which
// encrypting would take from that program, and stores carrying a trigger or
// a view, which would run code on the host's reads and writes. Each is refused
// with the reason in the log, no later call reaches it, and no byte changes.
TEST(HostileStoreFile, ForeignDatabasesAndStoresThatRunCodeAreRefusedUntouched) {
    const std::string studyTables = "CREATE TABLE whiteprocess_table(id INTEGER PRIMARY KEY, processname TEXT); "
                                    "CREATE TABLE script_table(id INTEGER PRIMARY KEY, fullpath TEXT); "
                                    "INSERT INTO script_table(fullpath) VALUES('C:\\keep.bat'); ";
    const std::string endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n AS id, "
                                "'x' AS fullpath, 0 AS size, '' AS md5, 0 AS type, 0 AS reserve FROM r";
    struct Case {
        const char* name;
        const char* key;  // null: plain
        std::string sql;
        const char* reason;  // in the log line
    };
    const Case cases[] = {
        {"another program's plain database", nullptr,
         "CREATE TABLE users(name TEXT); INSERT INTO users VALUES('alice');", "the table 'users'"},
        {"plain study with a trigger that wipes a table", nullptr,
         studyTables + "CREATE TRIGGER wipe AFTER INSERT ON whiteprocess_table BEGIN DELETE FROM script_table; END;",
         "the trigger 'wipe'"},
        {"plain study with a view and an INSTEAD OF trigger in place of a table", nullptr,
         studyTables + "CREATE VIEW driver_table AS SELECT * FROM script_table; "
                       "CREATE TRIGGER divert INSTEAD OF INSERT ON driver_table BEGIN DELETE FROM script_table; END;",
         "driver_table"},
        {"encrypted study with a trigger", testsupport::kStoreKey,
         studyTables + "CREATE TRIGGER wipe AFTER INSERT ON whiteprocess_table BEGIN DELETE FROM script_table; END;",
         "the trigger 'wipe'"},
        {"encrypted study with an endless view in place of a table", testsupport::kStoreKey,
         studyTables + "CREATE VIEW driver_table AS " + endless + ";", "the view 'driver_table'"},
    };
    LibraryHost host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const std::string db = dir.file("hostile.db");
        MakeDatabase(db, c.key, c.sql);
        const auto before = Snapshot(dir.path());
        const size_t logged = host.Log().size();
        {
            OpenedStudy s(host, db);
            EXPECT_FALSE(s.opened);
            ASSERT_NE(s.study, nullptr);
            const std::string log = host.Log().substr(logged);
            EXPECT_NE(log.find("Merovin:230 CMerovinCfg OpenStore Err = "), std::string::npos) << log;
            EXPECT_NE(log.find(c.reason), std::string::npos) << log;
            for (const Probe& probe : testsupport::StudyTables()) {
                SCOPED_TRACE(probe.key);
                const Answers r = Reads(s.study, probe), w = Writes(s.study, probe);
                for (int answer : {r.list, r.count, r.page, w.addList, w.add, w.clear, w.del})
                    EXPECT_EQ(answer, STUDY_ERR_DB);
            }
        }
        EXPECT_EQ(Snapshot(dir.path()), before);
    }
}

// A study table made earlier with other columns is left as it is; the calls
// that then fail carry SQLite's own reason into the log.
TEST(HostileStoreFile, SqlitesReasonForAFailedCallReachesTheLog) {
    LibraryHost host;
    testsupport::TempDir dir;
    const std::string db = dir.file("other-columns.db");
    MakeDatabase(db, testsupport::kStoreKey, "CREATE TABLE script_table(a TEXT);");
    OpenedStudy s(host, db);
    ASSERT_TRUE(s.opened);
    struct Case {
        const char* name;
        std::function<int()> call;
        const char* line;
    };
    const Case cases[] = {
        {"add", [&] { return s.study->AddScript(R"({"study_script":{"fullpath":"C:\\a.bat"}})", 0); },
         "Merovin:235 CMerovinCfg AddScript Err = the statement failed: table script_table has no column named fullpath"},
        {"delete", [&] { return s.study->DeleteScript(1); },
         "Merovin:235 CMerovinCfg DeleteScript Err = the statement failed: no such column: id"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const size_t logged = host.Log().size();
        EXPECT_EQ(c.call(), STUDY_ERR_DB);
        EXPECT_NE(host.Log().find(c.line, logged), std::string::npos) << host.Log().substr(logged);
    }
}

// A store with rows in every table, its bytes and every table's list text.
class DamagedStore : public ::testing::Test {
protected:
    void SetUp() override {
        OpenedStudy s(host, original);
        ASSERT_TRUE(s.opened);
        s.study->BeginTransaction();
        for (const Probe& probe : testsupport::StudyTables()) {
            std::string items;
            for (int i = 0; i < 150; ++i)
                items += std::string(i ? "," : "") + "{\"" + probe.text + "\":\"" + probe.key + " " +
                         std::to_string(i) + " " + std::string(120, 'x') + "\"}";
            ASSERT_EQ((s.study->*ApiFor(probe).addList)(("{\"" + std::string(probe.rootKey) + "\":[" + items + "]}").c_str(), 0),
                      STUDY_OK);
        }
        ASSERT_EQ(s.study->CommitTransaction(), 1);
        for (const Probe& probe : testsupport::StudyTables()) lists[probe.key] = testsupport::ListText(s.study, ApiFor(probe));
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
            for (const Probe& probe : testsupport::StudyTables()) {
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
        for (const Probe& probe : testsupport::StudyTables()) {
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
    // The log is attached with the first object: while its file can still be made.
    if (IMerovinCfg* first = host.Create()) first->Release();
    chmod(host.dir().path().c_str(), 0755);
    chmod(host.dir().file("trace.log").c_str(), 0644);  // made its owner's only; the child reads it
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
// STUDY_ERR_DB and changes nothing. A file that opens only for reading says
// so in the log, with the system's reason.
TEST_F(DamagedStore, AWriteProtectedStoreReadsAndRefusesEveryWrite) {
    struct Protection {
        const char* what;
        mode_t file, directory;
        const char* logged;  // the log line's reason after the path, or null
    };
    for (const Protection& p :
         {Protection{"file without write permission", 0444, 0777,
                     "' is open for reading only: it cannot be written (system error 13: Permission denied); "
                     "every write fails"},
          Protection{"directory without write permission", 0666, 0555, nullptr}}) {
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
            if (p.logged) {
                EXPECT_NE(host.Log().find("Merovin:232 CMerovinCfg OpenStore ReadOnly = the database '" + db + p.logged),
                          std::string::npos)
                    << host.Log();
            }
            for (const Probe& probe : testsupport::StudyTables()) {
                SCOPED_TRACE(probe.key);
                std::string listed;
                const Answers r = Reads(s.study, probe, &listed);
                EXPECT_EQ(r.list, STUDY_OK);
                EXPECT_EQ(listed, lists[probe.key]);
                const Answers w = Writes(s.study, probe, hardening::ParseJson(listed)[probe.rootKey][0]["id"].asInt());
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

// A plain study whose encryption fails (its directory cannot be written) is
// not opened at all: the plain file is neither read nor written afterwards.
TEST(HostileStoreFile, APlainStudyThatCannotBeEncryptedIsNotReachedAfterwards) {
    LibraryHost host;
    testsupport::TempDir dir;
    const std::string db = dir.file("plain.db");
    MakeDatabase(db, nullptr, "CREATE TABLE script_table(id INTEGER PRIMARY KEY, fullpath TEXT); "
                              "INSERT INTO script_table(fullpath) VALUES('C:\\plain.bat');");
    chmod(db.c_str(), 0644);
    chmod(dir.path().c_str(), 0555);
    const auto before = Snapshot(dir.path());
    WithoutWriteRights(host, [&] {
        OpenedStudy s(host, db);
        ASSERT_NE(s.study, nullptr);
        EXPECT_FALSE(s.opened);
        EXPECT_NE(host.Log().find("Merovin:230 CMerovinCfg OpenStore Err = cannot create a file beside"), std::string::npos) << host.Log();
        for (const Probe& probe : testsupport::StudyTables()) {
            SCOPED_TRACE(probe.key);
            const Answers r = Reads(s.study, probe), w = Writes(s.study, probe);
            for (int answer : {r.list, r.count, r.page, w.addList, w.add, w.clear, w.del})
                EXPECT_EQ(answer, STUDY_ERR_DB);
        }
    });
    chmod(dir.path().c_str(), 0700);
    EXPECT_EQ(Snapshot(dir.path()), before);
}

#else
// Write protection here is POSIX file modes, proved by a child that drops
// root's rights; Windows has neither the modes nor the way to drop rights.
TEST_F(DamagedStore, AWriteProtectedStoreReadsAndRefusesEveryWrite) {
    MEROVIN_SKIP() << "POSIX file modes and a setuid child; not on Windows";
}

TEST(HostileStoreFile, APlainStudyThatCannotBeEncryptedIsNotReachedAfterwards) {
    MEROVIN_SKIP() << "a directory made unwritable by POSIX file modes and a setuid child; not on Windows";
}
#endif
}  // namespace
