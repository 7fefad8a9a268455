// The executor companion (librowkeeper.so, rowkeeper.dll) loaded straight
// from the library's folder through its export CreateRowKeeper, as the library
// loads it. Only for reading a damaged study around its damage: the library's
// own list and page operations stop at the first unreadable page.
#ifndef MEROVIN_TOOL_ROW_KEEPER_READER_H
#define MEROVIN_TOOL_ROW_KEEPER_READER_H

#include "rowkeeper/row_keeper.h"

#include <cstdint>
#include <string>

namespace tool {

// One result set, released with the object.
class RowKeeperRows {
public:
    explicit RowKeeperRows(IRowSet* rows) : rows_(rows) {}
    ~RowKeeperRows() {
        if (rows_) rows_->release();
    }
    RowKeeperRows(const RowKeeperRows&) = delete;
    RowKeeperRows& operator=(const RowKeeperRows&) = delete;

    bool started() const { return rows_ != nullptr; }  // false: the statement failed at once
    bool Next() { return rows_ && rows_->next(); }
    bool Failed() { return !rows_ || rows_->failed(); }  // after Next() answered false
    std::int64_t Int64(int column);
    std::wstring Text(int column);

private:
    IRowSet* rows_;
};

class RowKeeperReader {
public:
    // libraryPath: the store library's file; the executor lies beside it.
    explicit RowKeeperReader(const std::string& libraryPath);
    ~RowKeeperReader();
    RowKeeperReader(const RowKeeperReader&) = delete;
    RowKeeperReader& operator=(const RowKeeperReader&) = delete;

    // Opens path and keys it with the store key (MEROVIN_STORE_KEY, or the
    // library's default). False, with the executor's reason, when the
    // database does not read under the key.
    bool Open(const std::string& path, std::string* reason);
    bool Exec(const std::wstring& statement, std::string* reason);
    // After a statement failed on a damaged page: SQLCipher 4 fails every
    // later read of a connection once a page failed its authentication, so
    // the study is opened again where that is so. Throws ToolError when it
    // cannot be.
    void AfterFailure();
    RowKeeperRows Query(const std::wstring& statement) { return RowKeeperRows(keeper_->query(statement.c_str())); }
    std::string LastError();

private:
    void* handle_ = nullptr;
    IRowKeeper* keeper_ = nullptr;
    std::string path_;
    enum class AfterFailures { kUnknown, kKeepReading, kReopen } afterFailures_ = AfterFailures::kUnknown;
};

}  // namespace tool

#endif
