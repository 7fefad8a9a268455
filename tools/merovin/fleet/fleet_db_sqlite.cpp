// The fleet store in a plain SQLite file (Debian's libsqlite3, not the
// encrypted store library's engine): the embedded default for one machine.
#include "fleet_db.h"

#include "base/errors.h"

#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <cstdlib>

namespace fleet {
namespace {

// How messages name the store, and the time limit of a reading verb ("" when
// it has none) as the setting gave it.
struct StoreShown {
    std::string name;
    std::string timeLimit;
};

constexpr const char* kTimeLimitSetting = "MEROVIN_FLEET_TIME_LIMIT";

class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, const StoreShown& store) : db_(db), store_(store) {
        if (sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr) != SQLITE_OK)
            Fail(sql);
    }
    ~Statement() { sqlite3_finalize(stmt_); }
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    void Bind(const Params& params, const std::string& sql) {
        // SQLite refuses to bind to a statement that was stepped and not reset, and Stage binds
        // the same one for item after item.
        sqlite3_reset(stmt_);
        for (size_t i = 0; i < params.size(); ++i) {
            const Param& param = params[i];
            // SQLite counts parameters from 1. It takes $1 and $2 as names and numbers them by
            // first appearance in the text, so a statement using $2 before $1 would get its values
            // swapped here, though not on PostgreSQL.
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
                    // data() of an empty string is not null, so empty bytes bind as a blob of
                    // length zero and not as NULL, which the stage's NOT NULL columns would
                    // refuse.
                    rc = sqlite3_bind_blob(stmt_, index, param.data.data(), static_cast<int>(param.data.size()),
                                           SQLITE_STATIC);
                    break;
            }
            if (rc != SQLITE_OK) Fail(sql);
        }
    }

    // False when done.
    bool Step(const std::string& sql) {
        // Errors met while running, such as a broken constraint or a lock held beyond the busy
        // timeout, come out here and not at the prepare.
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc != SQLITE_DONE) Fail(sql);
        return false;
    }

    Row Current() const {
        Row row;
        Fill(&row);
        return row;
    }

    // The current row into row, reusing its strings.
    void Fill(Row* row) const {
        const int columns = sqlite3_column_count(stmt_);
        row->resize(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) {
            const void* data = sqlite3_column_type(stmt_, c) == SQLITE_BLOB ? sqlite3_column_blob(stmt_, c)
                                                                           : sqlite3_column_text(stmt_, c);
            if (data) (*row)[c].assign(static_cast<const char*>(data), static_cast<size_t>(sqlite3_column_bytes(stmt_, c)));
            else (*row)[c].clear();
        }
    }

    [[noreturn]] void Fail(const std::string& sql) const {
        if (sqlite3_errcode(db_) == SQLITE_INTERRUPT && !store_.timeLimit.empty())
            throw tool::ToolError("the fleet store " + store_.name + " did not answer within the time limit of " +
                                      store_.timeLimit + " s (" + kTimeLimitSetting + "); nothing was changed",
                                  "a store this large may need longer: raise " + std::string(kTimeLimitSetting) +
                                      " (seconds); a store that never answers may have been made not to");
        std::string first = sql.substr(0, sql.find(' ', sql.find(' ') + 1));
        throw tool::ToolError("the fleet store " + store_.name + " refused " + first + "...: " + sqlite3_errmsg(db_),
                              "nothing of this operation was kept");
    }

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
    const StoreShown& store_;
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

[[noreturn]] void RefuseFile(const std::string& path, const std::string& why) {
    throw tool::ToolError("cannot use " + path + " as a fleet store: it is " + why + "; nothing was written",
                          "give a path in a folder that only you (or root) can write, or remove what is there");
}

// The store holds every station's whitelist: push makes a new one owner-only,
// never through a link, and never fills a file that another user could have
// put there for it (sshd's StrictModes is the model). A link of this user or
// root to an existing store is followed: an operator may keep one.
void ReadyStoreFile(const std::string& path, Access access) {
    struct stat entry {};
    if (lstat(path.c_str(), &entry) != 0) {
        if (errno != ENOENT || access == Access::kRead) return;  // SQLite's open says why
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0)
            throw tool::ToolError("cannot make the fleet store " + path + ": " + std::strerror(errno),
                                  "check the path and the rights of its directory");
        close(fd);
        return;
    }
    const uid_t self = geteuid();
    if (S_ISLNK(entry.st_mode)) {
        if (entry.st_uid != self && entry.st_uid != 0)
            RefuseFile(path, "a link of another user (uid " + std::to_string(entry.st_uid) + ")");
        if (stat(path.c_str(), &entry) != 0) {
            if (access == Access::kWrite) RefuseFile(path, "a link to a missing file");
            return;
        }
    }
    if (access == Access::kRead || !S_ISREG(entry.st_mode) || entry.st_size != 0) return;
    if (entry.st_uid != self) RefuseFile(path, "an empty file of another user (uid " + std::to_string(entry.st_uid) + ")");
    if (entry.st_mode & (S_IWGRP | S_IWOTH)) RefuseFile(path, "an empty file that others can write");
}

// MEROVIN_FLEET_TIME_LIMIT: the seconds a reading verb may take in the store,
// so that a store built never to answer cannot hang it.
constexpr double kDefaultTimeLimitSeconds = 300;

std::string TimeLimitText() {
    const char* text = std::getenv(kTimeLimitSetting);
    if (!text) return std::to_string(static_cast<int>(kDefaultTimeLimitSeconds));
    char* end = nullptr;
    errno = 0;
    const double seconds = std::strtod(text, &end);
    if (!*text || *end || errno || !std::isfinite(seconds) || seconds <= 0 || seconds > 1e9)
        throw tool::ToolError(std::string(kTimeLimitSetting) + " must be a number of seconds above 0, not '" + text +
                                  "'",
                              "unset it for the default of " + std::to_string(static_cast<int>(kDefaultTimeLimitSeconds)) + " s");
    return text;
}

class SqliteDb : public FleetDb {
public:
    SqliteDb(const std::string& path, Access access) : shown_{path, ""} {
        RequireFileOrNew(path);
        if (access == Access::kRead) shown_.timeLimit = TimeLimitText();
        ReadyStoreFile(path, access);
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
        // Whoever could write the file chose its schema: nothing in it may
        // run a function with side effects, and no statement may change the
        // schema behind SQLite's back.
        sqlite3_db_config(db_, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
        sqlite3_db_config(db_, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
        sqlite3_busy_timeout(db_, 30000);  // another push may hold the file for a while
        if (!shown_.timeLimit.empty()) {
            deadline_ = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::strtod(shown_.timeLimit.c_str(), nullptr)));
            sqlite3_progress_handler(db_, 1000, &SqliteDb::PastDeadline, this);
        }
        try {
            Execute("PRAGMA foreign_keys = ON", {});
            Query("PRAGMA schema_version", {});  // reads the header: not a database file fails here
        } catch (const tool::ToolError& error) {
            sqlite3_close(db_);
            throw tool::ToolError("cannot use " + path + " as a fleet store: " + error.what(),
                                  "give a new path, or the file of an earlier `merovin fleet push`");
        }
        // A view or trigger runs what its author wrote whenever a verb reads or
        // writes the table it stands for; merovin makes neither.
        Rows code = Query("SELECT type, name FROM sqlite_master WHERE type IN ('view', 'trigger') LIMIT 1", {});
        if (!code.empty()) {
            sqlite3_close(db_);
            throw ForeignSchemaError(path, "the " + code[0][0] + " '" + code[0][1] + "'");
        }
    }
    ~SqliteDb() override { sqlite3_close(db_); }

    Dialect dialect() const override { return Dialect::kSqlite; }
    const std::string& name() const override { return shown_.name; }

    void Execute(const std::string& sql, const Params& params) override {
        Statement statement(db_, sql, shown_);
        statement.Bind(params, sql);
        while (statement.Step(sql)) {
        }
    }

    Rows Query(const std::string& sql, const Params& params) override {
        Statement statement(db_, sql, shown_);
        statement.Bind(params, sql);
        Rows rows;
        while (statement.Step(sql)) rows.push_back(statement.Current());
        return rows;
    }

    void ForEachRow(const std::string& sql, const Params& params,
                    const std::function<void(const Row&)>& visit) override {
        Statement statement(db_, sql, shown_);
        statement.Bind(params, sql);
        Row row;
        while (statement.Step(sql)) {
            statement.Fill(&row);
            visit(row);
        }
    }

    void Stage(const std::vector<StagedItem>& items) override {
        Execute(StageTableSql(Dialect::kSqlite), {});
        Execute("DELETE FROM fleet_stage", {});
        static const std::string kInsert =
            "INSERT INTO fleet_stage (tbl, digest, ident, body_digest, body) VALUES ($1, $2, $3, $4, $5)";
        Statement insert(db_, kInsert, shown_);
        for (const auto& item : items) {
            Params params{Param::Int(item.table), Param::Bytes(Digest(item.ident)), Param::Bytes(item.ident),
                          Param::Bytes(Digest(item.body)), Param::Bytes(item.body)};
            insert.Bind(params, kInsert);  // bound without a copy: params lives until the step
            insert.Step(kInsert);
        }
    }

private:
    static int PastDeadline(void* self) {
        return std::chrono::steady_clock::now() > static_cast<SqliteDb*>(self)->deadline_ ? 1 : 0;
    }

    StoreShown shown_;
    sqlite3* db_ = nullptr;
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

std::unique_ptr<FleetDb> OpenSqlite(const std::string& path, Access access) {
    return std::make_unique<SqliteDb>(path, access);
}

}  // namespace fleet
