#include "sqlite_row_set.h"

#include <algorithm>
#include <climits>
#include <cwchar>
#include <new>

#include "platform/utf8.h"
#include "sqlite_error.h"
#include "statement_guard.h"

namespace rowkeeper {

SqliteRowSet* SqliteRowSet::Start(sqlite3_stmt* statement, std::string* error) {
    int rc = sqlite3_step(statement);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        // The message is read before finalizing, since the connection is reached through the
        // statement. Copying it may throw, and the statement must be finalized then too.
        try {
            *error = ErrorMessage(sqlite3_db_handle(statement));
        } catch (...) {
            sqlite3_finalize(statement);
            throw;
        }
        sqlite3_finalize(statement);
        return nullptr;
    }
    auto* rows = new (std::nothrow) SqliteRowSet(statement);
    if (!rows) {
        sqlite3_finalize(statement);
        *error = "out of memory";
        return nullptr;
    }
    rows->firstRowPending_ = rc == SQLITE_ROW;
    // An empty result is no failure: the caller gets a row set whose first next() returns false
    // while failed() stays false.
    if (rc == SQLITE_DONE) rows->finish();
    return rows;
}

SqliteRowSet::SqliteRowSet(sqlite3_stmt* statement)
    : statement_(statement), columns_(sqlite3_column_count(statement)) {}

SqliteRowSet::~SqliteRowSet() { finish(); }

void SqliteRowSet::finish() noexcept {
    // Finalizing at once gives back the statement's read lock.
    if (statement_) sqlite3_finalize(statement_);
    statement_ = nullptr;
    onRow_ = false;
}

bool SqliteRowSet::next() noexcept {
    if (firstRowPending_) {
        firstRowPending_ = false;
        return enterRow();
    }
    // Never step a finished statement again: SQLite would start it over.
    if (!statement_) return false;
    const int rc = sqlite3_step(statement_);
    if (rc == SQLITE_ROW) return enterRow();
    end(rc);
    return false;
}

bool SqliteRowSet::enterRow() noexcept {
    onRow_ = true;
    ++row_;
    return true;
}

// Finalizes the statement: never with the connection's lock held, as the
// last statement of a connection closed meanwhile closes it, lock and all.
void SqliteRowSet::end(int rc) noexcept {
    failed_ = rc != SQLITE_DONE;
    finish();
}

void SqliteRowSet::getInt(int column, int* value) noexcept {
    // A null column also reads as 0, so a caller that must tell the two apart asks isNull.
    if (value) *value = readable(column) ? sqlite3_column_int(statement_, column) : 0;
}

void SqliteRowSet::getInt64(int column, int64_t* value) noexcept {
    if (value) *value = readable(column) ? sqlite3_column_int64(statement_, column) : 0;
}

bool SqliteRowSet::isNull(int column) noexcept {
    return !readable(column) || sqlite3_column_type(statement_, column) == SQLITE_NULL;
}

// The caller must have checked readable(column), as the index is not checked here. The reference
// holds until the same column is converted for a later row.
const std::wstring& SqliteRowSet::columnText(int column) {
    if (texts_.empty()) texts_.resize(static_cast<size_t>(columns_));
    CachedText& cached = texts_[static_cast<size_t>(column)];
    if (cached.row == row_) return cached.text;
    cached.text.clear();
    if (sqlite3_column_type(statement_, column) != SQLITE_NULL) {
        const auto* bytes = reinterpret_cast<const char*>(sqlite3_column_text(statement_, column));
        // Asked after sqlite3_column_text, so that the size counts the bytes of the UTF-8 form.
        int size = sqlite3_column_bytes(statement_, column);
        if (!bytes && size > 0) throw std::bad_alloc();
        if (size > 0) {
            utf8_.assign(bytes, static_cast<size_t>(size));
            cached.text = platform::Utf8ToWide(utf8_);
        }
    }
    // Marked only once the conversion is done: if it throws, the next call converts again.
    cached.row = row_;
    return cached.text;
}

bool SqliteRowSet::getText(int column, wchar_t* buffer, int* length) noexcept {
    if (!length) return false;
    // *length comes in as the buffer's size, terminator included, and goes out as the full text's
    // length without it. A null buffer only measures.
    const int capacity = buffer ? *length : 0;
    if (capacity > 0) buffer[0] = L'\0';
    *length = 0;
    if (!readable(column)) return false;
    try {
        const std::wstring& text = columnText(column);
        if (capacity > 0) {
            // With "hello" and room for 4, "hel" and the terminator are written and *length
            // becomes 5, which shows the caller that the text was cut.
            size_t copied = std::min(text.size(), static_cast<size_t>(capacity - 1));
            std::wmemcpy(buffer, text.data(), copied);
            buffer[copied] = L'\0';
        }
        *length = static_cast<int>(std::min(text.size(), static_cast<size_t>(INT_MAX)));
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace rowkeeper

namespace rowkeeper {

// The calls below hold the connection's lock for the whole call; SQLite's
// calls made under it enter it again. A text is then read from the column's
// own value: one call into the statement where column_text and column_bytes
// would each make one (the value's own calls are safe only while that lock is
// held).
bool SqliteRowSet::getUtf8(int column, const char** text, int* length) noexcept {
    if (!text || !length) return false;
    *text = nullptr;
    *length = 0;
    if (!readable(column)) return false;
    ConnectionLock hold(sqlite3_db_handle(statement_));
    return Utf8Of(sqlite3_column_value(statement_, column), text, length);
}

bool SqliteRowSet::Utf8Of(sqlite3_value* held, const char** text, int* length) noexcept {
    const auto* bytes = reinterpret_cast<const char*>(sqlite3_value_text(held));
    if (!bytes) {
        // A null column, or no memory to make the text: only the type tells.
        *text = "";
        return sqlite3_value_type(held) == SQLITE_NULL;
    }
    *text = bytes;
    *length = sqlite3_value_bytes(held);
    return true;
}

bool SqliteRowSet::readRow(int count, const unsigned char* how, RowColumnValue* values) noexcept {
    if (!how || !values || count < 0 || !onRow_ || count > columns_) return false;
    ConnectionLock hold(sqlite3_db_handle(statement_));
    return readHeld(count, how, values);
}

// The step, too, enters the held lock again rather than taking it anew; the
// lock is let go before the statement is finalized at the end.
int SqliteRowSet::nextRow(int count, const unsigned char* how, RowColumnValue* values) noexcept {
    if (firstRowPending_ || !statement_) return IRowSet::nextRow(count, how, values);
    const bool wanted = how && values && count >= 0 && count <= columns_;
    int rc = SQLITE_DONE;
    {
        ConnectionLock hold(sqlite3_db_handle(statement_));
        rc = sqlite3_step(statement_);
        if (rc == SQLITE_ROW) return enterRow() && wanted && readHeld(count, how, values) ? kRowRead : kRowUnread;
    }
    end(rc);
    return kRowNone;
}

// The columns of the current row, the connection's lock held.
bool SqliteRowSet::readHeld(int count, const unsigned char* how, RowColumnValue* values) noexcept {
    for (int column = 0; column < count; ++column) {
        RowColumnValue& value = values[column];
        value = RowColumnValue{nullptr, 0, 0};
        switch (how[column]) {
        case kColumnInt: value.number = sqlite3_column_int(statement_, column); break;
        case kColumnInt64: value.number = sqlite3_column_int64(statement_, column); break;
        case kColumnUtf8:
            if (!Utf8Of(sqlite3_column_value(statement_, column), &value.text, &value.length)) return false;
            break;
        default: break;
        }
    }
    return true;
}

}  // namespace rowkeeper
