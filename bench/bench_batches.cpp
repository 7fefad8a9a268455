// Small batches, the way a learning agent writes: batches of 1,000 new
// whitelist entries, each in a transaction of its own, into a store that
// holds 100,000 already, with the rollback journal (the store's mode) and
// with the write-ahead log (journal_mode=WAL, synchronous FULL), by one
// prepared INSERT on a direct connection: what the journal mode costs the
// database, for deciding whether the store should change it.
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"

namespace {

constexpr size_t kStored = 100000, kBatch = 1000, kBatches = 20;

bench::ScratchDir& Scratch() {
    static bench::ScratchDir dir;
    return dir;
}

void Batches(benchmark::State& state, const char* journal) {
    const std::vector<bench::Item> all = bench::MakeItems(kStored + kBatch * kBatches);
    const std::vector<bench::Item> stored(all.begin(), all.begin() + kStored);
    for (auto _ : state) {
        state.PauseTiming();
        const std::string path = Scratch().NewFile("batches");
        bench::FillStore(path, stored);
        {
            bench::Database db(path);
            db.Exec((std::string("PRAGMA journal_mode=") + journal).c_str());
            db.Exec("PRAGMA synchronous=FULL");
            sqlite3_stmt* insert = db.Prepare("insert into whiteprocess_table(processname,size,md5) values (?,?,?)");
            state.ResumeTiming();
            bool ok = true;
            for (size_t b = 0; b < kBatches; ++b) {
                db.Exec("begin;");
                for (size_t i = kStored + b * kBatch; i < kStored + (b + 1) * kBatch; ++i) {
                    const bench::Item& item = all[i];
                    sqlite3_bind_text(insert, 1, item.processname.data(), static_cast<int>(item.processname.size()),
                                      SQLITE_STATIC);
                    sqlite3_bind_int64(insert, 2, item.size);
                    sqlite3_bind_text(insert, 3, item.md5.data(), static_cast<int>(item.md5.size()), SQLITE_STATIC);
                    ok = sqlite3_step(insert) == SQLITE_DONE && ok;
                    sqlite3_reset(insert);
                }
                db.Exec("commit;");
            }
            state.PauseTiming();
            sqlite3_finalize(insert);
            if (!ok) state.SkipWithError("insert failed");
        }
        bench::RemoveStoreFile(path);
        std::remove((path + "-wal").c_str());
        std::remove((path + "-shm").c_str());
        state.ResumeTiming();
    }
    bench::CountItems(state, kBatch * kBatches);
}

void BatchesRollbackJournal(benchmark::State& state) { Batches(state, "DELETE"); }
void BatchesWal(benchmark::State& state) { Batches(state, "WAL"); }

}  // namespace

int main(int argc, char** argv) {
    for (auto fn : {std::make_pair("batches_journal", BatchesRollbackJournal), std::make_pair("batches_wal", BatchesWal)})
        bench::WithMin(benchmark::RegisterBenchmark(fn.first, fn.second))
            ->Iterations(1)
            ->UseRealTime()
            ->Unit(benchmark::kMillisecond);
    return bench::RunWithRatios(argc, argv,
                                {{"Batches of 1000 into 100k: WAL vs journal", "batches_wal/", "batches_journal/", 0}});
}
