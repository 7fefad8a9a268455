// Concurrent use as hosts do it: many threads on one store object (the library
// takes no lock; the executor must be safe for concurrent calls), several
// objects on one file, and a store locked by another connection, which is
// waited for a bounded time and then answered with STUDY_ERR_DB.
#include <gtest/gtest.h>

#include "platform/platform.h"

#include <future>
#include <iostream>
#include <map>
#include <random>
#include <set>
#include <thread>

#include "rowkeeper/row_keeper.h"
#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/table_api.h"

namespace {

using testsupport::LibraryHost;
using testsupport::OpenedStudy;

// One thread's share of the work on the terminal table, which has no
// uniqueness rule, so every added item is a row of its own. A thread deletes
// only rows it added and has seen listed with their id, so the final count
// follows from the answers: items added minus rows deleted.
class Worker {
public:
    Worker(IMerovinCfg* study, int number) : study_(study), number_(number), random_(4711u + number) {}

    void Run(int operations) {
        for (int i = 0; i < operations; ++i) {
            switch (std::uniform_int_distribution<int>(0, 19)(random_)) {
            case 0: case 1: case 2: case 3: Add(1); break;
            case 4: case 5: Add(2); break;
            case 6: AddBad(); break;
            case 7: case 8: case 9: List(); break;
            case 10: case 11: case 12: Page(); break;
            case 13: case 14: Count(); break;
            default: Delete(); break;
            }
        }
    }

    // Items added and not deleted, by their marker.
    std::set<std::string> Live() const {
        std::set<std::string> live(pending_);
        for (const auto& [marker, id] : known_) live.insert(marker);
        return live;
    }
    long added() const { return added_; }
    long deleted() const { return deleted_; }
    const std::map<std::string, long>& answers() const { return answers_; }
    long unexpected() const { return unexpected_; }

private:
    void Answer(const char* operation, int result, int expected) {
        ++answers_[std::string(operation) + (result == expected ? " ok" : " " + std::to_string(result))];
        if (result != expected) ++unexpected_;
    }

    std::string Marker() { return "t" + std::to_string(number_) + "-" + std::to_string(serial_++); }

    void Add(int items) {
        if (pending_.size() + known_.size() >= 8) return known_.empty() ? List() : Delete();  // a small table
        std::vector<std::string> markers;
        std::string document;
        for (int i = 0; i < items; ++i) {
            markers.push_back(Marker());
            document += std::string(i ? "," : "") + R"({"os":")" + markers.back() + R"(","type":)" +
                        std::to_string(number_) + "}";
        }
        const int result = items == 1
            ? study_->AddTerminalInfo(("{\"study_terminal_info\":" + document + "}").c_str(), 0)
            : study_->AddTerminalInfoList(("{\"study_terminal_info\":[" + document + "]}").c_str(), 0);
        Answer("add", result, STUDY_OK);
        if (result != STUDY_OK) return;
        added_ += items;
        pending_.insert(markers.begin(), markers.end());
    }

    void AddBad() {
        // A converter error is logged from many threads at once.
        Answer("bad add", study_->AddTerminalInfoList(R"({"study_terminal_info":[{"os":"x"},7]})", 0),
               STUDY_ERR_JSON);
    }

    void Learn(const char* json, int length) {
        const Json::Value rows = hardening::ParseJson(std::string(json, static_cast<size_t>(length)))["study_terminal_info"];
        for (const Json::Value& row : rows) {
            auto mine = pending_.find(row["os"].asString());
            if (mine == pending_.end()) continue;
            known_[*mine] = row["id"].asInt();
            pending_.erase(mine);
        }
    }

    void List() {
        char* json = nullptr;
        int length = 0;
        const int result = study_->GetTerminalInfoList(&json, &length);
        Answer("list", result, STUDY_OK);
        if (result != STUDY_OK) return;
        Learn(json, length);
        study_->FreeBuffer(json);
    }

    void Page() {
        char* json = nullptr;
        int length = 0;
        const int page = std::uniform_int_distribution<int>(1, 6)(random_);
        const int size = std::uniform_int_distribution<int>(1, 20)(random_);
        const int result = study_->GetTerminalInfoPage(&json, &length, page, size);
        Answer("page", result, STUDY_OK);
        if (result != STUDY_OK) return;
        Learn(json, length);
        study_->FreeBuffer(json);
    }

    void Count() {
        int count = -1;
        const int result = study_->GetTerminalInfoCount(&count);
        Answer("count", result, STUDY_OK);
        if (result == STUDY_OK && count < 0) ++unexpected_;
    }

    void Delete() {
        if (known_.empty()) {
            // No row of ours to delete: an id no row has, which changes nothing.
            Answer("delete", study_->DeleteTerminalInfo(-1 - number_), STUDY_OK);
            return;
        }
        auto victim = known_.begin();
        std::advance(victim, std::uniform_int_distribution<size_t>(0, known_.size() - 1)(random_));
        const int result = study_->DeleteTerminalInfo(victim->second);
        Answer("delete", result, STUDY_OK);
        if (result != STUDY_OK) return;
        ++deleted_;
        known_.erase(victim);
    }

    IMerovinCfg* study_;
    int number_;
    std::mt19937 random_;
    int serial_ = 0;
    std::set<std::string> pending_;         // added, id not yet seen
    std::map<std::string, int> known_;      // added, with the id it was listed under
    long added_ = 0, deleted_ = 0, unexpected_ = 0;
    std::map<std::string, long> answers_;   // "list ok", "add 2", ...
};

// The markers of every row of the terminal table.
std::multiset<std::string> StoredMarkers(IMerovinCfg* study) {
    std::multiset<std::string> markers;
    const Json::Value rows =
        hardening::ParseJson(testsupport::ListText(study, testsupport::ApiOf("TerminalInfo")))["study_terminal_info"];
    for (const Json::Value& row : rows) markers.insert(row["os"].asString());
    return markers;
}

// Runs the workers on their own threads and checks that the store holds
// exactly what their answers imply.
void RunAndCheck(const std::vector<IMerovinCfg*>& studies, int threadsPerStudy, int operations,
                 const std::string& db, const char* what) {
    std::vector<std::unique_ptr<Worker>> workers;
    for (size_t s = 0; s < studies.size(); ++s)
        for (int t = 0; t < threadsPerStudy; ++t)
            workers.push_back(std::make_unique<Worker>(studies[s], static_cast<int>(workers.size())));
    std::vector<std::thread> threads;
    for (auto& w : workers) threads.emplace_back([&w, operations] { w->Run(operations); });
    for (auto& t : threads) t.join();

    long added = 0, deleted = 0;
    std::set<std::string> live;
    std::map<std::string, long> answers;
    for (const auto& w : workers) {
        EXPECT_EQ(w->unexpected(), 0);
        added += w->added();
        deleted += w->deleted();
        const auto mine = w->Live();
        live.insert(mine.begin(), mine.end());
        for (const auto& [answer, n] : w->answers()) answers[answer] += n;
    }
    int count = -1;
    ASSERT_EQ(studies[0]->GetTerminalInfoCount(&count), STUDY_OK);
    EXPECT_EQ(count, added - deleted);
    EXPECT_EQ(StoredMarkers(studies[0]), std::multiset<std::string>(live.begin(), live.end()));
    EXPECT_EQ(testsupport::IntegrityCheck(db), "ok");

    std::cout << what << ": " << workers.size() << " threads x " << operations << " operations;";
    for (const auto& [answer, n] : answers) std::cout << " " << answer << " " << n << ",";
    std::cout << " items added " << added << ", rows deleted " << deleted << ", final count " << count << "\n";
}

TEST(Concurrency, EightThreadsOnOneStoreObject) {
    LibraryHost host;
    hardening::MemoryDir files;
    OpenedStudy s(host, files.file("shared.db"));
    ASSERT_TRUE(s.opened);
    RunAndCheck({s.study}, 8, 5000, files.file("shared.db"), "one object");
}

TEST(Concurrency, FourObjectsOnOneFileFromFourThreads) {
    LibraryHost host;
    hardening::MemoryDir files;
    const std::string db = files.file("shared.db");
    std::vector<std::unique_ptr<OpenedStudy>> opened;
    std::vector<IMerovinCfg*> studies;
    for (int i = 0; i < 4; ++i) {
        opened.push_back(std::make_unique<OpenedStudy>(host, db));
        ASSERT_TRUE(opened.back()->opened);
        studies.push_back(opened.back()->study);
    }
    RunAndCheck(studies, 1, 2000, db, "four objects");
}

// Another connection holds the store locked: every operation of every object
// waits the executor's busy timeout and answers STUDY_ERR_DB, nothing is
// stored, and once the lock is gone the same objects work again.
TEST(Concurrency, ALockedStoreAnswersDbErrorAfterTheBusyTimeout) {
    testsupport::ScopedEnv timeout("ROWKEEPER_BUSY_TIMEOUT_MS", "200");  // taken at OpenStore
    LibraryHost host;
    testsupport::TempDir files;
    const std::string db = files.file("locked.db");
    std::vector<std::unique_ptr<OpenedStudy>> opened;
    for (int i = 0; i < 4; ++i) {
        opened.push_back(std::make_unique<OpenedStudy>(host, db));
        ASSERT_TRUE(opened.back()->opened);
        ASSERT_EQ(opened.back()->study->AddScript(R"({"study_script":{"fullpath":"before"}})", 0), STUDY_OK);
    }
    const std::string before = testsupport::ReadFile(db);

    testsupport::CipherDb holder(db);
    ASSERT_TRUE(holder.run("BEGIN EXCLUSIVE"));
    std::vector<std::future<std::vector<int>>> answers;
    for (auto& o : opened) {
        IMerovinCfg* study = o->study;
        answers.push_back(std::async(std::launch::async, [study] {
            char* json = nullptr;
            int length = 0, count = 0;
            auto read = [&](int result) {
                if (result == STUDY_OK) study->FreeBuffer(json);
                return result;
            };
            return std::vector<int>{
                study->AddScript(R"({"study_script":{"fullpath":"while locked"}})", 0),
                study->AddScriptList(R"({"study_script":[{"fullpath":"while locked 2"}]})", 0),
                read(study->GetScriptList(&json, &length)),
                read(study->GetScriptPage(&json, &length, 1, 10)),
                study->GetScriptCount(&count),
                study->DeleteScript(1),
                study->ClearScript(),
            };
        }));
    }
    for (auto& a : answers) EXPECT_EQ(a.get(), std::vector<int>(7, STUDY_ERR_DB));
    // The host can tell why: SQLite's reason is in the log.
    EXPECT_NE(host.Log().find("CMerovinCfg AddScript Err = the statement failed: database is locked"),
              std::string::npos) << host.Log();
    {
        OpenedStudy late(host, db);
        EXPECT_FALSE(late.opened);  // its key cannot be proven while the file is locked
    }
    EXPECT_EQ(testsupport::ReadFile(db), before);
    ASSERT_TRUE(holder.run("ROLLBACK"));

    for (auto& o : opened) EXPECT_EQ(testsupport::CountOf(o->study, testsupport::ApiOf("Script")), 1);  // "before"
    for (auto& o : opened) EXPECT_EQ(o->study->AddScript(R"({"study_script":{"fullpath":"after"}})", 0), STUDY_OK);
    EXPECT_EQ(testsupport::CountOf(opened[0]->study, testsupport::ApiOf("Script")), 2);
    EXPECT_EQ(testsupport::IntegrityCheck(db), "ok");
}

// Eight hosts, each its own store object on one file, each adding 25 batches
// of 1,000 items, one list per transaction; in one round each host first reads
// its count inside the transaction, as a host showing progress does. However
// the lock falls, every batch is stored whole or not at all, and its host
// knows which: a stored batch had its add answer STUDY_OK and its commit 1, a
// lost one its commit 0.
void ManyWriters(bool readFirst) {
    constexpr int kWriters = 8, kBatches = 25, kItems = 1000;
    LibraryHost host;
    testsupport::TempDir files;
    const std::string db = files.file("writers.db");
    std::vector<std::unique_ptr<OpenedStudy>> opened;
    for (int w = 0; w < kWriters; ++w) {
        opened.push_back(std::make_unique<OpenedStudy>(host, db));
        ASSERT_TRUE(opened.back()->opened);
    }
    struct Outcome {
        int add = -1, commit = -1;
    };
    std::vector<std::vector<Outcome>> outcomes(kWriters, std::vector<Outcome>(kBatches));
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            IMerovinCfg* study = opened[w]->study;
            for (int b = 0; b < kBatches; ++b) {
                std::string items;
                for (int i = 0; i < kItems; ++i)
                    items += std::string(i ? "," : "") + R"({"os":"w)" + std::to_string(w) + "-b" +
                             std::to_string(b) + R"(","type":)" + std::to_string(i) + "}";
                study->BeginTransaction();
                int count = 0;
                if (readFirst) study->GetTerminalInfoCount(&count);
                outcomes[w][b].add = study->AddTerminalInfoList(("{\"study_terminal_info\":[" + items + "]}").c_str(), 0);
                outcomes[w][b].commit = study->CommitTransaction();
            }
        });
    }
    for (auto& t : writers) t.join();

    std::map<std::string, int> stored;  // rows per batch, by its "w<writer>-b<batch>"
    testsupport::CipherDb check(db);
    for (const std::string& row : check.column("SELECT os || ' ' || count(*) FROM kelm_terminal_info_table GROUP BY os")) {
        const size_t space = row.find(' ');
        ASSERT_NE(space, std::string::npos) << row;
        stored[row.substr(0, space)] = std::stoi(row.substr(space + 1));
    }
    int committed = 0, lost = 0, count = -1;
    for (int w = 0; w < kWriters; ++w) {
        for (int b = 0; b < kBatches; ++b) {
            const std::string batch = "w" + std::to_string(w) + "-b" + std::to_string(b);
            SCOPED_TRACE(batch);
            const Outcome& o = outcomes[w][b];
            ASSERT_TRUE(o.commit == 0 || o.commit == 1) << o.commit;
            if (o.commit == 1) {
                EXPECT_EQ(o.add, STUDY_OK);
                EXPECT_EQ(stored[batch], kItems);
                ++committed;
            } else {
                EXPECT_EQ(stored.count(batch), 0u) << stored[batch] << " rows of a batch reported lost";
                ++lost;
            }
        }
    }
    // How many batches the race loses is up to the scheduler; one batch is
    // lost for certain while another connection holds the store's write lock
    // through the whole of it: its commit says 0 and none of it is stored.
    {
        IMerovinCfg* study = opened[0]->study;
        ASSERT_TRUE(check.run("BEGIN EXCLUSIVE"));
        study->BeginTransaction();
        study->AddTerminalInfoList(R"({"study_terminal_info":[{"os":"locked out","type":1}]})", 0);
        const int lockedOut = study->CommitTransaction();
        ASSERT_TRUE(check.run("ROLLBACK"));
        EXPECT_EQ(lockedOut, 0) << "a batch that never had the store was told stored";
        ++lost;
        EXPECT_EQ(check.column("SELECT count(*) FROM kelm_terminal_info_table WHERE os = 'locked out'"),
                  std::vector<std::string>{"0"});
    }
    ASSERT_EQ(opened[0]->study->GetTerminalInfoCount(&count), STUDY_OK);
    EXPECT_EQ(count, committed * kItems);
    EXPECT_GT(committed, 0);
    EXPECT_EQ(testsupport::IntegrityCheck(db), "ok");
    std::cout << "many writers" << (readFirst ? ", reading first" : "") << ": " << committed
              << " batches stored, " << lost << " lost and reported\n";
}

TEST(Concurrency, ManyWritersStoreEachBatchWholeOrNotAtAllAndSaySo) {
    // A busy timeout shorter than seven batches of the others take, so that
    // some writers do give up waiting, as they do at 5 s with slower disks.
    testsupport::ScopedEnv timeout("ROWKEEPER_BUSY_TIMEOUT_MS", "10");  // taken at OpenStore
    for (bool readFirst : {false, true}) {
        SCOPED_TRACE(readFirst ? "reading first" : "adding only");
        ManyWriters(readFirst);
    }
}

// The executor itself, called from many threads at once as the store calls
// it: statements that succeed and fail interleaved, each failure's text read
// right after it, result sets read while other threads write.
TEST(Concurrency, OneExecutorServesManyThreads) {
    hardening::MemoryDir files;
    const std::string path = std::string(testsupport::kLibDir) + "/" + testsupport::LibraryFile("rowkeeper");
    platform::ModuleHandle library = platform::LoadModule(testsupport::Widen(path));
    ASSERT_NE(library, nullptr) << path << ": error " << platform::LastError();
    auto create = reinterpret_cast<CreateRowKeeperFn>(platform::FindExport(library, ROWKEEPER_EXPORT_NAME));
    ASSERT_NE(create, nullptr);
    IRowKeeper* keeper = create();
    ASSERT_TRUE(keeper->open(testsupport::Widen(files.file("executor.db")).c_str()));
    ASSERT_TRUE(keeper->rekey(L"threads"));
    ASSERT_TRUE(keeper->exec(L"create table t(n integer unique, s text)"));

    const int kThreads = 8, kRounds = 500;
    std::vector<std::future<std::vector<std::string>>> outcomes;
    for (int t = 0; t < kThreads; ++t) {
        outcomes.push_back(std::async(std::launch::async, [keeper, t] {
            std::vector<std::string> wrong;
            for (int i = 0; i < kRounds; ++i) {
                const std::wstring n = std::to_wstring(t * kRounds + i);
                if (!keeper->exec((L"insert into t(n, s) values ('" + n + L"', 'text " + n + L"')").c_str()))
                    wrong.push_back("an insert failed");
                // Three ways to fail: a statement SQLite refuses, a constraint, a query that does not prepare.
                if (keeper->exec(L"insert into no_such_table values (1)")) wrong.push_back("a bad insert ran");
                if (keeper->exec((L"insert into t(n, s) values ('" + n + L"', 'again')").c_str()))
                    wrong.push_back("a duplicate was stored");
                if (IRowSet* none = keeper->query(L"select * from no_such_table")) {
                    wrong.push_back("a query of no table ran");
                    none->release();
                }
                const std::wstring error = keeper->lastError();  // this or another thread's failure
                if (error.find(L"failed") == std::wstring::npos)
                    wrong.push_back("last error '" + std::string(error.begin(), error.end()) + "'");
                IRowSet* rows = keeper->query((L"select n, s from t where n = " + n).c_str());
                wchar_t text[64] = {};
                int length = 64;
                if (!rows || !rows->next() || !rows->getText(1, text, &length) || text != L"text " + n)
                    wrong.push_back("row " + std::to_string(t * kRounds + i) + " did not read back");
                if (rows) rows->release();
            }
            return wrong;
        }));
    }
    for (auto& o : outcomes) EXPECT_EQ(o.get(), std::vector<std::string>{});
    int count = 0;
    EXPECT_TRUE(keeper->execScalarInt(L"select count(*) from t", &count));
    EXPECT_EQ(count, kThreads * kRounds);
    keeper->release();
    platform::FreeModule(library);
}

}  // namespace
