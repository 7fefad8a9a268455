// A host that frees the library once every object is released finds it, and
// the executor it loaded, gone from the process: nothing the library did on
// any thread (a thread_local with a destructor, in particular) may keep either
// mapped, whether that thread has ended or still runs.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/library_host.h"

namespace {

using testsupport::LibraryFile;
using testsupport::LibraryHost;

// What one object goes through: a failed open (the executor's error text), a
// transaction with an add and a list (statements, code page, JSON), release.
void UseOneObject(const LibraryHost& host) {
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    EXPECT_FALSE(study->OpenStore(testsupport::Widen(host.dir().file("missing/dir/s.db")).c_str()));
    ASSERT_TRUE(study->OpenStore(testsupport::Widen(host.dir().file("s.db")).c_str()));
    EXPECT_EQ(study->BeginTransaction(), 1);
    EXPECT_EQ(study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"a\xC3\xA9.exe\"}}", 0), STUDY_OK);
    EXPECT_EQ(study->CommitTransaction(), 1);
    char* json = nullptr;
    int length = 0;
    ASSERT_EQ(study->GetWhiteProcessList(&json, &length), STUDY_OK);
    study->FreeBuffer(json);
    study->Release();
}

enum class Worker { None, Ended, StillRunning };

struct Case {
    const char* name;
    Worker worker;
};

class Unload : public ::testing::TestWithParam<Case> {};

TEST_P(Unload, FreeingTheLibraryUnloadsItAndItsExecutor) {
    LibraryHost host;
    const std::string merovin = LibraryFile("merovin");
    const std::string rowkeeper = LibraryFile("rowkeeper");

    std::mutex lock;
    std::condition_variable changed;
    bool used = false, finish = false;
    std::thread worker;
    switch (GetParam().worker) {
    case Worker::None:
        UseOneObject(host);
        break;
    case Worker::Ended:
        worker = std::thread([&] { UseOneObject(host); });
        worker.join();
        break;
    case Worker::StillRunning:
        // The worker stays alive, waiting, until the library has been freed.
        worker = std::thread([&] {
            UseOneObject(host);
            std::unique_lock<std::mutex> guard(lock);
            used = true;
            changed.notify_all();
            changed.wait(guard, [&] { return finish; });
        });
        {
            std::unique_lock<std::mutex> guard(lock);
            changed.wait(guard, [&] { return used; });
        }
        break;
    }
    EXPECT_TRUE(host.IsLoaded(merovin));
    host.Unload();
    const bool merovinLoaded = host.IsLoaded(merovin);
    const bool rowkeeperLoaded = host.IsLoaded(rowkeeper);
    if (worker.joinable()) {
        {
            std::lock_guard<std::mutex> guard(lock);
            finish = true;
        }
        changed.notify_all();
        worker.join();
    }
    EXPECT_FALSE(merovinLoaded);
    EXPECT_FALSE(rowkeeperLoaded);
}

INSTANTIATE_TEST_SUITE_P(Threads, Unload,
                         ::testing::Values(Case{"OnTheHostsThread", Worker::None},
                                           Case{"OnAWorkerThatEnded", Worker::Ended},
                                           Case{"OnAWorkerStillRunning", Worker::StillRunning}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
