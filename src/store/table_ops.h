// The seven operations every table offers, written once over a table's
// descriptor. Each answers a result code and lets no exception out.
#ifndef MEROVIN_STORE_TABLE_OPS_H
#define MEROVIN_STORE_TABLE_OPS_H

#include <atomic>
#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "rowkeeper/row_keeper.h"
#include "kinds/converters.h"
#include "kinds/json_items.h"
#include "kinds/table.h"
#include "merovin/merovin.h"
#include "platform/platform.h"
#include "store/hand_out_buffer.h"
#include "store/row_io.h"
#include "store/row_json.h"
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

// Logs a failed executor call of a table operation with the executor's reason.
template <class R>
void LogOperationFailure(IRowKeeper* executor, const char* verb, const kinds::Table<R>& table,
                         const char* suffix = "") {
    LogFailure(kOperationLogLine, OperationName(verb, table.key, suffix), ExecutorReason(executor));
}

// The sizes the last list and the last page of a table came to, kept by the
// store object to size the next one's buffer. Only a hint: any value is safe.
struct TextSizes {
    std::atomic<size_t> list{0};
    std::atomic<size_t> page{0};
};

// Runs a list or page statement and hands the rows out as a list document.
// operation: "List" or "Page", for the log. lastSize, when given: the size of
// the last such document, read for this one and set to its size.
template <class R>
int ReadRowsAsJson(IRowKeeper* executor, const kinds::Table<R>& table, const std::wstring& statement,
                   char** json, int* length, const char* operation, std::atomic<size_t>* lastSize) {
    EchoStatement(statement);
    std::unique_ptr<IRowSet, RowSetRelease> rows(executor->query(statement.c_str()));
    // A table that cannot be read is an error, never an empty whitelist.
    if (!rows) {
        LogOperationFailure(executor, "Get", table, operation);
        return STUDY_ERR_DB;
    }
    // Each row is written at once into the text the host receives: no record
    // per row, no second pass, no copy of the whole text.
    const kinds::JsonLayout<R>& layout = kinds::GetJsonLayout<R>();
    HandOutBuffer out(lastSize ? lastSize->load(std::memory_order_relaxed) : 0);
    RowJsonWriter<R> writer(table, layout);
    bool first = true;
    // The converter's own log line and answer when the text cannot be written.
    // Out of memory, for the buffer handed out or a text's conversion, goes on
    // to Guarded and answers STUDY_ERR_NOMEM.
    auto writeFailed = [](const std::exception& e) {
        TraceNarrow(1, kinds::kConverterLogFile, kinds::kConverterLogLine, "ConvListObjectToJson Err = %s", e.what());
        return STUDY_ERR_JSON;
    };
    for (;; first = false) {
        try {
            if (!writer.AppendNext(rows.get(), out, first)) break;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& e) {
            return writeFailed(e);
        }
    }
    if (rows->failed()) {
        LogFailure(kOperationLogLine, OperationName("Get", table.key, operation),
                   L"the rows could not be read to the end (the table is damaged or unreadable)");
        return STUDY_ERR_DB;
    }
    rows.reset();
    if (first) out.Append(layout.emptyList);
    else out.Append("]}\n", 3);
    if (lastSize) lastSize->store(out.size(), std::memory_order_relaxed);
    return out.HandOut(json, length);
}

template <class R>
int GetList(IRowKeeper* executor, const kinds::Table<R>& table, char** json, int* length,
            TextSizes* sizes = nullptr) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        return ReadRowsAsJson(executor, table, table.sql.list, json, length, "List", sizes ? &sizes->list : nullptr);
    });
}

template <class R>
int GetPage(IRowKeeper* executor, const kinds::Table<R>& table, char** json, int* length, int page,
            int pageSize, TextSizes* sizes = nullptr) {
    if (page < 1) return STUDY_ERR_PAGE;
    if (!executor) return STUDY_ERR_NOTOPEN;
    return Guarded([&] {
        // 64-bit product: a far page must not wrap round to rows near the start.
        const long long offset = static_cast<long long>(pageSize) * (page - 1);
        std::wstring statement = FormatWide(table.sql.pageFormat.c_str(), pageSize, offset);
        return ReadRowsAsJson(executor, table, statement, json, length, "Page", sizes ? &sizes->page : nullptr);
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

// The limits every document is read with (the settings).
inline kinds::ItemLimits DocumentLimits() {
    const platform::Settings& settings = platform::CurrentSettings();
    return {settings.maxItems, settings.maxItemBytes};
}

template <class R>
int AddList(IRowKeeper* executor, const kinds::Table<R>& table, const char* json) {
    if (!executor) return STUDY_ERR_NOTOPEN;
    if (!json) return STUDY_ERR_JSON;
    return Guarded([&] {
        // The document is read once to check it whole (nothing is stored
        // from a document that does not convert), then its list again, each
        // item stored as it is read: no tree and no list of records.
        // One log line for the whole list: how many items failed, and why the first did.
        size_t failed = 0, count = 0;
        std::wstring firstReason;
        auto store = [&](const R& item) {
            ++count;
            std::wstring statement = InsertStatement(table, item);
            EchoStatement(statement);
            if (executor->exec(statement.c_str())) return;
            if (failed++ == 0) firstReason = ExecutorReason(executor);
        };
        if (!kinds::ReadJsonList<R>(json, std::strlen(json), DocumentLimits(), store)) return STUDY_ERR_JSON;
        if (failed == 0) return STUDY_OK;
        LogFailure(kOperationLogLine, OperationName("Add", table.key, "List"),
                   std::to_wstring(failed) + L" of " + std::to_wstring(count) +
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
        if (!kinds::ReadJsonItemDocument(json, std::strlen(json), DocumentLimits(), item)) return STUDY_ERR_JSON;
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
