// The seven operations every table offers, written once over a table's
// descriptor. Each answers a result code and lets no exception out.
#ifndef MEROVIN_STORE_TABLE_OPS_H
#define MEROVIN_STORE_TABLE_OPS_H

#include <climits>
#include <cstring>
#include <list>
#include <memory>
#include <new>
#include <string>

#include "components/row_keeper.h"
#include "kinds/converters.h"
#include "kinds/table.h"
#include "merovin/merovin.h"
#include "platform/platform.h"
#include "store/row_io.h"
#include "store/store_log.h"
#include "text/sql_format.h"

namespace store {

// Writes a statement and a separate line end to the debugger output, when on.
inline void EchoStatement(const std::wstring& statement) {
    if (!platform::DebugOutputEnabled()) return;
    platform::DebugOutput(statement.c_str());
    platform::DebugOutput(L"\r\n");
}

// Runs body, turning an escaping exception into a result code.
template <class Body>
int Guarded(Body&& body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return STUDY_ERR_NOMEM;
    } catch (...) {
        return STUDY_ERR_DB;
    }
}

struct RowSetRelease {
    void operator()(IRowSet* rows) const { rows->release(); }
};

// Copies text into a new buffer for the host: a zero after the bytes, the
// length without it. A text the int length cannot describe is not handed out.
inline int HandOutText(const std::string& text, char** json, int* length) {
    const size_t n = text.size();
    if (n > static_cast<size_t>(INT_MAX)) return STUDY_ERR_NOMEM;
    *length = static_cast<int>(n);
    char* buffer = new (std::nothrow) char[n + 1];
    if (!buffer) return STUDY_ERR_NOMEM;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    *json = buffer;
    return STUDY_OK;
}

// Runs a list or page statement and hands the rows out as a list document.
// Logs a failed executor call of a table operation with the executor's reason.
template <class R>
void LogOperationFailure(IRowKeeper* executor, const char* verb, const kinds::Table<R>& table,
                         const char* suffix = "") {
    LogFailure(kOperationLogLine, OperationName(verb, table.key, suffix), ExecutorReason(executor));
}

// operation: "List" or "Page", for the log.
template <class R>
int ReadRowsAsJson(IRowKeeper* executor, const kinds::Table<R>& table, const std::wstring& statement,
                   char** json, int* length, const char* operation) {
    EchoStatement(statement);
    std::unique_ptr<IRowSet, RowSetRelease> rows(executor->query(statement.c_str()));
    // A table that cannot be read is an error, never an empty whitelist.
    if (!rows) {
        LogOperationFailure(executor, "Get", table, operation);
        return STUDY_ERR_DB;
    }
    std::list<R> items;
    while (rows->next()) {
        items.emplace_back();
        ReadRow(rows.get(), table, items.back());
    }
    if (rows->failed()) {
        LogFailure(kOperationLogLine, OperationName("Get", table.key, operation),
                   L"the rows could not be read to the end (the table is damaged or unreadable)");
        return STUDY_ERR_DB;
    }
    rows.reset();

    std::string text;
    if (!ConvListObjectToJson(items, text)) return STUDY_ERR_JSON;
    items.clear();
    return HandOutText(text, json, length);
}

template <class R>
int GetList(IRowKeeper* executor, const kinds::Table<R>& table, char** json, int* length) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] { return ReadRowsAsJson(executor, table, table.sql.list, json, length, "List"); });
}

template <class R>
int GetPage(IRowKeeper* executor, const kinds::Table<R>& table, char** json, int* length, int page,
            int pageSize) {
    if (page < 1) return STUDY_ERR_PAGE;
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        // 64-bit product: a far page must not wrap round to rows near the start.
        const long long offset = static_cast<long long>(pageSize) * (page - 1);
        std::wstring statement = FormatWide(table.sql.pageFormat.c_str(), pageSize, offset);
        return ReadRowsAsJson(executor, table, statement, json, length, "Page");
    });
}

template <class R>
int GetCount(IRowKeeper* executor, const kinds::Table<R>& table, int* count) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        if (executor->execScalarInt(table.sql.count.c_str(), count)) return STUDY_OK;
        LogOperationFailure(executor, "Get", table, "Count");
        return STUDY_ERR_DB;
    });
}

template <class R>
int AddList(IRowKeeper* executor, const kinds::Table<R>& table, const char* json) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    if (!json) return STUDY_ERR_JSON;
    return Guarded([&] {
        std::list<R> items;
        if (!ConvJsonToListObject(std::string(json), items)) return STUDY_ERR_JSON;
        // One log line for the whole list: how many items failed, and why the first did.
        size_t failed = 0;
        std::wstring firstReason;
        for (const R& item : items) {
            std::wstring statement = InsertStatement(table, item);
            EchoStatement(statement);
            if (executor->exec(statement.c_str())) continue;
            if (failed++ == 0) firstReason = ExecutorReason(executor);
        }
        if (failed == 0) return STUDY_OK;
        LogFailure(kOperationLogLine, OperationName("Add", table.key, "List"),
                   std::to_wstring(failed) + L" of " + std::to_wstring(items.size()) +
                       L" items were not stored; the first because: " + firstReason);
        return STUDY_ERR_DB;
    });
}

template <class R>
int AddOne(IRowKeeper* executor, const kinds::Table<R>& table, const char* json) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    if (!json) return STUDY_ERR_JSON;
    return Guarded([&] {
        R item{};
        if (!ConvJsonToObject(std::string(json), item)) return STUDY_ERR_JSON;
        std::wstring statement = InsertStatement(table, item);
        EchoStatement(statement);
        if (executor->exec(statement.c_str())) return STUDY_OK;
        LogOperationFailure(executor, "Add", table);
        return STUDY_ERR_DB;
    });
}

template <class R>
int Clear(IRowKeeper* executor, const kinds::Table<R>& table) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        if (executor->exec(table.sql.clear.c_str())) return STUDY_OK;
        LogOperationFailure(executor, "Clear", table);
        return STUDY_ERR_DB;
    });
}

template <class R>
int Delete(IRowKeeper* executor, const kinds::Table<R>& table, int id) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        std::wstring statement = FormatWide(table.sql.deleteFormat.c_str(), id);
        EchoStatement(statement);
        if (executor->exec(statement.c_str())) return STUDY_OK;
        LogOperationFailure(executor, "Delete", table);
        return STUDY_ERR_DB;
    });
}

}  // namespace store

#endif
