// The executor's recognisers held to the texts the store really builds: every
// operation of every table of merovin_tables.def runs through the store layer
// against a recording executor, and each recorded text is then run on a study
// connection of the test's the way the executor runs it (the transaction
// guard, the literal insert and its insert-first way, the remembered pages and
// counts, else SQLite on the text). A text that a changed blank keeps from its
// recogniser would run as written: the fast path lost without a failing test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "components/study_tables.h"
#include "fakes/fake_row_keeper.h"
#include "insert_first.h"
#include "kinds/tables.h"
#include "literal_insert.h"
#include "page_positions.h"
#include "platform/utf8.h"
#include "store/hand_out_buffer.h"
#include "store/store.h"
#include "store/table_ops.h"
#include "transaction_guard.h"

namespace {

enum class Path { kAsWritten, kTransactionGuard, kInsertFirst, kReplace, kRememberedPage, kRememberedCount };

const char* NameOf(Path path) {
    switch (path) {
    case Path::kAsWritten: return "as written";
    case Path::kTransactionGuard: return "transaction guard";
    case Path::kInsertFirst: return "literal insert, insert first";
    case Path::kReplace: return "literal insert, replace";
    case Path::kRememberedPage: return "remembered page";
    case Path::kRememberedCount: return "remembered count";
    }
    return "?";
}

// One text the store handed the executor, and the store operation it came from.
struct Call {
    std::string table, operation;
    std::wstring call;  // the fake's record: "exec:...", "scalar:...", "query:..."
};

// A list document of count items of the table's kind, every text quoted with
// an apostrophe (the insert doubles it), each item distinct under any rule.
template <class R>
std::string Items(int first, int count) {
    std::string items;
    for (int i = first; i < first + count; ++i) {
        std::string item;
        for (const auto& m : kinds::KindTraits<R>::Members()) {
            if (!m.inJson || std::string(m.name) == "id") continue;
            item += std::string(item.empty() ? "" : ",") + "\"" + m.name + "\":";
            item += m.kind == kinds::MemberKind::Text ? "\"it's " + std::to_string(i) + "\"" : std::to_string(i);
        }
        items += std::string(items.empty() ? "" : ",") + "{" + item + "}";
    }
    return items;
}

class StoreCalls {
public:
    StoreCalls() {
        Record("", "OpenStore", [&] { ASSERT_TRUE(store::OpenStore(&executor_, L"study.db", L"key")); });
#define MEROVIN_TABLE(key, kind, columns, sqlTable, rootKey, create, identity) Table(kinds::key##Table());
#include "merovin/merovin_tables.def"
#undef MEROVIN_TABLE
    }
    const std::vector<Call>& calls() const { return calls_; }

private:
    template <class R>
    void Table(const kinds::Table<R>& table) {
        const std::string root = kinds::KindTraits<R>::RootKey();
        const std::string list = "{\"" + root + "\":[" + Items<R>(1, 40) + "]}";
        const std::string one = "{\"" + root + "\":" + Items<R>(1000, 1) + "}";
        IRowKeeper* e = &executor_;
        Record(table.key, "BeginTransaction", [&] { store::BeginTransaction(e); });
        Record(table.key, "AddList", [&] { EXPECT_EQ(store::AddList(e, table, list.c_str()), STUDY_OK); });
        Record(table.key, "Add", [&] { EXPECT_EQ(store::AddOne(e, table, one.c_str()), STUDY_OK); });
        Record(table.key, "CommitTransaction", [&] { EXPECT_EQ(store::CommitTransaction(e), 1); });
        Record(table.key, "Count", [&] {
            int count = 0;
            EXPECT_EQ(store::GetCount(e, table, &count), STUDY_OK);
        });
        Record(table.key, "Page", [&] {  // the third page of 20: past the first remembered position
            char* json = nullptr;
            int length = 0;
            EXPECT_EQ(store::GetPage(e, table, &json, &length, 3, 20), STUDY_OK);
            store::HandOutBuffer::ReleaseHandedOut(json);
        });
        Record(table.key, "List", [&] {
            char* json = nullptr;
            int length = 0;
            EXPECT_EQ(store::GetList(e, table, &json, &length), STUDY_OK);
            store::HandOutBuffer::ReleaseHandedOut(json);
        });
        Record(table.key, "Delete", [&] { EXPECT_EQ(store::Delete(e, table, 1), STUDY_OK); });
        Record(table.key, "Clear", [&] { EXPECT_EQ(store::Clear(e, table), STUDY_OK); });
    }
    template <class Run>
    void Record(const std::string& table, const std::string& operation, Run run) {
        const size_t before = executor_.calls.size();
        run();
        for (size_t i = before; i < executor_.calls.size(); ++i)
            calls_.push_back({table, operation, executor_.calls[i]});
    }

    fakes::FakeRowKeeper executor_;
    std::vector<Call> calls_;
};

int Traced(unsigned, void* context, void*, void* text) {
    static_cast<std::vector<std::string>*>(context)->push_back(static_cast<const char*>(text));
    return 0;
}

// A study connection with the executor's recognisers, taking texts in the
// executor's order.
class Executor {
public:
    Executor() {
        EXPECT_EQ(sqlite3_open(":memory:", &db_), SQLITE_OK);
        insertFirst_.attach(db_);
        pages_.attach(db_);
        sqlite3_trace_v2(db_, SQLITE_TRACE_STMT, &Traced, &ran_);
    }
    ~Executor() {
        for (auto& shape : shapes_) sqlite3_finalize(shape.second);
        insertFirst_.detach();
        pages_.forget();
        sqlite3_close(db_);
    }

    Path Run(const std::wstring& call) {
        const size_t colon = call.find(L':');
        const std::string how = platform::WideToUtf8(call.substr(0, colon));
        const std::string sql = platform::WideToUtf8(call.substr(colon + 1));
        if (how == "exec") return Exec(sql);
        if (how == "scalar") {
            int64_t value = 0;
            if (pages_.count(db_, sql, &value)) return Path::kRememberedCount;
            return AsWritten(sql);
        }
        EXPECT_EQ(how, "query");
        if (IRowSet* rows = pages_.page(db_, sql)) {
            rows->release();
            return Path::kRememberedPage;
        }
        return AsWritten(sql);
    }

private:
    Path Exec(const std::string& sql) {
        bool ok = false;
        std::string error;
        if (transaction_.run(db_, sql, &ok, &error)) {
            EXPECT_TRUE(ok) << sql << ": " << error;
            return Path::kTransactionGuard;
        }
        if (!rowkeeper::SplitLiteralInsert(sql, &literal_)) return AsWritten(sql);
        sqlite3_stmt*& shape = shapes_[literal_.shape];
        if (!shape && sqlite3_prepare_v2(db_, literal_.shape.c_str(), -1, &shape, nullptr) != SQLITE_OK)
            return AsWritten(sql);  // the executor leaves a shape that does not prepare to SQLite
        ran_.clear();
        std::string reason;
        EXPECT_EQ(insertFirst_.run(db_, literal_.shape, shape, literal_.values, &reason), SQLITE_DONE) << reason;
        for (const std::string& text : ran_)
            if (text.rfind("insert into ", 0) == 0) return Path::kInsertFirst;
        return Path::kReplace;
    }
    Path AsWritten(const std::string& sql) {
        pages_.note(sql);
        EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sql << ": " << sqlite3_errmsg(db_);
        pages_.note(sql);
        return Path::kAsWritten;
    }

    sqlite3* db_ = nullptr;
    rowkeeper::TransactionGuard transaction_;
    rowkeeper::InsertFirst insertFirst_;
    rowkeeper::PagePositions pages_;
    rowkeeper::LiteralInsert literal_;
    std::map<std::string, sqlite3_stmt*> shapes_;
    std::vector<std::string> ran_;
};

TEST(StoreTexts, EveryTableTakesTheExecutorsFastPaths) {
    // The way each operation's texts must go; list, delete, clear and the
    // schema have no faster way than SQLite's own.
    const std::map<std::string, Path> expected = {
        {"OpenStore", Path::kAsWritten},         {"BeginTransaction", Path::kTransactionGuard},
        {"AddList", Path::kInsertFirst},         {"Add", Path::kInsertFirst},
        {"CommitTransaction", Path::kTransactionGuard}, {"Count", Path::kRememberedCount},
        {"Page", Path::kRememberedPage},         {"List", Path::kAsWritten},
        {"Delete", Path::kAsWritten},            {"Clear", Path::kAsWritten},
    };
    const StoreCalls store;
    Executor executor;
    std::map<std::string, std::map<std::string, std::map<Path, int>>> taken;  // table, operation, path: texts
    for (const Call& call : store.calls()) {
        if (call.call.rfind(L"open:", 0) == 0 || call.call == L"key") continue;
        const Path path = executor.Run(call.call);
        ++taken[call.table][call.operation][path];
        EXPECT_EQ(NameOf(path), std::string(NameOf(expected.at(call.operation))))
            << call.table << " " << call.operation << ": " << platform::WideToUtf8(call.call);
    }
    EXPECT_EQ(taken.size(), kStudyTableCount + 1);  // and the schema
    for (const auto& table : taken)
        for (const auto& operation : table.second)
            for (const auto& path : operation.second)
                std::cout << (table.first.empty() ? "(schema)" : table.first) << " " << operation.first << ": "
                          << path.second << " text" << (path.second == 1 ? "" : "s") << ", " << NameOf(path.first)
                          << "\n";
}

}  // namespace
