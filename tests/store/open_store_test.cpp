// Opening a store and the transactions, against a scripted executor.
#include <gtest/gtest.h>

#include "fakes/capture_sink.h"
#include "fakes/fake_row_keeper.h"
#include "store/schema.h"
#include "store/store.h"

namespace {

using fakes::FakeRowKeeper;

// Builds the expected calls from the store's own list of statements, so a table added there is
// expected here without an edit, in the same order.
std::vector<std::wstring> Creates() {
    std::vector<std::wstring> calls;
    for (const wchar_t* s : store::kCreateStatements) calls.push_back(std::wstring(L"exec:") + s);
    return calls;
}

std::vector<std::wstring> Join(std::vector<std::wstring> head, const std::vector<std::wstring>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

struct OpenCase {
    const char* name;
    // Results of the successive open calls, first to last; the cases that leave it empty expect
    // their opens to succeed.
    std::vector<bool> opens;
    bool key, rekey;
    int failingCreate;  // 1-based index of a CREATE that fails, 0 for none
    std::vector<std::wstring> calls;
    bool result;
};

TEST(OpenStore, CallsTheExecutorInItsDocumentedOrder) {
    const std::wstring open = L"open:/data/study.db";
    // When the key is refused, the store is opened a second time before rekey is tried, so that
    // path shows two opens. Each failing case ends in close, even when the very first open failed.
    // The case with the failing CREATE still expects the full list of CREATE calls before the
    // close.
    const std::vector<OpenCase> cases = {
        {"key succeeds", {}, true, true, 0, Join({open, L"key"}, Creates()), true},
        {"key fails, rekey succeeds", {}, false, true, 0, Join({open, L"key", open, L"rekey"}, Creates()), true},
        // A store that did not open is closed: nothing may reach it afterwards.
        {"seventh CREATE fails", {}, true, true, 7, Join(Join({open, L"key"}, Creates()), {L"close"}), false},
        {"first open fails", {false}, true, true, 0, {open, L"close"}, false},
        {"second open fails", {true, false}, false, true, 0, {open, L"key", open, L"close"}, false},
        {"rekey fails", {}, false, false, 0, {open, L"key", open, L"rekey", L"close"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeRowKeeper executor;
        executor.openResults = c.opens;
        executor.keyResult = c.key;
        executor.rekeyResult = c.rekey;
        executor.lastErrorText = L"why it failed";
        int execs = 0;
        // The counter is raised before the comparison, so the first CREATE is number 1 and a
        // failingCreate of 0 never matches.
        executor.execResult = [&](const std::wstring&) { return ++execs != c.failingCreate; };
        fakes::CaptureSink log;
        EXPECT_EQ(store::OpenStore(&executor, L"/data/study.db", L"pudo7364"), c.result);
        EXPECT_EQ(executor.calls, c.calls);
        // Whichever of key and rekey ran, the fake must have been given the caller's key
        // unchanged.
        for (const auto& k : executor.keysSeen) EXPECT_EQ(k, L"pudo7364");
        // Only a failure is logged, with the executor's reason.
        ASSERT_EQ(log.lines.size(), c.result ? 0u : 1u);
        if (!c.result) {
            EXPECT_EQ(log.lines[0].message, "CMerovinCfg OpenStore Err = why it failed");
            EXPECT_EQ(log.lines[0].file, "Merovin");
            // Failures to open are reported under this fixed number, which differs from the one
            // for a read-only store in the next test.
            EXPECT_EQ(log.lines[0].line, 230);
        }
    }
}

// OpenStore answers true for a store that can only be read: the log is where
// a host learns why its writes will fail. A store that did not open gets only
// its failure.
TEST(OpenStore, AStoreOpenForReadingOnlyIsLoggedWithTheExecutorsReason) {
    for (bool opens : {true, false}) {
        SCOPED_TRACE(opens ? "opened" : "not opened");
        FakeRowKeeper executor;
        executor.openResults = {opens};
        // Both texts are set in both passes, so the outcome of the open alone decides which one is
        // logged. If the read-only notice were also written after a failed open, the count of one
        // line below would catch it.
        executor.readOnlyText = L"it cannot be written";
        executor.lastErrorText = L"why it failed";
        fakes::CaptureSink log;
        EXPECT_EQ(store::OpenStore(&executor, L"/data/study.db", L"pudo7364"), opens);
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_EQ(log.lines[0].message, opens ? "CMerovinCfg OpenStore ReadOnly = it cannot be written"
                                              : "CMerovinCfg OpenStore Err = why it failed");
        // The two outcomes share file and level and differ in their line number and message, so a
        // host can tell a read-only store from one that did not open.
        EXPECT_EQ(log.lines[0].line, opens ? 232 : 230);
        EXPECT_EQ(log.lines[0].level, 1);
    }
}

TEST(OpenStore, WithoutAnExecutorIsFalse) {
    EXPECT_FALSE(store::OpenStore(nullptr, L"/data/study.db", L"pudo7364"));
}

TEST(Transactions, BeginAlwaysAnswersOneAndCommitReportsAFailedCommit) {
    FakeRowKeeper executor;
    EXPECT_EQ(store::BeginTransaction(&executor), 1);
    // A second begin without a commit in between is passed on like the first: the store keeps no
    // count of open transactions and leaves nesting to the executor.
    EXPECT_EQ(store::BeginTransaction(&executor), 1);
    EXPECT_EQ(executor.calls, (std::vector<std::wstring>{L"exec:begin;", L"exec:begin;"}));
    EXPECT_EQ(store::CommitTransaction(&executor), 1);

    // From here the executor refuses every statement, which separates the two calls: both log the
    // reason, but only commit lets the failure show in its answer.
    executor.execResult = [](const std::wstring&) { return false; };
    executor.lastErrorText = L"database is locked";
    fakes::CaptureSink log;
    // The answer stays 1 although nothing was begun, so a caller can learn of this failure only
    // from the log.
    EXPECT_EQ(store::BeginTransaction(&executor), 1);
    EXPECT_EQ(store::CommitTransaction(&executor), 0);  // nothing was committed
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0].message, "CMerovinCfg BeginTransaction Err = database is locked");
    EXPECT_EQ(log.lines[1].message, "CMerovinCfg CommitTransaction Err = database is locked");
    for (const auto& line : log.lines) EXPECT_EQ(line.line, 240);  // both transaction calls report on line 240

    // Without an executor both calls answer 1. For commit this differs from the refused statement
    // above, so a 1 does not prove that anything was written.
    EXPECT_EQ(store::BeginTransaction(nullptr), 1);
    EXPECT_EQ(store::CommitTransaction(nullptr), 1);
}

}  // namespace
