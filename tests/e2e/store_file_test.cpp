// The store file on disk: encrypted, keyed by the setting, migrated when plain,
// left alone when it is not ours to open; read back by the stock shell.
#include <gtest/gtest.h>

#include <cstdlib>

#include "e2e/sqlcipher_shell.h"
#include "support/study_tables.h"
#include "support/library_host.h"

namespace {

using testsupport::LibraryHost;
using testsupport::OpenedStudy;

// Checks the store file from outside the library. Each test writes or opens a store through a
// LibraryHost, and most then read the file's raw bytes or query it through e2e::Shell. Settings
// travel through process-wide environment variables, so a test sets them before it creates the
// host. The explicit length of 16 keeps the NUL that ends SQLite's header: 15 characters plus one
// zero byte.
const std::string kPlainHeader("SQLite format 3\0", 16);

class StoreFile : public ::testing::Test {
protected:
    // Runs even when a fatal ASSERT leaves the test body early, so one test's key cannot reach the
    // next.
    void TearDown() override { testsupport::SetEnv("MEROVIN_STORE_KEY", nullptr); }
    testsupport::TempDir files;
};

TEST_F(StoreFile, ANewStoreIsEncryptedAndReopensUnderItsKey) {
    const std::string db = files.file("new.db");
    {
        // Leaving this block destroys the study before the host, so the bytes read below are those
        // of a closed store.
        LibraryHost host;
        OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
        ASSERT_EQ(s.study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"hmi.exe\"}}", 0), STUDY_OK);
    }
    const std::string bytes = testsupport::ReadFile(db);
    // Without this check an empty or short file would pass the header comparison, because substr
    // would return fewer than 16 bytes.
    ASSERT_GE(bytes.size(), 16u);
    EXPECT_NE(bytes.substr(0, 16), kPlainHeader);
    EXPECT_EQ(bytes.find("hmi.exe"), std::string::npos);

    LibraryHost host;
    OpenedStudy s(host, db);
    ASSERT_TRUE(s.opened);
    int count = 0;
    EXPECT_EQ(s.study->GetWhiteProcessCount(&count), STUDY_OK);
    // The counter starts at 0 and this host never added a row, so 1 can only have come from the
    // file.
    EXPECT_EQ(count, 1);
}

TEST_F(StoreFile, FilesItCannotOpenStayByteForByte) {
    const std::string other = files.file("other-key.db");
    {
        testsupport::SetEnv("MEROVIN_STORE_KEY", "another key");
        LibraryHost host;
        OpenedStudy s(host, other);
        ASSERT_TRUE(s.opened);
        s.study->AddScript("{\"study_script\":{\"fullpath\":\"C:\\\\run.bat\"}}", 0);
        // Cleared before the loop creates its hosts, so they try the store without the key it was
        // made with.
        testsupport::SetEnv("MEROVIN_STORE_KEY", nullptr);
    }
    const std::string junk = files.file("junk.db");
    testsupport::WriteFile(junk, std::string(5000, 'x') + "not a database");

    // Covers a real store under a different key and a 5014-byte file that was never a database.
    for (const auto& path : {other, junk}) {
        SCOPED_TRACE(path);
        const std::string before = testsupport::ReadFile(path);
        LibraryHost host;
        OpenedStudy s(host, path);
        EXPECT_FALSE(s.opened);
        EXPECT_EQ(testsupport::ReadFile(path), before);
    }
}

TEST_F(StoreFile, APlainStoreWithRowsIsEncryptedAndKeepsThem) {
    const std::string db = files.file("plain.db");
    e2e::Shell(db, "", std::string("CREATE TABLE IF NOT EXISTS [script_table] (id INTEGER PRIMARY KEY, fullpath TEXT UNIQUE COLLATE NOCASE NOT NULL, size BIGINT, md5 TEXT, type INT, reserve INT);") +
                           "insert into script_table(fullpath,size,md5,type,reserve) values('C:\\boot.ps1',10,'aa',1,2);");
    // Proves the file starts out plain; otherwise the header check after the migration would show
    // nothing.
    ASSERT_EQ(testsupport::ReadFile(db).substr(0, 16), kPlainHeader);
    {
        LibraryHost host;
        OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
        char* json = nullptr;
        int length = 0;
        ASSERT_EQ(s.study->GetScriptList(&json, &length), STUDY_OK);
        // Members come back in alphabetical order, the backslash is escaped, and the length
        // includes the final newline.
        EXPECT_EQ(std::string(json, length),
                  "{\"study_script\":[{\"fullpath\":\"C:\\\\boot.ps1\",\"id\":1,\"md5\":\"aa\",\"reserve\":2,\"size\":10,\"type\":1}]}\n");
        s.study->FreeBuffer(json);
    }
    EXPECT_NE(testsupport::ReadFile(db).substr(0, 16), kPlainHeader);
    EXPECT_EQ(e2e::Shell(db, "pudo7364", "select fullpath, size from script_table;"),
              std::vector<std::string>{"C:\\boot.ps1|10"});
}

TEST_F(StoreFile, TheStockShellSeesTheThirteenTablesAsCreated) {
    const std::string db = files.file("schema.db");
    {
        LibraryHost host;
        OpenedStudy s(host, db);
        ASSERT_TRUE(s.opened);
    }
    std::vector<std::string> expected;
    for (const auto& table : testsupport::StudyTables()) {
        std::string text = table.create;
        // SQLite keeps the text as written, without "IF NOT EXISTS".
        text.replace(0, std::string("CREATE TABLE IF NOT EXISTS").size(), "CREATE TABLE");
        // The shell helper may split its output at line breaks, so this comparison relies on each
        // create text being a single line.
        expected.push_back(text);
    }
    // Rowid order is creation order, so the order of StudyTables() is checked too. The type filter
    // leaves out the indexes SQLite makes for UNIQUE columns.
    EXPECT_EQ(e2e::Shell(db, "pudo7364", "select sql from sqlite_master where type='table' order by rowid;"),
              expected);
}

TEST_F(StoreFile, TheKeyIsNeitherLoggedNorShown) {
    const std::string secret = "s3cret-Key-4711";
    testsupport::SetEnv("MEROVIN_STORE_KEY", secret.c_str());
    const std::string debug = files.file("debug.txt");
    testsupport::SetEnv("MEROVIN_DEBUG_OUTPUT", debug.c_str());
    {
        LibraryHost host;
        OpenedStudy s(host, files.file("k.db"));
        ASSERT_TRUE(s.opened);
        s.study->AddDriverList("{\"study_driver\":[1]}", 0);  // logs a converter error
        s.study->AddDriver("{\"study_driver\":{\"fullpath\":\"x.sys\"}}", 0);
        // A failed open: a file that is no study, which the key is tried on.
        testsupport::WriteFile(files.file("junk"), "junk junk junk junk junk junk");
        OpenedStudy junk(host, files.file("junk"));
        EXPECT_FALSE(junk.opened);
        const std::string log = host.Log();
        // Searching an empty log for the secret would succeed without proving anything, so the log
        // must hold something first.
        EXPECT_FALSE(log.empty());
        EXPECT_EQ(log.find(secret), std::string::npos);
    }
    testsupport::SetEnv("MEROVIN_DEBUG_OUTPUT", nullptr);
    const std::string shown = testsupport::ReadFile(debug);
    // The driver's path must appear, which shows that the debug output really was captured before
    // the key's absence is checked.
    EXPECT_NE(shown.find("x.sys"), std::string::npos);
    EXPECT_EQ(shown.find(secret), std::string::npos);
}

}  // namespace
