// Reading a whole whitelist of N rows as a list document: the library's
// GetWhiteProcessList against (D) the same rows read with a prepared select
// and written with JsonCpp and (E) the rows only stepped and their columns
// read; the walks over the table in pages of 100 and of 2000 (as export and
// diff read) through GetWhiteProcessPage against one GetWhiteProcessList;
// single pages after a walk against (F) a direct seek to their first id; a
// repeated count against (G) the count statement run directly.
// BENCH_MILLION=1 adds N = 1,000,000.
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

// The whole table through GetWhiteProcessPage in pages of pageSize: 100, or
// 2000 as merovin export and diff read a study.
void Walk(benchmark::State& state, int pageSize) {
    const size_t n = static_cast<size_t>(state.range(0));
    const int pages = static_cast<int>((n + static_cast<size_t>(pageSize) - 1) / static_cast<size_t>(pageSize));
    bench::Study study(StoreOf(n));
    bench::SettleHeap();
    for (auto _ : state) {
        for (int page = 1; page <= pages; ++page) {
            char* json = nullptr;
            int length = 0;
            if (study->GetWhiteProcessPage(&json, &length, page, pageSize) != STUDY_OK) {
                state.SkipWithError("GetWhiteProcessPage failed");
                return;
            }
            benchmark::DoNotOptimize(json[length - 1]);
            study->FreeBuffer(json);
        }
    }
    bench::CountItems(state, n);
}

void PageWalk(benchmark::State& state) { Walk(state, 100); }
void ExportWalk(benchmark::State& state) { Walk(state, 2000); }

constexpr int kRandomPages = 100;

// The page numbers the single-page benchmarks read, the same for both.
std::vector<int> RandomPages(size_t n) {
    std::vector<int> pages;
    uint32_t state = 99;
    for (int i = 0; i < kRandomPages; ++i) {
        state = state * 1664525u + 1013904223u;
        pages.push_back(1 + static_cast<int>((state >> 8) % (n / 100)));
    }
    return pages;
}

// Single pages of 100 anywhere in the table, once the table has been walked
// (not timed); one item is one page.
void PageAfterWalk(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Study study(StoreOf(n));
    for (int page = 1; page <= static_cast<int>(n / 100); ++page) {
        char* json = nullptr;
        int length = 0;
        if (study->GetWhiteProcessPage(&json, &length, page, 100) != STUDY_OK) bench::Die("the walk failed");
        study->FreeBuffer(json);
    }
    const std::vector<int> pages = RandomPages(n);
    bench::SettleHeap();
    for (auto _ : state) {
        for (int page : pages) {
            char* json = nullptr;
            int length = 0;
            if (study->GetWhiteProcessPage(&json, &length, page, 100) != STUDY_OK) {
                state.SkipWithError("GetWhiteProcessPage failed");
                return;
            }
            benchmark::DoNotOptimize(json[length - 1]);
            study->FreeBuffer(json);
        }
    }
    bench::CountItems(state, pages.size());
}

// (F) the same pages read directly by seeking their first id (the store was
// filled in one go, so the row at position k has id k + 1), every column read.
void PageDirectSeek(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Database db(StoreOf(n));
    const std::vector<int> pages = RandomPages(n);
    sqlite3_stmt* select = db.Prepare("select * from whiteprocess_table where id >= ?1 order by id asc limit 100");
    bench::SettleHeap();
    for (auto _ : state) {
        for (int page : pages) {
            sqlite3_bind_int64(select, 1, static_cast<int64_t>(page - 1) * 100 + 1);
            int64_t sum = 0;
            while (sqlite3_step(select) == SQLITE_ROW) {
                sum += sqlite3_column_int64(select, 0) + sqlite3_column_int64(select, 2);
                benchmark::DoNotOptimize(sqlite3_column_text(select, 1));
                benchmark::DoNotOptimize(sqlite3_column_text(select, 3));
            }
            sqlite3_reset(select);
            benchmark::DoNotOptimize(sum);
        }
    }
    sqlite3_finalize(select);
    bench::CountItems(state, pages.size());
}

constexpr int kCounts = 100;

// GetWhiteProcessCount of a table that does not change, after a first count
// (not timed); one item is one count.
void CountAgain(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Study study(StoreOf(n));
    int count = 0;
    if (study->GetWhiteProcessCount(&count) != STUDY_OK || count != static_cast<int>(n)) bench::Die("count failed");
    for (auto _ : state) {
        for (int i = 0; i < kCounts; ++i) {
            if (study->GetWhiteProcessCount(&count) != STUDY_OK) {
                state.SkipWithError("GetWhiteProcessCount failed");
                return;
            }
            benchmark::DoNotOptimize(count);
        }
    }
    bench::CountItems(state, kCounts);
}

// (G) the count statement itself on a direct connection.
void CountDirect(benchmark::State& state) {
    const size_t n = static_cast<size_t>(state.range(0));
    bench::Database db(StoreOf(n));
    sqlite3_stmt* count = db.Prepare("select count(*) from whiteprocess_table order by id asc");
    for (auto _ : state) {
        if (sqlite3_step(count) != SQLITE_ROW || sqlite3_column_int64(count, 0) != static_cast<int64_t>(n))
            state.SkipWithError("count(*) failed");
        sqlite3_reset(count);
    }
    sqlite3_finalize(count);
    bench::CountItems(state, 1);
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
        Register("export_walk", ExportWalk, n);
        Register("page_after_walk", PageAfterWalk, n);
        Register("page_F_seek", PageDirectSeek, n);
        Register("count_again", CountAgain, n);
        Register("count_G_direct", CountDirect, n);
        const std::string k = bench::SizeLabel(n), arg = "/" + std::to_string(n);
        const bool main = n >= 100000;  // the smallest size is shown for information
        ratios.push_back({"List " + k + " vs D (direct)", "list_library" + arg, "list_D_direct" + arg, main ? 1.3 : 0});
        ratios.push_back({"List " + k + " vs E (step rows)", "list_library" + arg, "list_E_step" + arg, 1.5});
        ratios.push_back({"Page walk " + k + " vs List", "page_walk" + arg, "list_library" + arg, main ? 2.0 : 0.0});
        ratios.push_back({"Export walk " + k + " vs List", "export_walk" + arg, "list_library" + arg, main ? 2.0 : 0.0});
        ratios.push_back({"Page after walk " + k + " vs F (us/page)", "page_after_walk" + arg, "page_F_seek" + arg, 0});
        ratios.push_back({"Count again " + k + " vs G (us/count)", "count_again" + arg, "count_G_direct" + arg, 0});
    }
    return bench::RunWithRatios(argc, argv, ratios);
}
