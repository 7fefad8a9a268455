// A new store's first 16 bytes are its salt, drawn from the system's random
// source. Stores made at the same moment, by processes started together and
// by threads of one process, must each draw their own: two stores with one
// salt under one key share their key material.
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/library_host.h"
#include "support/test_support.h"

namespace {

std::string Salt(const std::string& path) {
    const std::string bytes = testsupport::ReadFile(path);
    return bytes.size() >= 16 ? bytes.substr(0, 16) : std::string();
}

TEST(NewStoreSalt, StoresMadeTogetherEachHaveTheirOwn) {
    testsupport::TempDir dir;
    std::vector<std::string> paths;

    // Processes started back to back, each making one store.
    constexpr int kProcesses = 6;
    std::vector<std::unique_ptr<testsupport::Child>> children;
    for (int i = 0; i < kProcesses; ++i) {
        paths.push_back(dir.file("process" + std::to_string(i) + ".db"));
        children.push_back(testsupport::StartChild({CROSS_SYSTEM_STORE, "create", paths.back()}));
        ASSERT_NE(children.back(), nullptr);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (auto& child : children) EXPECT_TRUE(child->WaitFor("created", deadline));

    // Threads of one process, released together.
    constexpr int kThreads = 6;
    {
        testsupport::LibraryHost host;
        std::vector<std::thread> threads;
        std::vector<int> opened(kThreads, 0);
        for (int i = 0; i < kThreads; ++i) paths.push_back(dir.file("thread" + std::to_string(i) + ".db"));
        for (int i = 0; i < kThreads; ++i)
            threads.emplace_back([&, i] {
                testsupport::OpenedStudy s(host, paths[kProcesses + i]);
                opened[i] = s.opened;
            });
        for (auto& t : threads) t.join();
        for (int i = 0; i < kThreads; ++i) EXPECT_TRUE(opened[i]) << paths[kProcesses + i];
    }

    std::set<std::string> salts;
    for (const auto& path : paths) {
        const std::string salt = Salt(path);
        ASSERT_EQ(salt.size(), 16u) << path;
        EXPECT_NE(salt, std::string("SQLite format 3\0", 16)) << path << " is not encrypted";
        EXPECT_TRUE(salts.insert(salt).second) << path << " has the salt of another store";
    }
}

}  // namespace
