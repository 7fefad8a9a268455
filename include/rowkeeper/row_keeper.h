// The database executor handed out by librowkeeper ("CreateRowKeeper") and its
// result set. Slot order is fixed; slots the store does not use keep their places,
// and new slots go at the end. Every wide text is zero-terminated and lives only
// for the call.
#ifndef MEROVIN_COMPONENTS_ROW_KEEPER_H
#define MEROVIN_COMPONENTS_ROW_KEEPER_H

#include <cstdint>

// How IRowSet::readRow reads a column: not at all, or as getInt, getInt64 or
// getUtf8 reads it.
enum RowColumnRead : unsigned char { kColumnSkip, kColumnInt, kColumnInt64, kColumnUtf8 };

// What IRowSet::nextRow found: no next row (the end, or an error failed()
// tells), a row read whole, or a row stepped onto that readRow refused.
enum RowStep : int { kRowNone, kRowRead, kRowUnread };

// One column as readRow read it: number for an integer, text and length as
// getUtf8 hands them out; zeros and null for a column skipped.
struct RowColumnValue {
    const char* text;
    int64_t number;
    int length;
};

class IRowSet {
public:
    virtual bool next() = 0;                                        // slot 0: first call moves to row 1
    virtual void getInt(int column, int* value) = 0;                // slot 1
    virtual void getInt64(int column, int64_t* value) = 0;          // slot 2
    // slot 3: true when next() stopped on an error (a damaged or unreadable
    // table) rather than at the end of the rows.
    virtual bool failed() = 0;
    // slot 4: *length is the capacity in wide characters on entry and the
    // text's full length (no terminator) on return; at most capacity - 1
    // characters and a zero are written.
    virtual bool getText(int column, wchar_t* buffer, int* length) = 0;
    virtual bool isNull(int column) = 0;                            // slot 5
    virtual void release() = 0;                                     // slot 6
    // slot 7: the column's text as the database keeps it, UTF-8 and not
    // terminated: *length bytes at *text (none for a null column), valid until
    // the next call of next() or release(). False when the column cannot be
    // read, or when the row set does not hand out UTF-8: getText reads it then.
    virtual bool getUtf8(int column, const char** text, int* length) {
        (void)column;
        if (text) *text = nullptr;
        if (length) *length = 0;
        return false;
    }
    // slot 8: the current row's columns 0 to count - 1 read in one call, each
    // as how[column] asks, into values[column]. False as soon as a column
    // cannot be read so (getUtf8 refuses it): the caller then reads the row
    // column by column. The row set may hold its connection for the whole row.
    virtual bool readRow(int count, const unsigned char* how, RowColumnValue* values) {
        for (int column = 0; column < count; ++column) {
            RowColumnValue& value = values[column];
            value = RowColumnValue{nullptr, 0, 0};
            if (how[column] == kColumnInt) {
                int number = 0;
                getInt(column, &number);
                value.number = number;
            } else if (how[column] == kColumnInt64) {
                getInt64(column, &value.number);
            } else if (how[column] == kColumnUtf8 && !getUtf8(column, &value.text, &value.length)) {
                return false;
            }
        }
        return true;
    }
    // slot 9: next(), then readRow(count, how, values) on the row it moved
    // to, in one call; the row set may hold its connection across both.
    virtual int nextRow(int count, const unsigned char* how, RowColumnValue* values) {
        if (!next()) return kRowNone;
        return readRow(count, how, values) ? kRowRead : kRowUnread;
    }

protected:
    ~IRowSet() = default;
};

class IRowKeeper {
public:
    virtual bool open(const wchar_t* path) = 0;                     // slot 0
    virtual bool rekey(const wchar_t* key) = 0;                     // slot 1
    virtual bool key(const wchar_t* key) = 0;                       // slot 2
    virtual bool exec(const wchar_t* statement) = 0;                // slot 3
    virtual bool execScalarInt(const wchar_t* statement, int* value) = 0;  // slot 4
    virtual bool execScalarInt64(const wchar_t* statement, int64_t* value) = 0;  // slot 5
    virtual const wchar_t* lastError() = 0;                         // slot 6: last failure's text, or ""
    virtual IRowSet* query(const wchar_t* statement) = 0;           // slot 7: null on failure
    virtual void close() = 0;                                       // slot 8
    virtual void release() = 0;                                     // slot 9
    // slot 10: why the open connection can only be read (a write-protected
    // file, another process holding it), or "" when it can be written.
    virtual const wchar_t* readOnlyReason() = 0;

protected:
    ~IRowKeeper() = default;
};

extern "C" typedef IRowKeeper* (*CreateRowKeeperFn)();
#define ROWKEEPER_EXPORT_NAME "CreateRowKeeper"

#endif
