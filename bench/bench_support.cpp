#include "bench_support.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <dlfcn.h>
#include <ftw.h>
#include <iomanip>
#include <iostream>
#include <malloc.h>
#include <sstream>
#include <unistd.h>

#include <json/value.h>
#include <json/writer.h>

#include "tuning.h"

namespace bench {

[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(2);
}

double Now() {
    using Clock = std::chrono::steady_clock;
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

void SettleHeap() { malloc_trim(0); }

// ---- scratch files ------------------------------------------------------------

ScratchDir::ScratchDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/merovin-bench-XXXXXX";
    if (!mkdtemp(&pattern[0])) Die("cannot make a scratch directory in " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    nftw(path_.c_str(),
         [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p); }, 16,
         FTW_DEPTH | FTW_PHYS);
}

std::string ScratchDir::NewFile(const std::string& stem) {
    return path_ + "/" + stem + "-" + std::to_string(next_++) + ".db";
}

void RemoveStoreFile(const std::string& path) {
    std::remove(path.c_str());
    std::remove((path + "-journal").c_str());
}

// ---- the library as a host loads it ----------------------------------------------

namespace {
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }
}  // namespace

StudyLibrary::StudyLibrary() {
    // The baselines open the same files with the default key.
    const char* key = std::getenv("MEROVIN_STORE_KEY");
    if (key && *key && std::string(key) != kStoreKey)
        Die("MEROVIN_STORE_KEY is set to another key: unset it, the baselines use the default key");
    const char* dir = std::getenv("MEROVIN_BENCH_LIB_DIR");
    const std::string path = std::string(dir && *dir ? dir : MEROVIN_BENCH_LIB_DIR) + "/libmerovin.so";
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) Die(std::string("cannot load ") + path + ": " + dlerror() + " (build the library first)");
    create_ = reinterpret_cast<CreateStudyInterfaceFn>(dlsym(handle_, MEROVIN_FACTORY_NAME));
    if (!create_) Die(path + " has no " MEROVIN_FACTORY_NAME);
}

StudyLibrary::~StudyLibrary() { dlclose(handle_); }

IMerovinCfg* StudyLibrary::Open(const std::string& path) const {
    IMerovinCfg* study = create_();
    if (!study) Die("CreateStudy_Interface gave no object (is librowkeeper.so beside libmerovin.so?)");
    if (!study->OpenStore(Widen(path).c_str())) {
        study->Release();
        Die("OpenStore failed on " + path);
    }
    return study;
}

const StudyLibrary& Library() {
    static const StudyLibrary library;
    return library;
}

// ---- items ----------------------------------------------------------------------

namespace {

uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A bijection of 32-bit values: distinct inputs give distinct tags, in no sorted order.
uint32_t Scramble(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7FEB352DU;
    x ^= x >> 15;
    x *= 0x846CA68BU;
    x ^= x >> 16;
    return x;
}

std::string Hex(uint64_t value, int digits) {
    static const char kDigits[] = "0123456789abcdef";
    std::string text(static_cast<size_t>(digits), '0');
    for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<size_t>(i)] = kDigits[value & 0xF];
    return text;
}

}  // namespace

std::vector<Item> MakeItems(size_t n) {
    static const char* const kDirs[] = {
        "C:\\Windows\\System32\\",
        "C:\\Windows\\System32\\drivers\\",
        "C:\\Windows\\SysWOW64\\",
        "C:\\Program Files\\Siemens\\Automation\\WinCC\\bin\\",
        "C:\\Program Files (x86)\\Rockwell Software\\RSLinx\\",
        "C:\\Program Files\\Common Files\\microsoft shared\\ink\\",
        "D:\\Plant\\Line 3\\Scripts\\",
        "C:\\Users\\operator\\AppData\\Local\\Temp\\",
    };
    static const char* const kStems[] = {"svc", "drv", "hmi", "opc", "plc", "upd", "rpt", "O'Neil tool "};
    static const char* const kExts[] = {".exe", ".dll", ".sys", ".ps1", ".bat", ".vbs", ".js", ".cmd"};
    std::vector<Item> items;
    items.reserve(n);
    uint64_t random = 7364;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = SplitMix(random);
        Item item;
        item.processname = std::string(kDirs[r % 8]) + kStems[(r >> 8) % 8] +
                           Hex(Scramble(static_cast<uint32_t>(i)), 8) + kExts[(r >> 16) % 8];
        item.size = static_cast<int64_t>(4096 + (r >> 24) % 50000000);
        item.md5 = Hex(SplitMix(random), 16) + Hex(SplitMix(random), 16);
        items.push_back(std::move(item));
    }
    return items;
}

std::string ListDocument(const std::vector<Item>& items) {
    Json::Value list;
    for (const Item& item : items) {
        Json::Value value;
        value["id"] = 0;
        value["processname"] = item.processname;
        value["size"] = static_cast<Json::Int64>(item.size);
        value["md5"] = item.md5;
        list.append(std::move(value));
    }
    Json::Value root;
    root["study_whiteprocess"] = std::move(list);
    return Json::FastWriter().write(root);
}

namespace {
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    return out;
}
}  // namespace

std::vector<std::string> LibraryInsertTexts(const std::vector<Item>& items) {
    std::vector<std::string> texts;
    texts.reserve(items.size());
    for (const Item& item : items)
        texts.push_back(std::string("replace into ") + kWhiteProcessTable + "(processname,size,md5) values ( '" +
                        Quoted(item.processname) + "' , '" + std::to_string(item.size) + "' , '" +
                        Quoted(item.md5) + "')");
    return texts;
}

// ---- direct connections -------------------------------------------------------------

const char* const kStoreKey = "pudo7364";
const char* const kWhiteProcessTable = "whiteprocess_table";
const char* const kCreateWhiteProcessTable =
    "CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
    "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))";

Database::Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Die("cannot open " + path + ": " + sqlite3_errmsg(db_));
    if (sqlite3_key(db_, kStoreKey, static_cast<int>(std::char_traits<char>::length(kStoreKey))) != SQLITE_OK)
        Die("cannot key " + path);
    Exec("select count(*) from sqlite_master");  // proves the key, runs the key derivation now
    const int cacheKib = rowkeeper::ReadTuning().cacheKib;
    if (cacheKib != 0) Exec(("PRAGMA cache_size=-" + std::to_string(cacheKib)).c_str());
}

Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(const char* sql) const {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message ? message : "unknown error";
        sqlite3_free(message);
        Die(std::string("statement failed: ") + sql + ": " + reason);
    }
}

sqlite3_stmt* Database::Prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
        Die(std::string("cannot prepare ") + sql + ": " + sqlite3_errmsg(db_));
    return statement;
}

void FillStore(const std::string& path, const std::vector<Item>& items) {
    { Study schema(path); }  // the library's own schema, key and file format
    Database db(path);
    db.Exec("begin");
    sqlite3_stmt* insert = db.Prepare("insert into whiteprocess_table(processname,size,md5) values (?,?,?)");
    for (const Item& item : items) {
        sqlite3_bind_text(insert, 1, item.processname.data(), static_cast<int>(item.processname.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, item.size);
        sqlite3_bind_text(insert, 3, item.md5.data(), static_cast<int>(item.md5.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("fill failed: ") + sqlite3_errmsg(db.get()));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("commit");
}

// ---- reporting ------------------------------------------------------------------

namespace {

class RatioReporter : public benchmark::ConsoleReporter {
public:
    // Colours only on a terminal, so that saved output stays plain text.
    explicit RatioReporter(const std::vector<Ratio>& ratios)
        : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular), ratios_(ratios) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        std::vector<Run> shown(runs);
        for (Run& run : shown) {
            auto items = run.counters.find("items");
            if (run.error_occurred || items == run.counters.end() || items->second.value <= 0) continue;
            // Seconds per iteration over items per iteration.
            const double seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const double perItemUs = seconds / items->second.value * 1e6;
            run.counters["us/item"] = benchmark::Counter(perItemUs);
            // With repetitions the fastest stands for the benchmark; alone, its one run.
            const std::string name = run.run_name.function_name + "/" + run.run_name.args;
            if (run.run_type == Run::RT_Aggregate) {
                if (run.aggregate_name == "min") fastest_[name] = perItemUs;
            } else {
                single_[name] = perItemUs;
            }
            run.counters.erase("items");
        }
        ConsoleReporter::ReportRuns(shown);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::ostream& out = GetOutputStream();
        out << "\n";
        for (const Ratio& ratio : ratios_) {
            double numerator = 0, denominator = 0;
            if (!Find(ratio.numerator, &numerator) || !Find(ratio.denominator, &denominator)) continue;
            std::ostringstream line;
            line << "RATIO\t" << ratio.label << "\t" << std::fixed << std::setprecision(3) << numerator << "\t"
                 << denominator << "\t" << numerator / denominator << "\t" << std::setprecision(2) << ratio.target;
            out << line.str() << "\n";
        }
    }

private:
    bool Find(const std::string& name, double* perItemUs) const {
        auto fastest = fastest_.find(name);
        if (fastest != fastest_.end()) return *perItemUs = fastest->second, true;
        auto single = single_.find(name);
        if (single != single_.end()) return *perItemUs = single->second, true;
        return false;
    }

    std::vector<Ratio> ratios_;
    std::map<std::string, double> fastest_;
    std::map<std::string, double> single_;
};

}  // namespace

benchmark::internal::Benchmark* WithMin(benchmark::internal::Benchmark* b) {
    return b->ComputeStatistics("min", [](const std::vector<double>& v) {
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    });
}

bool MillionRows() {
    const char* value = std::getenv("BENCH_MILLION");
    return value && std::string(value) == "1";
}

std::string SizeLabel(int64_t n) {
    if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
    if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

int RunWithRatios(int argc, char** argv, const std::vector<Ratio>& ratios) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter(ratios);
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

namespace {
std::string ColumnText(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, column)));
}
}  // namespace

std::string DirectDocument(const Database& db, Json::FastWriter& writer) {
    sqlite3_stmt* select = db.Prepare("select * from whiteprocess_table order by id asc");
    Json::Value list;
    while (sqlite3_step(select) == SQLITE_ROW) {
        Json::Value item;
        item["id"] = sqlite3_column_int(select, 0);
        item["processname"] = ColumnText(select, 1);
        item["size"] = static_cast<Json::Int64>(sqlite3_column_int64(select, 2));
        item["md5"] = ColumnText(select, 3);
        list.append(std::move(item));
    }
    sqlite3_finalize(select);
    Json::Value root;
    root["study_whiteprocess"] = std::move(list);
    return writer.write(root);
}

}  // namespace bench
