// Runs the store's replace statements without the statement journal that
// SQLite opens for every REPLACE inside a transaction on a table with a
// uniqueness rule (an encrypted copy of every page the statement touches).
//
// The row goes in as an INSERT first. A single-row INSERT on a table without
// triggers checks every constraint before it writes anything, so SQLite needs
// no statement journal for it and a failed one leaves nothing behind. Only
// when it fails on a constraint does the REPLACE itself run, and its result is
// the answer. Either way the outcome is SQLite's REPLACE: when nothing
// conflicts both statements store the same row under the same id (max(rowid)
// + 1), and otherwise the REPLACE runs on an unchanged database.
#ifndef MEROVIN_ROWKEEPER_INSERT_FIRST_H
#define MEROVIN_ROWKEEPER_INSERT_FIRST_H

#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

#include <sqlite3.h>

namespace rowkeeper {

// Steps statement with values bound as texts, then resets it and clears the
// bindings. Returns SQLite's result code; on failure *reason gets its message.
int StepBound(sqlite3* db, sqlite3_stmt* statement, const std::vector<std::string>& values,
              std::string* reason);

class InsertFirst {
public:
    InsertFirst() = default;
    ~InsertFirst() { detach(); }
    InsertFirst(const InsertFirst&) = delete;
    InsertFirst& operator=(const InsertFirst&) = delete;

    // Puts the authorizer in place on a connection just opened, before it
    // holds a statement (setting it expires every statement of the connection).
    void attach(sqlite3* db) noexcept;
    // Runs replace, the prepared statement of replaceShape ("replace into T(...)
    // values (?,...)"), with values, the insert way where that is sure to give
    // the same result. The caller serialises calls and keeps db open.
    int run(sqlite3* db, const std::string& replaceShape, sqlite3_stmt* replace,
            const std::vector<std::string>& values, std::string* reason);
    // Finalizes every statement; call before the connection closes or its
    // other cached statements are dropped.
    void drop() noexcept;
    void detach() noexcept { drop(); attached_ = nullptr; }  // before the connection closes

private:
    // Refuses to compile the insert when a trigger takes part in it: trigger
    // bodies take the outer statement's conflict rule, so INSERT and REPLACE
    // could differ in them.
    static int Authorize(void* self, int action, const char*, const char*, const char*,
                         const char* trigger);
    int stepInsert(sqlite3* db, sqlite3_stmt* insert, const std::vector<std::string>& values,
                   std::string* reason);

    // The insert of a replace shape, or null where the replace must always
    // run itself. A row that conflicts pays for the insert and the replace:
    // after conflicts, the next rows of the shape go straight to the replace,
    // twice as many after each further conflict (up to 255), so that rows that
    // are all stored already cost what their replace costs.
    struct Entry {
        sqlite3_stmt* insert = nullptr;
        unsigned conflicts = 0;  // in a row, up to kMostConflicts
        unsigned skip = 0;       // rows still to go straight to the replace
    };
    static constexpr unsigned kMostConflicts = 8;

    Entry& entryFor(sqlite3* db, const std::string& replaceShape);

    sqlite3* attached_ = nullptr;          // the connection whose authorizer is ours
    std::atomic<bool> compiling_{false};   // our insert is being compiled, under the connection's lock
    std::unordered_map<std::string, Entry> inserts_;  // by replace shape
};

}  // namespace rowkeeper

#endif
