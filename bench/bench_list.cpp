// Reading a whole whitelist of N rows as a list document: the library's
// GetWhiteProcessList against (D) the same rows read with a prepared select
// and written with JsonCpp, and the walk over the table in pages of 100
// through GetWhiteProcessPage against one GetWhiteProcessList.
#include <cstdio>
#include <cstring>
#include <map>
#include <vector>

#include <json/value.h>
#include <json/writer.h>

#include "bench_support.h"

namespace {

bench::ScratchDir& Scratch() {
    static bench::ScratchDir dir;
    return dir;
}

// One filled store per size, shared by every benchmark of that size.
const std::string& StoreOf(size_t n) {
    static std::map<size_t, std::string> stores;
    auto found = stores.find(n);
    if (found != stores.end()) return found->second;
    std::string path = Scratch().NewFile("list");
    bench::FillStore(path, bench::MakeItems(n));
    return stores.emplace(n, path).first->second;
}

void ListLibrary(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Study study(StoreOf(n));
    bench::SettleHeap();
    for (auto _ : state) {
        char* json = nullptr;
        int length = 0;
        if (study->GetWhiteProcessList(&json, &length) != STUDY_OK) {
            state.SkipWithError("GetWhiteProcessList failed");
            break;
        }
        benchmark::DoNotOptimize(json[length - 1]);
        study->FreeBuffer(json);
    }
    bench::CountItems(state, n);
}

void ListDirect(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Database db(StoreOf(n));
    Json::FastWriter writer;
    bench::SettleHeap();
    for (auto _ : state) {
        std::string text = bench::DirectDocument(db, writer);
        benchmark::DoNotOptimize(text.data());
    }
    bench::CountItems(state, n);
}

// (E) the floor of any list: stepping every row and reading every column, no JSON.
void ListStep(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Database db(StoreOf(n));
    bench::SettleHeap();
    for (auto _ : state) {
        sqlite3_stmt* select = db.Prepare("select * from whiteprocess_table order by id asc");
        int64_t sum = 0;
        size_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0) + sqlite3_column_int64(select, 2);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 3));
            sum += sqlite3_column_bytes(select, 1) + sqlite3_column_bytes(select, 3);
            ++rows;
        }
        sqlite3_finalize(select);
        benchmark::DoNotOptimize(sum);
        if (rows != n) state.SkipWithError("the table does not hold every row");
    }
    bench::CountItems(state, n);
}

void PageWalk(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    constexpr int kPageSize = 100;
    const int pages = static_cast<int>((n + kPageSize - 1) / kPageSize);
    bench::Study study(StoreOf(n));
    bench::SettleHeap();
    for (auto _ : state) {
        for (int page = 1; page <= pages; ++page) {
            char* json = nullptr;
            int length = 0;
            if (study->GetWhiteProcessPage(&json, &length, page, kPageSize) != STUDY_OK) {
                state.SkipWithError("GetWhiteProcessPage failed");
                return;
            }
            benchmark::DoNotOptimize(json[length - 1]);
            study->FreeBuffer(json);
        }
    }
    bench::CountItems(state, n);
}

void Register(const char* name, void (*fn)(benchmark::State&), int64_t n) {
    bench::WithMin(benchmark::RegisterBenchmark(name, fn))->Arg(n)->UseRealTime()->Unit(benchmark::kMillisecond);
}

// D writes the same document as the library: the items are ASCII, which
// FastWriter copies unescaped, as the library does.
int CheckDocument() {
    const std::string& path = StoreOf(1000);
    std::string library;
    {
        bench::Study study(path);
        char* json = nullptr;
        int length = 0;
        if (study->GetWhiteProcessList(&json, &length) != STUDY_OK) bench::Die("GetWhiteProcessList failed");
        library.assign(json, static_cast<size_t>(length));
        study->FreeBuffer(json);
    }
    bench::Database db(path);
    Json::FastWriter writer;
    if (bench::DirectDocument(db, writer) != library) {
        std::fprintf(stderr, "baseline D writes another document than GetWhiteProcessList\n");
        return 1;
    }
    std::printf("baseline D writes the library's document byte for byte (%zu bytes)\n", library.size());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--check-document") == 0) return CheckDocument();
    std::vector<int64_t> sizes = {10000, 100000};
    if (bench::MillionRows()) sizes.push_back(1000000);
    std::vector<bench::Ratio> ratios;
    for (int64_t n : sizes) {
        Register("list_library", ListLibrary, n);
        Register("list_D_direct", ListDirect, n);
        Register("list_E_step", ListStep, n);
        Register("page_walk", PageWalk, n);
        const std::string k = bench::SizeLabel(n), arg = "/" + std::to_string(n);
        const bool main = n >= 100000;  // the smallest size is shown for information
        ratios.push_back({"List " + k + " vs D (direct)", "list_library" + arg, "list_D_direct" + arg, main ? 1.3 : 0});
        ratios.push_back({"List " + k + " vs E (step rows)", "list_library" + arg, "list_E_step" + arg, 1.5});
        ratios.push_back({"Page walk " + k + " vs List", "page_walk" + arg, "list_library" + arg, main ? 10.0 : 0.0});
    }
    return bench::RunWithRatios(argc, argv, ratios);
}
