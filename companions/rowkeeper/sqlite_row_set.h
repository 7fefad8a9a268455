// A result set over one prepared statement.
#ifndef MEROVIN_ROWKEEPER_SQLITE_ROW_SET_H
#define MEROVIN_ROWKEEPER_SQLITE_ROW_SET_H

#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>

#include "rowkeeper/row_keeper.h"

namespace rowkeeper {

class SqliteRowSet final : public IRowSet {
public:
    // Takes the statement and steps it once, so that a statement that cannot
    // run at all (locked, unreadable) is refused here: null then, with
    // *error set and the statement finalized.
    static SqliteRowSet* Start(sqlite3_stmt* statement, std::string* error);

    bool next() noexcept override;
    void getInt(int column, int* value) noexcept override;
    void getInt64(int column, int64_t* value) noexcept override;
    bool failed() noexcept override { return failed_; }
    bool getText(int column, wchar_t* buffer, int* length) noexcept override;
    bool isNull(int column) noexcept override;
    void release() noexcept override { delete this; }
    bool getUtf8(int column, const char** text, int* length) noexcept override;
    bool readRow(int count, const unsigned char* how, RowColumnValue* values) noexcept override;
    int nextRow(int count, const unsigned char* how, RowColumnValue* values) noexcept override;

private:
    explicit SqliteRowSet(sqlite3_stmt* statement);
    ~SqliteRowSet();
    SqliteRowSet(const SqliteRowSet&) = delete;
    SqliteRowSet& operator=(const SqliteRowSet&) = delete;

    bool readable(int column) const { return onRow_ && column >= 0 && column < columns_; }
    const std::wstring& columnText(int column);
    static bool Utf8Of(sqlite3_value* held, const char** text, int* length) noexcept;
    bool readHeld(int count, const unsigned char* how, RowColumnValue* values) noexcept;
    bool enterRow() noexcept;
    void end(int rc) noexcept;
    void finish() noexcept;

    // A column's text converted to wide once per row: callers ask twice
    // (to learn the length, then to copy).
    struct CachedText {
        uint64_t row = 0;  // rows count from 1, so 0 means "not converted yet"
        std::wstring text;
    };

    sqlite3_stmt* statement_;  // null once the rows have run out or failed
    int columns_;
    bool firstRowPending_ = false;  // Start stepped onto row 1; next() has not handed it out
    bool onRow_ = false;
    bool failed_ = false;
    uint64_t row_ = 0;
    std::vector<CachedText> texts_;
    std::string utf8_;  // reused buffer for the converter's input
};

}  // namespace rowkeeper

#endif
