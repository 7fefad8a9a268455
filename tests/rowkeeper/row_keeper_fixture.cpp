/*
 * Loads the built executor library and hands tests connections to it, and makes databases through
 * a separate SQLCipher connection, so a test can start from a file the executor did not write.
 * KeyedKeeper builds on NewKeeper, which gets its object from a factory looked up once per
 * process. Problems are recorded as test failures but control returns to the caller, who may then
 * hold a null or unkeyed keeper.
 */
#include "row_keeper_fixture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support/test_support.h"

namespace rowkeeper_test {

// The same key twice: wide for the executor, bytes for SQLCipher. Change both together, or
// fixtures made with one will not open under the other.
const wchar_t* const kKey = L"pudo7364";
const char* const kKeyUtf8 = "pudo7364";
const char kPlainHeader[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                               'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};

namespace {
CreateRowKeeperFn Factory() {
    // Loaded once and kept for the process, as a host keeps it while in use.
    static CreateRowKeeperFn factory = [] {
        std::string path = std::string(testsupport::kLibDir) + "/" + testsupport::LibraryFile("rowkeeper");
        platform::ModuleHandle library = platform::LoadModule(testsupport::Widen(path));
        return reinterpret_cast<CreateRowKeeperFn>(platform::FindExport(library, ROWKEEPER_EXPORT_NAME));
    }();
    return factory;
}
}  // namespace

Keeper NewKeeper() {
    CreateRowKeeperFn factory = Factory();
    EXPECT_NE(factory, nullptr) << "cannot load the executor library: error " << platform::LastError();
    IRowKeeper* keeper = factory ? factory() : nullptr;
    EXPECT_NE(keeper, nullptr);
    return Keeper(keeper);
}

Keeper KeyedKeeper(const std::string& path) {
    Keeper keeper = NewKeeper();
    if (keeper) {
        EXPECT_TRUE(keeper->open(testsupport::Widen(path).c_str())) << keeper->lastError();
        EXPECT_TRUE(keeper->key(kKey)) << keeper->lastError();
    }
    return keeper;
}

void MakeDatabase(const std::string& path, const std::string& key, int rows,
                  const char* journalMode, const std::string& extraSql) {
    testsupport::CipherDb db(path, key.c_str(), testsupport::CipherDb::Open::kCreate);
    ASSERT_TRUE(db.opened()) << path;
    // The journal mode is set before BEGIN because SQLite cannot switch to or from WAL inside a
    // transaction. A single transaction also spares a commit for each row.
    std::string sql = std::string("PRAGMA journal_mode=") + journalMode +
                      "; CREATE TABLE script_table(n INTEGER); BEGIN;";
    for (int i = 1; i <= rows; ++i) sql += " INSERT INTO script_table VALUES(" + std::to_string(i) + ");";
    sql += " COMMIT; " + extraSql;
    std::string error;
    EXPECT_TRUE(db.run(sql, &error)) << error;
}

bool StartsWithPlainHeader(const std::string& bytes) {
    // The length is given explicitly because the header ends in a zero byte, which a C string
    // comparison would leave out.
    return bytes.size() >= sizeof kPlainHeader &&
           bytes.compare(0, sizeof kPlainHeader, kPlainHeader, sizeof kPlainHeader) == 0;
}

std::vector<std::string> FileNames(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no specified order, and callers compare the result with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace rowkeeper_test
