/*
 * Opens a keyed SQLite connection for tests and runs statements on it. The constructor returns
 * early on a failure and leaves opened_ false, so callers check that first. Text queries share one
 * helper, which returns an error as a line of its result.
 */
#include "support/cipher_db.h"

#include <cstring>

namespace testsupport {

CipherDb::CipherDb(const std::string& path, const char* key, Open open) {
    const int flags = SQLITE_OPEN_READWRITE | (open == Open::kCreate ? SQLITE_OPEN_CREATE : 0);
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) return;
    if (key && *key) {
        if (sqlite3_key(db_, key, static_cast<int>(std::strlen(key))) != SQLITE_OK) return;
        if (!run("PRAGMA cipher_compatibility = 3")) return;
    }
    opened_ = true;
}

// A failed open can still leave a handle that needs closing; a null one is ignored.
CipherDb::~CipherDb() { sqlite3_close_v2(db_); }

bool CipherDb::run(const std::string& sql, std::string* error) {
    char* message = nullptr;
    const bool ok = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (error) *error = message ? message : "";
    sqlite3_free(message);
    return ok;
}

int CipherDb::scalar(const std::string& sql) {
    sqlite3_stmt* statement = nullptr;
    // A stored -1 looks the same as no row, and a NULL reads as 0.
    int value = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = sqlite3_column_int(statement, 0);
    sqlite3_finalize(statement);
    return value;
}

namespace {
// Each row's first columns (all when columns is 0) joined by '|'.
std::vector<std::string> Select(sqlite3* db, const std::string& sql, int columns, const char* null) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK)
        return {std::string("<error: ") + sqlite3_errmsg(db) + ">"};
    const int count = columns ? columns : sqlite3_column_count(statement);
    std::vector<std::string> lines;
    int rc;
    while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
        std::string line;
        for (int c = 0; c < count; ++c) {
            const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, c));
            // With null given as "-", the values 1, NULL, a become "1|-|a".
            line += (c ? "|" : "") + std::string(text ? text : null);
        }
        lines.push_back(line);
    }
    // Rows read before an error are dropped, so a partial result cannot pass for a whole one.
    if (rc != SQLITE_DONE) lines = {std::string("<error: ") + sqlite3_errmsg(db) + ">"};
    sqlite3_finalize(statement);
    return lines;
}
}  // namespace

std::vector<std::string> CipherDb::column(const std::string& sql) { return Select(db_, sql, 1, ""); }

std::vector<std::string> CipherDb::rows(const std::string& sql, const char* null) { return Select(db_, sql, 0, null); }

std::string IntegrityCheck(const std::string& path, const char* key) {
    CipherDb db(path, key);
    std::string findings;
    for (const auto& line : db.column("PRAGMA integrity_check")) findings += (findings.empty() ? "" : "\n") + line;
    return findings;
}

}  // namespace testsupport
