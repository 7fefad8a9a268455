// Power cuts that drop what was never synced. A process killed mid-write
// keeps the page cache: everything written reaches the disk anyway. A power
// cut keeps only what was synced. Here every write, truncate, sync and folder
// entry the library and its executor make to a study and its journal is
// recorded over three batches (one large enough to spill into the study before
// its commit), and at every point of that trace the disks a power cut could
// leave (power_cut_states.h) are laid out and opened with the real library and
// SQLCipher: the study opens (a journal left behind is rolled back), is sound,
// holds every batch whose commit answered 1 and nothing of one whose commit
// had not answered, each whole or not at all.
//
// One loss is SQLite's own at synchronous=FULL in its rollback-journal mode:
// the commit is the journal's removal, which is not synced (EXTRA would sync
// the folder), so a cut soon after an answered commit can bring the journal
// back and roll that commit back. Only the last commit, and only with its
// journal on the disk, may be missing: the states where it is are counted.
//
// The states are drawn at random in part: the seed is printed first, and
// MEROVIN_POWER_CUT_SEED replays one.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>

#include <gtest/gtest.h>

#include "faults/cheap_key_derivation.h"
#include "faults/power_cut_states.h"
#include "faults/recording_vfs.h"
#include "support/cipher_db.h"
#include "support/library_host.h"
#include "support/test_support.h"

namespace {

using recordingvfs::Op;
using testsupport::LibraryHost;
using testsupport::OpenedStudy;

struct InstallRecording : ::testing::Environment {
    void SetUp() override {
        recordingvfs::Install();
        faultloops::CheapKeyDerivation();
    }
};
::testing::Environment* const installed = ::testing::AddGlobalTestEnvironment(new InstallRecording);

const char kStudy[] = "study.db";
const char kJournal[] = "study.db-journal";
// Batch 0 is the study as it was; each later one is a transaction of its own.
const int kBatchItems[] = {5, 10, 400, 10};
constexpr int kBatches = sizeof kBatchItems / sizeof kBatchItems[0];
constexpr int kDrawnPerCut = 6;
constexpr size_t kMostStates = 2500;  // checked at most, drawn from all (today some 700, 5-20 s)

std::string Items(int batch) {
    std::string json = "{\"study_script\":[";
    for (int i = 0; i < kBatchItems[batch]; ++i)
        json += std::string(i ? "," : "") + "{\"fullpath\":\"C:\\\\b" + std::to_string(batch) + "-" +
                std::to_string(i) + ".bat\",\"size\":" + std::to_string(i) + ",\"md5\":\"m\",\"type\":1,\"reserve\":0}";
    return json + "]}";
}

bool StoreBatch(IMerovinCfg* study, int batch) {
    study->BeginTransaction();
    const bool added = study->AddScriptList(Items(batch).c_str(), 0) == STUDY_OK;
    return study->CommitTransaction() == 1 && added;
}

unsigned long long Seed() {
    if (const char* given = std::getenv("MEROVIN_POWER_CUT_SEED")) return std::strtoull(given, nullptr, 10);
    return std::random_device{}();
}

// What the trace says of each batch at a cut: begun, and its commit answered.
struct Progress {
    int begun = 0;      // batches 1..begun had begun
    int committed = 0;  // batches 1..committed had their commit answered 1
};
Progress At(const std::vector<Op>& ops, size_t cut) {
    Progress p;
    for (size_t i = 0; i < cut; ++i) {
        if (ops[i].kind != Op::kMark) continue;
        const int batch = std::atoi(ops[i].name.c_str() + ops[i].name.find(' ') + 1);
        if (ops[i].name.rfind("begin", 0) == 0) p.begun = batch;
        else p.committed = batch;
    }
    return p;
}

class PowerCut : public ::testing::Test {
protected:
    // The trace of the three batches on a study holding batch 0.
    powercut::Trace Record() {
        const std::string path = work.file(kStudy);
        {
            OpenedStudy s(host, path);
            EXPECT_TRUE(s.opened) << host.Log();
            EXPECT_TRUE(s.opened && StoreBatch(s.study, 0));
        }
        // A small page cache: the large batch writes into the study before its commit.
        testsupport::ScopedEnv smallCache("ROWKEEPER_CACHE_KIB", "16");
        const recordingvfs::Start start = recordingvfs::Record(work.path());
        {
            OpenedStudy s(host, path);
            EXPECT_TRUE(s.opened) << host.Log();
            for (int batch = 1; batch < kBatches && s.opened; ++batch) {
                recordingvfs::Mark("begin " + std::to_string(batch));
                EXPECT_TRUE(StoreBatch(s.study, batch)) << "batch " << batch << " without a power cut";
                recordingvfs::Mark("committed " + std::to_string(batch));
            }
        }
        return powercut::Trace(start, recordingvfs::Stop());
    }

    // "" when the disk is one the library may be left with at that cut, else what is wrong.
    std::string Check(const powercut::State& state, const Progress& progress, bool* lastCommitRolledBack) {
        for (const std::string& name : {std::string(kStudy), std::string(kJournal)}) std::remove(check.file(name).c_str());
        for (const auto& file : state.files) testsupport::WriteFile(check.file(file.first), file.second);
        const bool journalLeft = state.files.count(kJournal) && !state.files.at(kJournal).empty();
        const std::string path = check.file(kStudy);
        {
            OpenedStudy s(host, path);  // rolls a journal left behind back
            if (!s.opened) return "the study does not open: " + host.Log().substr(0, 400);
        }
        const std::string integrity = testsupport::IntegrityCheck(path);
        if (integrity != "ok") return "integrity_check: " + integrity.substr(0, 200);
        testsupport::CipherDb db(path);
        for (int batch = 0; batch < kBatches; ++batch) {
            const int rows = db.scalar("SELECT count(*) FROM script_table WHERE fullpath LIKE 'C:\\b" +
                                       std::to_string(batch) + "-%'");
            const std::string of = "batch " + std::to_string(batch) + ": " + std::to_string(rows) + " of " +
                                   std::to_string(kBatchItems[batch]) + " rows";
            if (rows != 0 && rows != kBatchItems[batch]) return of + ", torn";
            const bool committed = batch == 0 || batch <= progress.committed;
            if (rows == 0 && committed) {
                if (batch == progress.committed && journalLeft) {
                    *lastCommitRolledBack = true;
                    continue;
                }
                return of + ", yet its commit had answered 1";
            }
            if (rows != 0 && batch > progress.begun) return of + ", yet it had not begun";
        }
        return "";
    }

    testsupport::TempDir work, check;
    LibraryHost host;
};

TEST_F(PowerCut, EveryAnsweredCommitIsKeptAndNoBatchIsTorn) {
    const unsigned long long seed = Seed();
    std::printf("power cuts drawn with seed %llu (MEROVIN_POWER_CUT_SEED=%llu replays them)\n", seed, seed);
    std::mt19937_64 random(seed);
    const powercut::Trace trace = Record();
    ASSERT_FALSE(HasFailure());
    const std::vector<Op>& ops = trace.ops();

    // The trace must hold what the claim is about: the study written, and a
    // journal made for each batch.
    int studyWrites = 0, journals = 0, syncs = 0;
    for (const Op& op : ops) {
        studyWrites += op.kind == Op::kWrite && op.inode == 0;
        journals += op.kind == Op::kCreate && op.name == kJournal;
        syncs += op.kind == Op::kSync;
    }
    ASSERT_GT(studyWrites, kBatches) << "the executor's writes did not go through the recording file system";
    ASSERT_GE(journals, kBatches - 1);

    // Every distinct disk first, by a hash of its files, then those checked
    // drawn from them; each cut draws from a generator of its own, so that
    // its states can be made again.
    auto statesAt = [&](size_t cut) {
        std::mt19937_64 drawing(seed + 0x9e3779b97f4a7c15ull * (cut + 1));
        return trace.StatesAt(cut, kDrawnPerCut, drawing);
    };
    std::vector<std::pair<size_t, size_t>> distinct;  // cut, state of that cut
    std::set<size_t> seen;
    for (size_t cut = 0; cut <= ops.size(); ++cut) {
        const std::vector<powercut::State> states = statesAt(cut);
        const Progress progress = At(ops, cut);
        for (size_t i = 0; i < states.size(); ++i) {
            std::string key = std::to_string(progress.committed) + "/" + std::to_string(progress.begun);
            for (const auto& file : states[i].files)
                key += "|" + file.first + "=" + std::to_string(std::hash<std::string>{}(file.second));
            if (seen.insert(std::hash<std::string>{}(key)).second) distinct.emplace_back(cut, i);
        }
    }
    std::vector<std::pair<size_t, size_t>> chosen = distinct;
    if (chosen.size() > kMostStates) {
        std::shuffle(chosen.begin(), chosen.end(), random);
        chosen.resize(kMostStates);
        std::sort(chosen.begin(), chosen.end());
    }
    int wrong = 0, rolledBack = 0;
    for (size_t c = 0; c < chosen.size();) {
        const size_t cut = chosen[c].first;
        const std::vector<powercut::State> states = statesAt(cut);
        for (; c < chosen.size() && chosen[c].first == cut; ++c) {
            const powercut::State& state = states[chosen[c].second];
            bool lastCommitRolledBack = false;
            const std::string problem = Check(state, At(ops, cut), &lastCommitRolledBack);
            rolledBack += lastCommitRolledBack;
            if (problem.empty()) continue;
            if (++wrong <= 8)
                ADD_FAILURE() << "power cut after operation " << cut << " of " << ops.size() << " (" << state.how
                              << "): " << problem;
        }
    }
    std::printf("%zu operations (%d syncs), %zu distinct disks a power cut can leave, %zu checked: %d wrong; "
                "the last commit rolled back by its journal in %d\n",
                ops.size(), syncs, distinct.size(), chosen.size(), wrong, rolledBack);
    EXPECT_EQ(wrong, 0);
}

}  // namespace
