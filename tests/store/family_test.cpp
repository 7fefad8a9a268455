// The seven table operations against a scripted executor: statements, result
// codes and what reaches the executor and the debugger output.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "fakes/capture_sink.h"
#include "fakes/fake_row_keeper.h"
#include "kinds/tables.h"
#include "store/hand_out_buffer.h"
#include "store/table_ops.h"
#include "support/test_support.h"

namespace {

using fakes::FakeRowKeeper;
using kinds::WhiteProcessTable;

// Owns one text handed out by the store and gives it back through ReleaseHandedOut when the test
// leaves the scope, also when json is still null after a refused call. It keeps a single pointer,
// so one Buffer takes one successful call; a second would overwrite the first text before its
// release. The null and -1 it starts with let a test see that a failed call wrote nothing.
struct Buffer {
    char* json = nullptr;
    int length = -1;
    ~Buffer() { store::HandOutBuffer::ReleaseHandedOut(json); }
    std::string text() const { return json ? std::string(json, length) : "<none>"; }
};

TEST(Family, EveryOperationWithoutAnExecutorIsNotOpen) {
    const auto& t = WhiteProcessTable();
    Buffer b;
    int count = -1;
    EXPECT_EQ(store::GetList(nullptr, t, &b.json, &b.length), STUDY_ERR_NOTOPEN);
    EXPECT_EQ(store::GetPage(nullptr, t, &b.json, &b.length, 1, 10), STUDY_ERR_NOTOPEN);
    EXPECT_EQ(store::GetCount(nullptr, t, &count), STUDY_ERR_NOTOPEN);
    EXPECT_EQ(store::AddList(nullptr, t, "{\"study_whiteprocess\":[]}"), STUDY_ERR_NOTOPEN);
    // The text is no JSON, yet the answer is NOTOPEN: the executor is tested before the document
    // is parsed.
    EXPECT_EQ(store::AddOne(nullptr, t, "not json"), STUDY_ERR_NOTOPEN);
    EXPECT_EQ(store::Clear(nullptr, t), STUDY_ERR_NOTOPEN);
    EXPECT_EQ(store::Delete(nullptr, t, 1), STUDY_ERR_NOTOPEN);
    // The starting values are still there, so neither output is touched when the call is refused.
    EXPECT_EQ(b.json, nullptr);
    EXPECT_EQ(b.length, -1);
    EXPECT_EQ(count, -1);
    // The page test comes before the executor test.
    EXPECT_EQ(store::GetPage(nullptr, t, &b.json, &b.length, 0, 10), STUDY_ERR_PAGE);
    EXPECT_EQ(store::GetPage(nullptr, t, &b.json, &b.length, -5, 10), STUDY_ERR_PAGE);
}

TEST(Family, ListWritesTheRowsAsOneDocumentInABufferEndingInAZero) {
    FakeRowKeeper executor;
    // Cells come in column order: id, processname, size, md5. The size 4294967296 is 2^32, one
    // more than 32 bits hold, so it comes through only if sizes stay 64 bits wide. The last cell
    // of the second row is empty and must be written as "".
    executor.queryRows = {{int64_t{3}, std::wstring(L"scada.exe"), int64_t{4294967296}, std::wstring(L"AB12")},
                          {int64_t{9}, std::wstring(L"O'Brien.exe"), int64_t{-1}, fakes::Cell{}}};
    Buffer b;
    ASSERT_EQ(store::GetList(&executor, WhiteProcessTable(), &b.json, &b.length), STUDY_OK);
    // The keys stand in alphabetical order, not in the order of the columns, and the document ends
    // in a newline that counts towards its length.
    const std::string expected =
        "{\"study_whiteprocess\":[{\"id\":3,\"md5\":\"AB12\",\"processname\":\"scada.exe\",\"size\":4294967296},"
        "{\"id\":9,\"md5\":\"\",\"processname\":\"O'Brien.exe\",\"size\":-1}]}\n";
    EXPECT_EQ(b.text(), expected);
    // The length leaves out the ending zero, so this index is the byte just after the text.
    EXPECT_EQ(b.json[b.length], '\0');
    EXPECT_EQ(executor.calls, std::vector<std::wstring>{L"query:select * from whiteprocess_table order by id asc"});
}

// The store object keeps each list's size to size the next one's buffer: a
// table that grew or shrank since, far or within the room kept, is still
// written whole, as a list with nothing to go by writes it.
TEST(Family, AListSizedByTheLastOneIsTheSameDocument) {
    FakeRowKeeper executor;
    executor.queryRows = {{int64_t{3}, std::wstring(L"C:\\Program Files\\scada.exe"), int64_t{4294967296},
                           std::wstring(L"AB12")},
                          {int64_t{9}, std::wstring(L"O'Brien \"x\".exe"), int64_t{-1}, fakes::Cell{}}};
    // Lives across the whole loop, so each round's list starts from the size the round before left
    // behind.
    store::TextSizes sizes;
    // The steps go up tenfold, down to almost nothing, back up, up by a twentieth (20000 to 21000)
    // and down again, so the remembered size is in turn too small, far too large and nearly right.
    for (long repeat : {2000L, 20000L, 5L, 20000L, 21000L, 1000L}) {
        SCOPED_TRACE(repeat);
        executor.queryRepeat = repeat;
        Buffer sized, unsized;
        ASSERT_EQ(store::GetList(&executor, WhiteProcessTable(), &sized.json, &sized.length, &sizes), STUDY_OK);
        // The same call without sizes gives the document to compare with.
        ASSERT_EQ(store::GetList(&executor, WhiteProcessTable(), &unsized.json, &unsized.length), STUDY_OK);
        // Compared inside EXPECT_TRUE, so a mismatch reports only false; EXPECT_EQ would print
        // both documents, thousands of rows each.
        EXPECT_TRUE(sized.text() == unsized.text());
        EXPECT_EQ(sizes.list.load(), static_cast<size_t>(sized.length));
        Buffer page, unsizedPage;
        ASSERT_EQ(store::GetPage(&executor, WhiteProcessTable(), &page.json, &page.length, 1, 10, &sizes), STUDY_OK);
        ASSERT_EQ(store::GetPage(&executor, WhiteProcessTable(), &unsizedPage.json, &unsizedPage.length, 1, 10),
                  STUDY_OK);
        EXPECT_TRUE(page.text() == unsizedPage.text());
        // The page's size is kept apart from the list's, so reading a page does not change what
        // the next list goes by.
        EXPECT_EQ(sizes.page.load(), static_cast<size_t>(page.length));
    }
}

TEST(Family, AnUnreadableTableIsAnErrorNotAnEmptyList) {
    // Two ways to fail: the query is refused at once, or it gives rows and reports an error only
    // at their end. In the second, rows have already been read when the error shows, and still no
    // partial document may be handed out.
    for (bool failAtEnd : {false, true}) {
        FakeRowKeeper executor;
        executor.queryFails = !failAtEnd;
        executor.rowsFailAtEnd = failAtEnd;
        Buffer b;
        EXPECT_EQ(store::GetList(&executor, WhiteProcessTable(), &b.json, &b.length), STUDY_ERR_DB);
        EXPECT_EQ(store::GetPage(&executor, WhiteProcessTable(), &b.json, &b.length, 1, 5), STUDY_ERR_DB);
        EXPECT_EQ(b.json, nullptr);
    }
}

TEST(Family, PageStatementsTakeLimitAndA64BitOffset) {
    struct Case { int page, size; const wchar_t* tail; };
    // The offset is (page - 1) * size: page 3 of 10 gives 2 * 10 = 20, and page 2 with size -1
    // gives 1 * -1 = -1, so a zero or negative size goes into the statement as it is. The last
    // case gives 1073741823 * 100 = 107374182300.
    const Case cases[] = {
        {3, 10, L" limit 10 offset 20"},
        {1, 0, L" limit 0 offset 0"},
        {2, -1, L" limit -1 offset -1"},
        {1073741824, 100, L" limit 100 offset 107374182300"},  // wraps in 32 bits
    };
    for (const auto& c : cases) {
        FakeRowKeeper executor;
        Buffer b;
        ASSERT_EQ(store::GetPage(&executor, WhiteProcessTable(), &b.json, &b.length, c.page, c.size), STUDY_OK);
        EXPECT_EQ(executor.calls.back(),
                  std::wstring(L"query:select * from whiteprocess_table order by id asc") + c.tail);
        // With no rows the list is written as null, not as [].
        EXPECT_EQ(b.text(), "{\"study_whiteprocess\":null}\n");
    }
}

TEST(Family, AddListRunsEveryItemAndReportsAnyFailure) {
    FakeRowKeeper executor;
    int n = 0;
    // Refuses the second statement only, so the third shows whether the loop goes on after a
    // failure.
    executor.execResult = [&](const std::wstring&) { return ++n != 2; };
    // The second item lacks size and md5, which are stored as '0' and ''. The third brings an id,
    // which does not reach the statement, and a quote, which is doubled there.
    const char* doc =
        "{\"study_whiteprocess\":[{\"processname\":\"a.exe\",\"size\":1,\"md5\":\"x\"},"
        "{\"processname\":\"b.exe\"},{\"processname\":\"O'Brien\",\"size\":-3,\"id\":77}]}";
    EXPECT_EQ(store::AddList(&executor, WhiteProcessTable(), doc), STUDY_ERR_DB);
    EXPECT_EQ(executor.execTexts(), (std::vector<std::wstring>{
        L"replace into whiteprocess_table(processname,size,md5) values ( 'a.exe' , '1' , 'x')",
        L"replace into whiteprocess_table(processname,size,md5) values ( 'b.exe' , '0' , '')",
        L"replace into whiteprocess_table(processname,size,md5) values ( 'O''Brien' , '-3' , '')",
    }));
}

TEST(Family, RejectedDocumentsRunNoStatement) {
    fakes::CaptureSink log;
    struct Case { const char* json; bool list; bool logged; };
    // A document that is malformed or has the wrong shape, such as an item where a list is due, is
    // refused without a log line. A member of the wrong type, or a text holding a zero character,
    // logs one line.
    const Case cases[] = {
        {"{\"study_whiteprocess\":[{\"processname\":", true, false},            // malformed
        {"{\"study_whiteprocess\":{\"processname\":\"a\"}}", true, false},     // item to list
        {"{\"study_whiteprocess\":[{\"processname\":\"a\"}]}", false, false},   // list to item
        {"{\"study_whiteprocess\":[{\"processname\":\"a\"},{\"size\":\"5\"}]}", true, true},
        {"{\"study_whiteprocess\":{\"size\":\"5\"}}", false, true},
        {"{\"study_whiteprocess\":[{\"processname\":\"a\"},{\"processname\":\"a\\u0000b\"}]}", true, true},
        {"{\"study_whiteprocess\":{\"md5\":\"\\u0000\"}}", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        FakeRowKeeper executor;
        // The sink outlives the loop, so lines of the case before must go or the count below would
        // include them.
        log.lines.clear();
        const auto& t = WhiteProcessTable();
        EXPECT_EQ(c.list ? store::AddList(&executor, t, c.json) : store::AddOne(&executor, t, c.json), STUDY_ERR_JSON);
        // In the list cases the first item is good and a later one is bad. No call at all means
        // the whole list is converted before its first statement runs.
        EXPECT_TRUE(executor.calls.empty());
        EXPECT_EQ(log.lines.size(), c.logged ? 1u : 0u);
    }
    FakeRowKeeper executor;
    EXPECT_EQ(store::AddList(&executor, WhiteProcessTable(), "{\"study_whiteprocess\":[]}"), STUDY_OK);
    EXPECT_TRUE(executor.calls.empty());
}

// Every refused executor call reaches the log with the executor's reason, one
// line per operation, so that a host can tell why it got STUDY_ERR_DB.
TEST(Family, AFailedExecutorCallLogsTheExecutorsReason) {
    const auto& t = kinds::ScriptTable();
    const std::string item = "{\"study_script\":{\"fullpath\":\"a\"}}";
    const std::string three = "{\"study_script\":[{\"fullpath\":\"a\"},{\"fullpath\":\"b\"},{\"fullpath\":\"c\"}]}";
    struct Case {
        const char* name;
        std::function<int(FakeRowKeeper&)> run;
        const char* message;
    };
    // Kept under a name because two cases use it: the plain list, and the one that first switches
    // the fake to fail at the end of the rows.
    auto list = [&](FakeRowKeeper& e) {
        Buffer b;
        return store::GetList(&e, t, &b.json, &b.length);
    };
    const Case cases[] = {
        {"list", list, "CMerovinCfg GetScriptList Err = no such column: id"},
        {"page", [&](FakeRowKeeper& e) { Buffer b; return store::GetPage(&e, t, &b.json, &b.length, 2, 5); },
         "CMerovinCfg GetScriptPage Err = no such column: id"},
        {"count", [&](FakeRowKeeper& e) { int n = 0; return store::GetCount(&e, t, &n); },
         "CMerovinCfg GetScriptCount Err = no such column: id"},
        {"add list", [&](FakeRowKeeper& e) { return store::AddList(&e, t, three.c_str()); },
         "CMerovinCfg AddScriptList Err = 2 of 3 items were not stored; the first because: no such column: id"},
        {"add", [&](FakeRowKeeper& e) { return store::AddOne(&e, t, item.c_str()); },
         "CMerovinCfg AddScript Err = no such column: id"},
        {"clear", [&](FakeRowKeeper& e) { return store::Clear(&e, t); }, "CMerovinCfg ClearScript Err = no such column: id"},
        {"delete", [&](FakeRowKeeper& e) { return store::Delete(&e, t, 4); },
         "CMerovinCfg DeleteScript Err = no such column: id"},
        {"rows end on an error", [&](FakeRowKeeper& e) { e.queryFails = false; e.rowsFailAtEnd = true; return list(e); },
         "CMerovinCfg GetScriptList Err = the rows could not be read to the end (the table is damaged or unreadable)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRowKeeper executor;
        executor.lastErrorText = L"no such column: id";
        int execs = 0;
        // Of the three items the first and third are refused, which gives the "2 of 3" in the
        // message. The single-statement cases make only the first call, so they fail too.
        executor.execResult = [&](const std::wstring&) { return ++execs == 2; };  // the second succeeds
        executor.queryFails = true;
        executor.scalarValue = std::nullopt;
        fakes::CaptureSink log;
        EXPECT_EQ(c.run(executor), STUDY_ERR_DB);
        // Stops the test here if nothing was logged, since the checks below index the first line.
        // The list with two refused items must also give just one.
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].message, c.message);
        EXPECT_EQ(log.lines[0].file, "Merovin");
        EXPECT_EQ(log.lines[0].line, 235);  // every table operation reports on line 235
        EXPECT_EQ(log.lines[0].level, 1);
    }
}

TEST(Family, CountClearAndDeleteAnswerWhatTheExecutorReports) {
    FakeRowKeeper executor;
    executor.scalarValue = 42;
    int count = 0;
    const auto& t = kinds::TerminalInfoTable();
    EXPECT_EQ(store::GetCount(&executor, t, &count), STUDY_OK);
    EXPECT_EQ(count, 42);
    EXPECT_EQ(store::Clear(&executor, t), STUDY_OK);
    EXPECT_EQ(store::Delete(&executor, t, -7), STUDY_OK);
    // The id goes into the statement unchecked for its sign, and Delete answers OK on the
    // executor's word alone.
    EXPECT_EQ(executor.calls, (std::vector<std::wstring>{
        L"scalar:select count(*) from kelm_terminal_info_table order by id asc",
        L"exec:delete from kelm_terminal_info_table",
        L"exec:delete from kelm_terminal_info_table where id = -7"}));

    executor.scalarValue.reset();
    executor.execResult = [](const std::wstring&) { return false; };
    EXPECT_EQ(store::GetCount(&executor, t, &count), STUDY_ERR_DB);
    EXPECT_EQ(store::Clear(&executor, t), STUDY_ERR_DB);
    EXPECT_EQ(store::Delete(&executor, t, 1), STUDY_ERR_DB);
    // An item without members is a valid document, so it gets as far as the executor and the
    // answer is ERR_DB, not ERR_JSON.
    EXPECT_EQ(store::AddOne(&executor, t, "{\"study_terminal_info\":{}}"), STUDY_ERR_DB);
}

TEST(Family, DebuggerOutputShowsListPageInsertAndDeleteStatementsOnly) {
    testsupport::TempDir dir;
    const std::string out = dir.file("debug.txt");
    testsupport::SetEnv("MEROVIN_DEBUG_OUTPUT", out.c_str());
    // The variable takes effect only when the settings are read again, so the reload has to come
    // before the first operation.
    platform::ReloadSettings();

    FakeRowKeeper executor;
    const auto& t = WhiteProcessTable();
    int count;
    Buffer b;
    store::AddList(&executor, t, "{\"study_whiteprocess\":[{\"processname\":\"a\"},{\"processname\":\"b\"}]}");
    store::GetCount(&executor, t, &count);
    store::Clear(&executor, t);
    store::Delete(&executor, t, 5);
    store::GetPage(&executor, t, &b.json, &b.length, 2, 3);

    // The setting holds for the whole process; without this reset and reload, later tests would go
    // on writing their statements to this file.
    testsupport::SetEnv("MEROVIN_DEBUG_OUTPUT", nullptr);
    platform::ReloadSettings();
    // The count and the clear ran between the inserts and the delete but leave no line. Each
    // statement shown ends in \r\n, and page 2 of 3 rows gives offset (2 - 1) * 3 = 3.
    EXPECT_EQ(testsupport::ReadFile(out),
              "replace into whiteprocess_table(processname,size,md5) values ( 'a' , '0' , '')\r\n"
              "replace into whiteprocess_table(processname,size,md5) values ( 'b' , '0' , '')\r\n"
              "delete from whiteprocess_table where id = 5\r\n"
              "select * from whiteprocess_table order by id asc limit 3 offset 3\r\n");
}

}  // namespace

namespace {

// The two document limits are settings: over either, the document is refused
// whole with one log line and no statement; a value that is no count keeps the default.
TEST(Family, DocumentLimitsComeFromTheSettings) {
    const std::string three = "{\"study_whiteprocess\":[{\"processname\":\"a\"},{\"md5\":\"b\"},{}]}";
    const std::string one = "{\"study_whiteprocess\":{\"processname\":\"abc\"}}";
    struct Case {
        const char* items;
        const char* itemBytes;
        bool list;
        int result;
        const char* line;
    };
    // Both limits include their own value: three items pass at 3 and fail at 2, and an item of 19
    // bytes passes at 19 and fails at 18. The single item's text "abc" is two letters longer than
    // "a", hence 21 bytes against 19. "2x" and "0" are no counts, so that list is held to the
    // defaults and passes.
    const Case cases[] = {
        {"3", nullptr, true, STUDY_OK, nullptr},
        {"2", nullptr, true, STUDY_ERR_JSON,
         "ConvJsonToListObject Err = the list holds more than 2 items (MEROVIN_MAX_ITEMS); add it in parts or raise "
         "the setting"},
        {"2x", "0", true, STUDY_OK, nullptr},
        {nullptr, "19", true, STUDY_OK, nullptr},
        {nullptr, "18", true, STUDY_ERR_JSON,
         "ConvJsonToListObject Err = item 1 takes 19 bytes, more than 18 (MEROVIN_MAX_ITEM_BYTES); shorten it or "
         "raise the setting"},
        {"1", "21", false, STUDY_OK, nullptr},
        {nullptr, "20", false, STUDY_ERR_JSON,
         "ConvJsonToObject Err = the item takes 21 bytes, more than 20 (MEROVIN_MAX_ITEM_BYTES); shorten it or raise "
         "the setting"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.items ? c.items : "-") + " " + (c.itemBytes ? c.itemBytes : "-"));
        // Both variables are set in every round, null included, so that no limit carries over from
        // the case before.
        testsupport::SetEnv("MEROVIN_MAX_ITEMS", c.items);
        testsupport::SetEnv("MEROVIN_MAX_ITEM_BYTES", c.itemBytes);
        platform::ReloadSettings();
        fakes::CaptureSink log;
        FakeRowKeeper executor;
        const auto& t = WhiteProcessTable();
        EXPECT_EQ(c.list ? store::AddList(&executor, t, three.c_str()) : store::AddOne(&executor, t, one.c_str()),
                  c.result);
        // An accepted list runs one statement per item, three here, and an accepted single item
        // runs one. A refused document runs none, even when only one item is over the limit.
        EXPECT_EQ(executor.calls.size(), c.result == STUDY_OK ? (c.list ? 3u : 1u) : 0u);
        ASSERT_EQ(log.lines.size(), c.line ? 1u : 0u);
        if (c.line) {
            EXPECT_EQ(log.lines[0].message, c.line);
        }
    }
    // Puts the defaults back for the tests that run after this one in the same process.
    testsupport::SetEnv("MEROVIN_MAX_ITEMS", nullptr);
    testsupport::SetEnv("MEROVIN_MAX_ITEM_BYTES", nullptr);
    platform::ReloadSettings();
}

}  // namespace
