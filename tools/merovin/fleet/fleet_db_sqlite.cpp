// The fleet store in a plain SQLite file (Debian's libsqlite3, not the
// encrypted store library's engine): the embedded default for one machine.
#include "fleet_db.h"

#include "base/errors.h"

#include <sqlite3.h>

#include <cerrno>
#include <filesystem>
#include <cstdlib>

namespace fleet {
namespace {

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, const std::string& storeName) : db_(db), name_(storeName) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            Fail(sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(const Params& params, const std::string& sql) {
        sqlite3_reset(stmt_);
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& param = params[i];
            int index = static_cast<int>(i) + 1;
            int rc = SQLITE_OK;
            switch (param.kind) {
                case Param::Kind::kInt: rc = sqlite3_bind_int64(stmt_, index, std::strtoll(param.data.c_str(), nullptr, 10)); break;
                case Param::Kind::kReal: rc = sqlite3_bind_double(stmt_, index, std::strtod(param.data.c_str(), nullptr)); break;
                case Param::Kind::kText:
                    rc = sqlite3_bind_text(stmt_, index, param.data.data(), static_cast<int>(param.data.size()),
                                           SQLITE_STATIC);
                    break;
                case Param::Kind::kBytes:
                    rc = sqlite3_bind_blob(stmt_, index, param.data.data(), static_cast<int>(param.data.size()),
                                           SQLITE_STATIC);
                    break;
            }
            if (rc != SQLITE_OK) Fail(sql);
        }
    }

    // False when done.
    bool Step(const std::string& sql) {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail(sql);
        return false;
    }

    Row Current() const {
        int columns = sqlite3_column_count(stmt_);
        Row row(columns);
        for (int c = 0; c < columns; ++c) {
            const void* data = sqlite3_column_type(stmt_, c) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, c)
                                                                           : sqlite3_column_text(stmt_, c);
            if (data) row[c].assign(static_cast<const char*>(data), sqlite3_column_bytes(stmt_, c));
        }
        return row;
    }

    [[noreturn]] void Fail(const std::string& sql) const {
        std::string first = sql.substr(0, sql.find(' ', sql.find(' ') + 1));
        throw tool::ToolError("the fleet store " + name_ + " refused " + first + "...: " + sqlite3_errmsg(db_),
                              "nothing of this operation was kept");
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    const std::string& name_;
};

// SQLite would open a device or a FIFO as a database, and make its journal
// beside it (/dev/null-journal).
void RequireFileOrNew(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    if (status.type() == std::filesystem::file_type::not_found || std::filesystem::is_regular_file(status)) return;
    if (error)
        throw tool::ToolError("cannot use " + path + " as a fleet store: " + error.message(),
                              "check the path given with --fleet and the rights of its directories");
    throw tool::ToolError("cannot use " + path + " as a fleet store: it is " +
                              (std::filesystem::is_directory(status) ? "a directory" : "not a regular file") +
                              "; nothing was made",
                          "give the path of an SQLite file, or a new path for `merovin fleet push` to make one");
}

class SqliteDb : public FleetDb {
public:
    SqliteDb(const std::string& path, Access access) : name_(path) {
        RequireFileOrNew(path);
        // A reading verb never creates the file, but opens it for writing where
        // it may: only such a connection rolls back the journal that a push
        // killed half-way left beside it (a read-only one then answers "attempt
        // to write a readonly database" until the next push). It writes nothing
        // else, and a write-protected file is still opened, read-only.
        int flags = access == Access::kRead ? SQLITE_OPEN_READWRITE : SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        int rc = sqlite3_open_v2(path.c_str(), &db_, flags, nullptr);
        if (rc != SQLITE_OK) {
            std::string message = db_ ? sqlite3_errmsg(db_) : "out of memory";
            bool missing = db_ && sqlite3_system_errno(db_) == ENOENT;
            sqlite3_close(db_);
            if (missing && access == Access::kRead)
                throw tool::ToolError("no fleet store at " + path + ": push creates one",
                                      "check the path given with --fleet; `merovin fleet push` makes a new store");
            throw tool::ToolError("cannot open the fleet store " + path + ": " + message,
                                  "check the path and the rights of its directory");
        }
        sqlite3_busy_timeout(db_, 30000);  // another push may hold the file for a while
        try {
            Execute("PRAGMA foreign_keys = ON", {});
            Query("PRAGMA schema_version", {});  // reads the header: not a database file fails here
        } catch (const tool::ToolError& error) {
            sqlite3_close(db_);
            throw tool::ToolError("cannot use " + path + " as a fleet store: " + error.what(),
                                  "give a new path, or the file of an earlier `merovin fleet push`");
        }
    }
    ~SqliteDb() override { sqlite3_close(db_); }

    Dialect dialect() const override { return Dialect::kSqlite; }
    const std::string& name() const override { return name_; }

    void Execute(const std::string& sql, const Params& params) override {
        Statement statement(db_, sql, name_);
        statement.Bind(params, sql);
        while (statement.Step(sql)) {
        }
    }

    Rows Query(const std::string& sql, const Params& params) override {
        Statement statement(db_, sql, name_);
        statement.Bind(params, sql);
        Rows rows;
        while (statement.Step(sql)) rows.push_back(statement.Current());
        return rows;
    }

    void Stage(const std::vector<StagedItem>& items) override {
        Execute(StageTableSql(Dialect::kSqlite), {});
        Execute("DELETE FROM fleet_stage", {});
        static const std::string kInsert =
            "INSERT INTO fleet_stage (tbl, digest, ident, body_digest, body) VALUES ($1, $2, $3, $4, $5)";
        Statement insert(db_, kInsert, name_);
        for (const auto& item : items) {
            Params params{Param::Int(item.table), Param::Bytes(Digest(item.ident)), Param::Bytes(item.ident),
                          Param::Bytes(Digest(item.body)), Param::Bytes(item.body)};
            insert.Bind(params, kInsert);  // bound without a copy: params lives until the step
            insert.Step(kInsert);
        }
    }

private:
    std::string name_;
    sqlite3* db_ = nullptr;
};

}  // namespace

std::unique_ptr<FleetDb> OpenSqlite(const std::string& path, Access access) {
    return std::make_unique<SqliteDb>(path, access);
}

}  // namespace fleet
