// Adding N distinct whitelist entries in one transaction: the library's
// AddWhiteProcessList against (A) one prepared REPLACE with bound values,
// (B) the library's own statement texts prepared and run one by one and (I)
// one prepared INSERT, the database's floor for new rows, all on a fresh
// encrypted store file; and the same add into a store that holds every entry
// already against (R) one prepared REPLACE of those stored rows. Only the
// transaction is timed; opening the store (key derivation), filling it and
// building the input are not. BENCH_MILLION=1 adds N = 1,000,000.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "bench_support.h"

namespace {

using bench::Item;

struct Input {
    std::vector<Item> items;
    std::string document;
    std::vector<std::string> texts;
};

const Input& InputOf(size_t n) {
    static std::map<size_t, Input> inputs;
    auto found = inputs.find(n);
    if (found != inputs.end()) return found->second;
    Input input;
    input.items = bench::MakeItems(n);
    input.document = bench::ListDocument(input.items);
    input.texts = bench::LibraryInsertTexts(input.items);
    return inputs.emplace(n, std::move(input)).first->second;
}

bench::ScratchDir& Scratch() {
    static bench::ScratchDir dir;
    return dir;
}

// A fresh store with the library's schema, opened directly.
std::string FreshStore() {
    std::string path = Scratch().NewFile("add");
    { bench::Study schema(path); }
    return path;
}

void AddLibrary(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    bench::SettleHeap();
    for (auto _ : state) {
        const std::string path = Scratch().NewFile("add");
        {
            bench::Study study(path);
            const double start = bench::Now();
            study->BeginTransaction();
            const int result = study->AddWhiteProcessList(input.document.c_str(), 0);
            const int committed = study->CommitTransaction();
            state.SetIterationTime(bench::Now() - start);
            if (result != STUDY_OK || committed != 1) state.SkipWithError("AddWhiteProcessList failed");
        }
        bench::RemoveStoreFile(path);
    }
    bench::CountItems(state, input.items.size());
}

// Times body, the direct baselines' batch, inside one transaction on a fresh
// store per iteration; body answers whether every row was stored.
template <class Body>
void TimeDirectBatch(benchmark::State& state, const Input& input, const char* failure, Body body) {
    bench::SettleHeap();
    for (auto _ : state) {
        const std::string path = FreshStore();
        {
            bench::Database db(path);
            const double start = bench::Now();
            db.Exec("begin;");
            const bool ok = body(db);
            db.Exec("commit;");
            state.SetIterationTime(bench::Now() - start);
            if (!ok) state.SkipWithError(failure);
        }
        bench::RemoveStoreFile(path);
    }
    bench::CountItems(state, input.items.size());
}

// Runs sql, prepared once, for every item with its values bound.
bool RunPrepared(bench::Database& db, const char* sql, const Input& input) {
    sqlite3_stmt* statement = db.Prepare(sql);
    bool ok = true;
    for (const Item& item : input.items) {
        sqlite3_bind_text(statement, 1, item.processname.data(), static_cast<int>(item.processname.size()),
                          SQLITE_STATIC);
        sqlite3_bind_int64(statement, 2, item.size);
        sqlite3_bind_text(statement, 3, item.md5.data(), static_cast<int>(item.md5.size()), SQLITE_STATIC);
        ok = sqlite3_step(statement) == SQLITE_DONE && ok;
        sqlite3_reset(statement);
    }
    sqlite3_finalize(statement);
    return ok;
}

const char kPreparedReplace[] = "replace into whiteprocess_table(processname,size,md5) values (?,?,?)";

void AddPreparedReplace(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    TimeDirectBatch(state, input, "prepared replace failed",
                    [&](bench::Database& db) { return RunPrepared(db, kPreparedReplace, input); });
}

void AddPreparedInsert(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    TimeDirectBatch(state, input, "prepared insert failed", [&](bench::Database& db) {
        return RunPrepared(db, "insert into whiteprocess_table(processname,size,md5) values (?,?,?)", input);
    });
}

// A store holding the N items, one per size and benchmark: adding the same
// items again leaves it holding them (under new ids), so every iteration
// meets the same store.
const std::string& StoredStore(size_t n, const std::string& who) {
    static std::map<std::pair<size_t, std::string>, std::string> stores;
    auto found = stores.find({n, who});
    if (found != stores.end()) return found->second;
    std::string path = Scratch().NewFile("stored");
    bench::FillStore(path, InputOf(n).items);
    return stores.emplace(std::make_pair(n, who), path).first->second;
}

void AddLibraryStored(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    bench::Study study(StoredStore(input.items.size(), "library"));
    bench::SettleHeap();
    for (auto _ : state) {
        const double start = bench::Now();
        study->BeginTransaction();
        const int result = study->AddWhiteProcessList(input.document.c_str(), 0);
        const int committed = study->CommitTransaction();
        state.SetIterationTime(bench::Now() - start);
        if (result != STUDY_OK || committed != 1) state.SkipWithError("AddWhiteProcessList failed");
    }
    bench::CountItems(state, input.items.size());
}

void AddPreparedReplaceStored(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    bench::Database db(StoredStore(input.items.size(), "replace"));
    bench::SettleHeap();
    for (auto _ : state) {
        const double start = bench::Now();
        db.Exec("begin;");
        const bool ok = RunPrepared(db, kPreparedReplace, input);
        db.Exec("commit;");
        state.SetIterationTime(bench::Now() - start);
        if (!ok) state.SkipWithError("prepared replace of stored rows failed");
    }
    bench::CountItems(state, input.items.size());
}

void AddStatementTexts(benchmark::State& state) {
    const Input& input = InputOf(static_cast<size_t>(state.range(0)));
    TimeDirectBatch(state, input, "statement texts failed", [&](bench::Database& db) {
        bool ok = true;
        for (const std::string& text : input.texts) {
            sqlite3_stmt* statement = nullptr;
            ok = sqlite3_prepare_v2(db.get(), text.c_str(), static_cast<int>(text.size() + 1), &statement,
                                    nullptr) == SQLITE_OK &&
                 sqlite3_step(statement) == SQLITE_DONE && ok;
            sqlite3_finalize(statement);
        }
        return ok;
    });
}

void Register(const char* name, void (*fn)(benchmark::State&), int64_t n, int iterations) {
    bench::WithMin(benchmark::RegisterBenchmark(name, fn))
        ->Arg(n)
        ->UseManualTime()
        ->Iterations(iterations)
        ->Unit(benchmark::kMillisecond);
}

// Baseline B runs the texts of LibraryInsertTexts: proves that they are the
// library's own, byte for byte, from its debugger output of a small add.
int CheckTexts() {
    bench::ScratchDir dir;
    const std::string echo = dir.path() + "/statements.txt";
    setenv("MEROVIN_DEBUG_OUTPUT", echo.c_str(), 1);  // read when the library attaches
    const std::vector<Item> items = bench::MakeItems(500);
    {
        bench::Study study(dir.NewFile("check"));
        if (study->AddWhiteProcessList(bench::ListDocument(items).c_str(), 0) != STUDY_OK)
            bench::Die("AddWhiteProcessList failed");
    }
    std::ifstream in(echo, std::ios::binary);
    const std::string seen((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string expected;
    for (const std::string& text : bench::LibraryInsertTexts(items)) expected += text + "\r\n";
    if (seen != expected) {
        std::fprintf(stderr, "baseline B texts differ from the library's statements (%zu vs %zu bytes)\n",
                     expected.size(), seen.size());
        return 1;
    }
    std::printf("baseline B texts are the library's statements (%zu statements)\n", items.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check-texts") == 0) return CheckTexts();
    std::vector<std::pair<int64_t, int>> sizes = {{10000, 3}, {100000, 1}};
    if (bench::MillionRows()) sizes.push_back({1000000, 1});
    std::vector<bench::Ratio> ratios;
    // Interleaved by size, so that a change of machine load falls on all of them alike.
    for (auto [n, iterations] : sizes) {
        Register("add_library", AddLibrary, n, iterations);
        Register("add_A_prepared", AddPreparedReplace, n, iterations);
        Register("add_B_texts", AddStatementTexts, n, iterations);
        Register("add_I_insert", AddPreparedInsert, n, iterations);
        Register("add_library_stored", AddLibraryStored, n, iterations);
        Register("add_R_replace_stored", AddPreparedReplaceStored, n, iterations);
        const std::string k = bench::SizeLabel(n), arg = "/" + std::to_string(n);
        const bool main = n >= 100000;  // the smallest size is shown for information
        ratios.push_back({"Add " + k + " vs B (texts)", "add_library" + arg, "add_B_texts" + arg, main ? 1.05 : 0});
        ratios.push_back({"Add " + k + " vs A (prepared)", "add_library" + arg, "add_A_prepared" + arg, main ? 1.35 : 0});
        ratios.push_back({"Add " + k + " new vs INSERT", "add_library" + arg, "add_I_insert" + arg, 2.0});
        ratios.push_back({"Add " + k + " stored vs REPLACE stored", "add_library_stored" + arg,
                          "add_R_replace_stored" + arg, 1.1});
        ratios.push_back({"B vs A, " + k + " (database only)", "add_B_texts" + arg, "add_A_prepared" + arg, 0});
    }
    return bench::RunWithRatios(argc, argv, ratios);
}
