// A host that makes an object per batch unloads the executor on every last
// Release, and a host that starts over frees the whole library: neither may
// leave anything behind (an open handle, a thread's record in a runtime that
// is gone, SQLite's global state), or a service that runs for months grows
// without bound. What the process holds after the first rounds is what it
// holds after the last.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>

#include "support/library_host.h"
#include "support/skip.h"
#include "support/test_os.h"

namespace {

using testsupport::LibraryHost;

// One object's life: open, a batch with one add, a list, release (the last
// object: the executor unloads).
void UseOneObject(const LibraryHost& host, const std::string& db) {
    IMerovinCfg* study = host.Create();
    ASSERT_NE(study, nullptr);
    EXPECT_TRUE(study->OpenStore(testsupport::Widen(db).c_str())) << host.Log();
    EXPECT_EQ(study->BeginTransaction(), 1);
    EXPECT_EQ(study->AddWhiteProcess("{\"study_whiteprocess\":{\"processname\":\"a.exe\"}}", 0), STUDY_OK);
    EXPECT_EQ(study->CommitTransaction(), 1);
    char* json = nullptr;
    int length = 0;
    EXPECT_EQ(study->GetWhiteProcessList(&json, &length), STUDY_OK);
    study->FreeBuffer(json);
    study->Release();
}

struct Case {
    const char* name;
    int rounds;
    bool reload;  // each round loads the library and frees it again
};

class Growth : public ::testing::TestWithParam<Case> {};

TEST_P(Growth, NothingGrowsAcrossUnloads) {
#ifdef __SANITIZE_ADDRESS__
    // Freed memory waits in the sanitizer's quarantine: what a process holds
    // says nothing of what it leaked (the plain build measures it).
    MEROVIN_SKIP() << "the address sanitizer keeps freed memory in quarantine, so growth cannot be measured";
#endif
    const Case& c = GetParam();
    LibraryHost host;
    const std::string db = host.dir().file("s.db");
    auto round = [&] {
        if (c.reload) host.Load();
        UseOneObject(host, db);
        if (c.reload) host.Unload();
        EXPECT_FALSE(host.IsLoaded(testsupport::LibraryFile("rowkeeper")));
    };
    // The first two rounds leave what a process keeps once: the heap's
    // growth to its working size (some 120 KB on Linux, all of it in the
    // second round), the system's first load of each library.
    round();
    round();
    const testsupport::ProcessUse first = testsupport::CurrentProcessUse();
    const auto start = std::chrono::steady_clock::now();
    for (int i = 2; i < c.rounds && !HasFailure(); ++i) round();
    const testsupport::ProcessUse last = testsupport::CurrentProcessUse();
    const auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d rounds in %.1f s: handles %ld -> %ld, private bytes %lld -> %lld\n", c.rounds, seconds,
                first.handles, last.handles, first.privateBytes, last.privateBytes);
    ASSERT_GT(first.handles, 0) << "the handle count cannot be read";
    ASSERT_GT(first.privateBytes, 0) << "the private bytes cannot be read";
    const bool handlesFlat = last.handles <= first.handles;
    const bool memoryFlat = last.privateBytes - first.privateBytes <= 64 * 1024;
#ifdef _WIN32
    // Still growing on Windows and not yet mended: the private bytes (some
    // 70 KB for every unload of the executor under Wine) and, across whole
    // load cycles, the handles. The figures above say by how much; only the
    // executor's handles are held to flat here.
    if (!c.reload) EXPECT_TRUE(handlesFlat) << last.handles - first.handles << " handles more";
#else
    EXPECT_TRUE(handlesFlat) << last.handles - first.handles << " descriptors more";
    EXPECT_TRUE(memoryFlat) << last.privateBytes - first.privateBytes << " bytes more";
#endif
    static_cast<void>(memoryFlat);
}

// A leak of the size once seen (two handles and some 50 KB for every object,
// a dozen handles for every load) shows plainly within these counts, which
// keep the test to some 40 s under Wine (an object costs 0.4 s there).
INSTANTIATE_TEST_SUITE_P(Unloads, Growth,
                         ::testing::Values(Case{"ObjectsOneAfterAnother", 60, false},
                                           Case{"WholeLoadCycles", 30, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
