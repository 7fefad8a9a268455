// A study on a file system that fills up. There SQLite may roll a whole
// transaction back by itself in the middle of a batch; every answer the host
// gets must still say what was stored: a commit of 0 leaves nothing of its
// batch, a commit of 1 after adds that all succeeded leaves all of it.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "hardening/hardening_support.h"
#include "support/library_host.h"
#include "support/skip.h"

namespace {

using testsupport::LibraryHost;
using testsupport::OpenedStudy;

constexpr int kItemsPerBatch = 10;

// A 1 MiB tmpfs over a fresh directory. It is mounted in a mount namespace of
// this process's own, so it goes away with the process whatever happens;
// the destructor unmounts it on every ordinary way out.
class SmallDisk {
public:
    SmallDisk() {
        if (::geteuid() != 0) {
            why_ = "mounting a small tmpfs needs root";
            return;
        }
        if (::unshare(CLONE_NEWNS) == 0) ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
        if (::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, "size=1m") != 0) {
            why_ = std::string("cannot mount a tmpfs: ") + std::strerror(errno);
            return;
        }
        mounted_ = true;
    }
    ~SmallDisk() {
        if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    std::string file(const std::string& name) const { return dir_.file(name); }

private:
    testsupport::TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

// Items of batch b are named "<scatter>-b<b>-<i>": the scatter prefix spreads
// a batch over the whole index, so that each item changes a page of its own
// and the rollback journal, written as pages change, runs out of room in the
// middle of a list rather than only at the commit.
std::string BatchItems(int batch) {
    std::string json;
    for (int i = 0; i < kItemsPerBatch; ++i) {
        const unsigned scatter = (static_cast<unsigned>(batch * kItemsPerBatch + i) * 2654435761u) >> 8;
        char name[64];
        std::snprintf(name, sizeof name, "%06x-b%d-%d", scatter, batch, i);
        if (i) json += ",";
        json += std::string("{\"processname\":\"") + name + "\",\"size\":" + std::to_string(i) +
                ",\"md5\":\"0123456789abcdef0123456789abcdef\"}";
    }
    return json;
}

std::string BatchDocument(int batch) { return "{\"study_whiteprocess\":[" + BatchItems(batch) + "]}"; }

// The tool's add (even batches) or import (odd ones) of one batch; its exit status.
int ToolBatch(const std::string& study, const testsupport::TempDir& scratch, int batch) {
    const bool import = batch % 2 != 0;
    const std::string input = scratch.file("batch.json");
    testsupport::WriteFile(input, import ? "{\"format\":\"merovin-study\",\"version\":1,\"tables\":{"
                                           "\"WhiteProcess\":[" + BatchItems(batch) + "]}}"
                                         : BatchDocument(batch));
    const std::string command = std::string("env -u MEROVIN_STORE_KEY '") + MEROVIN_TOOL + "' --db '" + study +
                                (import ? "' import '" : "' add WhiteProcess '") + input + "' >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct BatchAnswer {
    int add = 0;
    int commit = 0;
};

BatchAnswer RunBatch(IMerovinCfg* study, int batch) {
    BatchAnswer answer;
    study->BeginTransaction();
    answer.add = study->AddWhiteProcessList(BatchDocument(batch).c_str(), 0);
    answer.commit = study->CommitTransaction();
    return answer;
}

// Rows stored per batch, read from outside the library.
std::map<int, int> RowsByBatch(const std::string& path) {
    std::map<int, int> rows;
    testsupport::CipherDb db(path);
    for (const std::string& name : db.column("SELECT processname FROM whiteprocess_table")) {
        int batch = -1;
        if (std::sscanf(name.c_str(), "%*x-b%d-", &batch) == 1) ++rows[batch];
        else ADD_FAILURE() << "unexpected row " << name;
    }
    return rows;
}

TEST(DiskFull, EveryBatchAnswerSaysWhatWasStored) {
    SmallDisk disk;
    if (!disk.mounted()) MEROVIN_SKIP() << disk.why();
    // Room kept back, given again once the disk has filled: once for the
    // tool, once for the library's object.
    const std::string spareForTool = disk.file("spare-tool"), spare = disk.file("spare");
    testsupport::WriteFile(spareForTool, std::string(16 * 1024, 'x'));
    testsupport::WriteFile(spare, std::string(64 * 1024, 'x'));

    LibraryHost host;
    const std::string path = disk.file("study.db");
    OpenedStudy opened(host, path);
    ASSERT_TRUE(opened.opened);
    IMerovinCfg* study = opened.study;

    std::map<int, BatchAnswer> answers;
    int batch = 0, failedInARow = 0, rolledBackMidList = 0;
    // Bounded: 1 MiB holds a few hundred batches.
    for (; batch < 5000 && failedInARow < 20; ++batch) {
        const BatchAnswer answer = answers[batch] = RunBatch(study, batch);
        failedInARow = answer.commit ? 0 : failedInARow + 1;
        if (answer.add != STUDY_OK && !answer.commit) ++rolledBackMidList;
    }
    ASSERT_EQ(failedInARow, 20) << "the disk never filled in " << batch << " batches";
    EXPECT_GT(rolledBackMidList, 0) << "no batch failed inside its AddWhiteProcessList";

    const std::string log = host.Log();
    EXPECT_NE(log.find("rolled back by SQLite"), std::string::npos) << log.substr(0, 2000);

    // The tool's add and import on the same disk, with a little room again:
    // exit 0 means its batch is stored, anything else that none of it is.
    opened.study->Release();
    opened.study = nullptr;
    ASSERT_EQ(std::remove(spareForTool.c_str()), 0);
    testsupport::TempDir scratch;
    std::map<int, int> toolExit;
    int toolStored = 0;
    for (int failed = 0; failed < 4 && batch < 6000; ++batch) {
        toolExit[batch] = ToolBatch(path, scratch, batch);
        failed = toolExit[batch] == 0 ? 0 : failed + 1;
        toolStored += toolExit[batch] == 0;
    }
    ASSERT_GT(toolStored, 0) << "the tool stored nothing in the room given back";

    // Once there is room again, an object writes as before.
    ASSERT_EQ(std::remove(spare.c_str()), 0);
    OpenedStudy reopened(host, path);
    ASSERT_TRUE(reopened.opened);
    const int last = batch;
    answers[last] = RunBatch(reopened.study, last);
    EXPECT_EQ(answers[last].add, STUDY_OK);
    EXPECT_EQ(answers[last].commit, 1);
    reopened.study->Release();
    reopened.study = nullptr;

    EXPECT_EQ(testsupport::IntegrityCheck(path), "ok");
    std::map<int, int> rows = RowsByBatch(path);
    for (const auto& [number, status] : toolExit)
        EXPECT_EQ(rows[number], status == 0 ? kItemsPerBatch : 0)
            << "tool batch " << number << " (" << (number % 2 ? "import" : "add") << ") exited " << status;
    int told0 = 0;
    for (const auto& [number, answer] : answers) {
        if (!answer.commit) {
            ++told0;
            EXPECT_EQ(rows[number], 0) << "batch " << number << ": add=" << answer.add << " commit=0";
        } else if (answer.add == STUDY_OK) {
            EXPECT_EQ(rows[number], kItemsPerBatch) << "batch " << number << ": stored as told, commit=1";
        }
    }
    std::printf("%zu library batches, %d answered commit 0, %d of them failed inside the list; %zu tool batches, "
                "%d stored\n", answers.size(), told0, rolledBackMidList, toolExit.size(), toolStored);
}

}  // namespace
