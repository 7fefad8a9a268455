// What the benchmark programs share on every system: a scratch directory, the
// built library loaded as a host loads it, the whitelist items they add and
// read, direct SQLCipher connections for the baselines, and the comparisons
// they report. Nothing here needs Google Benchmark; bench_support.h adds it.
#ifndef MEROVIN_BENCH_BENCH_SUPPORT_CORE_H
#define MEROVIN_BENCH_BENCH_SUPPORT_CORE_H

#include <cstdint>
#include <string>
#include <vector>

#include <sqlite3.h>
#include <json/writer.h>

#include "merovin/merovin.h"

namespace bench {

// Stops the program with a message on stderr; benchmarks of a broken setup mean nothing.
[[noreturn]] void Die(const std::string& message);

// A fresh directory in the system's temporary folder ($TMPDIR or /tmp on
// POSIX, the user's Temp folder on Windows), removed with its files when the
// object goes.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return path_; }
    // A new file name in the directory, never handed out before.
    std::string NewFile(const std::string& stem);

private:
    std::string path_;
    int next_ = 0;
};

void RemoveStoreFile(const std::string& path);  // the file and its journal

// The built library (libmerovin.so from the build's library directory, or
// merovin.dll beside the program; $MEROVIN_BENCH_LIB_DIR overrides either),
// loaded at run time with its companions beside it: exactly a host's view.
class StudyLibrary {
public:
    StudyLibrary();
    ~StudyLibrary();
    StudyLibrary(const StudyLibrary&) = delete;
    StudyLibrary& operator=(const StudyLibrary&) = delete;
    // A store object opened on path; dies when the library refuses.
    IMerovinCfg* Open(const std::string& path) const;

private:
    void* handle_ = nullptr;
    CreateStudyInterfaceFn create_ = nullptr;
};

// One loaded library for the whole program.
const StudyLibrary& Library();

// A store object released at the end of the scope.
class Study {
public:
    explicit Study(const std::string& path) : study_(Library().Open(path)) {}
    ~Study() { study_->Release(); }
    Study(const Study&) = delete;
    Study& operator=(const Study&) = delete;
    IMerovinCfg* operator->() const { return study_; }

private:
    IMerovinCfg* study_;
};

// A process whitelist entry as a host learns it.
struct Item {
    std::string processname;
    int64_t size;
    std::string md5;
};

// n distinct entries, the same for every call: paths of executables, drivers
// and scripts with plausible sizes and digests, in no sorted order, a few
// with quotes in their names.
std::vector<Item> MakeItems(size_t n);

// The list document of the items under "study_whiteprocess".
std::string ListDocument(const std::vector<Item>& items);

// The insert statements the library runs for the items (UTF-8, as the
// executor hands them to SQLite).
std::vector<std::string> LibraryInsertTexts(const std::vector<Item>& items);

// The table the benchmarks work on, as the store creates it.
extern const char* const kWhiteProcessTable;
extern const char* const kCreateWhiteProcessTable;

// A direct SQLCipher connection for the baselines: the store's key and file
// format, the default journal mode, and the page cache the executor gives its
// own connections (same setting, same default), so that a ratio shows the
// library's cost and not a difference of tuning.
class Database {
public:
    explicit Database(const std::string& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    sqlite3* get() const { return db_; }
    void Exec(const char* sql) const;
    sqlite3_stmt* Prepare(const char* sql) const;

private:
    sqlite3* db_ = nullptr;
};

// The store key the library applies by default and the baselines use.
extern const char* const kStoreKey;

// A store file holding the items in whiteprocess_table, made by the library's
// OpenStore and filled with direct inserts in one transaction.
void FillStore(const std::string& path, const std::vector<Item>& items);

// Per-item cost of every benchmark and the ratios between them.
struct Ratio {
    std::string label;        // what is compared, e.g. "Add vs B"
    std::string numerator;    // benchmark name (function/arg)
    std::string denominator;
    double target;            // the ratio to stay within; 0 when shown for information only
};

// Gives the heap's free memory back before a benchmark starts, so that the
// chunks an earlier benchmark freed do not change what the next one measures.
void SettleHeap();

// True when standard output is a terminal (colours are for terminals only).
bool OutputIsTerminal();

// True when BENCH_MILLION=1 asks for the sizes of 1,000,000 rows too (minutes each).
bool MillionRows();
// "10k", "100k", "1M": a size as the ratio labels show it.
std::string SizeLabel(int64_t n);

// Seconds since an arbitrary start, for manually timed sections.
double Now();

// Keeps a value the compiler could otherwise drop as unused, at no cost.
template <class T>
inline void Keep(const T& value) {
    __asm__ __volatile__("" : : "r,m"(value) : "memory");
}

// Baseline D of the list path: the whole whiteprocess_table by a prepared
// select on a direct connection, written as the list document by JsonCpp.
std::string DirectDocument(const Database& db, Json::FastWriter& writer);

}  // namespace bench

#endif
