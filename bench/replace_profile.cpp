// A small driver for profiling one store write under perf or callgrind, and
// for comparing its variants by time: N distinct whitelist entries written in
// one transaction on a fresh file, with the store's key or without one.
//
//   replace_profile [--n N] [--plain] [--statement replace|insert|texts]
//                   [--table unique3|unique1|none] [--cache-kib K]
//                   [--page-size BYTES] [--temp-store default|file|memory]
//                   [--journal MODE] [--no-hmac] [--rows-per-statement K]
//                   [--repeat R]
//
// --statement: replace / insert: one prepared statement, values bound per row;
//   texts: the library's replace statement texts, each prepared and run once.
// --table: unique3 is whiteprocess_table (UNIQUE(processname,Size,Md5)),
//   unique1 is run_win_whiteprocess_table (processname UNIQUE), none has no
//   UNIQUE constraint at all.
// --cache-kib 0 keeps SQLite's default page cache (2000 KiB).
// --page-size sets cipher_page_size (encrypted) or page_size (plain) before
//   the first write, and --no-hmac turns off SQLCipher's page HMAC: both make
//   a different file format, measured here for comparison only.
// --rows-per-statement K (prepared replace / insert only) writes K rows with
//   one statement of K value lists, which opens one statement journal per K
//   rows instead of one per row: what batching statements would buy.
// Prints the time per row, the time of the commit, and the page cache's
// hits, misses and writes of the connection.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"

namespace {

struct Options {
    long n = 100000;
    bool plain = false;
    bool noHmac = false;
    std::string statement = "replace";
    std::string table = "unique3";
    long cacheKib = 0;
    long pageSize = 0;
    std::string tempStore = "default";
    std::string journal;
    long repeat = 1;
    long rowsPerStatement = 1;
};

[[noreturn]] void Usage(const char* why) {
    std::fprintf(stderr, "replace_profile: %s (see the comment at the top of bench/replace_profile.cpp)\n", why);
    std::exit(2);
}

Options Parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--plain" || flag == "--no-hmac") {
            (flag == "--plain" ? o.plain : o.noHmac) = true;
            continue;
        }
        if (i + 1 >= argc) Usage(("missing value after " + flag).c_str());
        const char* value = argv[++i];
        if (flag == "--n") o.n = std::strtol(value, nullptr, 10);
        else if (flag == "--statement") o.statement = value;
        else if (flag == "--table") o.table = value;
        else if (flag == "--cache-kib") o.cacheKib = std::strtol(value, nullptr, 10);
        else if (flag == "--page-size") o.pageSize = std::strtol(value, nullptr, 10);
        else if (flag == "--temp-store") o.tempStore = value;
        else if (flag == "--journal") o.journal = value;
        else if (flag == "--repeat") o.repeat = std::strtol(value, nullptr, 10);
        else if (flag == "--rows-per-statement") o.rowsPerStatement = std::strtol(value, nullptr, 10);
        else Usage(("unknown option " + flag).c_str());
    }
    if (o.n <= 0 || o.repeat <= 0) Usage("--n and --repeat take positive numbers");
    if (o.rowsPerStatement < 1 || o.rowsPerStatement > 300 || o.n % o.rowsPerStatement != 0)
        Usage("--rows-per-statement takes 1 to 300, dividing --n");
    if (o.rowsPerStatement > 1 && o.statement == "texts") Usage("--rows-per-statement needs a prepared statement");
    if (o.statement != "replace" && o.statement != "insert" && o.statement != "texts")
        Usage("--statement is replace, insert or texts");
    if (o.table != "unique3" && o.table != "unique1" && o.table != "none") Usage("--table is unique3, unique1 or none");
    if (o.tempStore != "default" && o.tempStore != "file" && o.tempStore != "memory")
        Usage("--temp-store is default, file or memory");
    return o;
}

const char* CreateStatement(const std::string& table) {
    if (table == "unique1")
        return "CREATE TABLE t (id INTEGER PRIMARY KEY, processname TEXT UNIQUE COLLATE NOCASE NOT NULL, "
               "Size BIGINT, Md5 TEXT)";
    if (table == "none")
        return "CREATE TABLE t (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT NULL, Size BIGINT, "
               "Md5 TEXT)";
    return "CREATE TABLE t (id INTEGER PRIMARY KEY, processname TEXT COLLATE NOCASE NOT NULL, Size BIGINT, "
           "Md5 TEXT, UNIQUE(processname,Size,Md5))";
}

void Exec(sqlite3* db, const std::string& sql) {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
        std::string reason = message ? message : "?";
        sqlite3_free(message);
        bench::Die(sql + ": " + reason);
    }
}

int Status(sqlite3* db, int what) {
    int current = 0, highest = 0;
    sqlite3_db_status(db, what, &current, &highest, 0);
    return current;
}

void RunOnce(const Options& o, const std::vector<bench::Item>& items, const std::vector<std::string>& texts,
             const std::string& path) {
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        bench::Die("cannot open " + path);
    if (!o.plain) {
        sqlite3_key(db, bench::kStoreKey, static_cast<int>(std::strlen(bench::kStoreKey)));
        if (o.pageSize) Exec(db, "PRAGMA cipher_page_size=" + std::to_string(o.pageSize));
        if (o.noHmac) Exec(db, "PRAGMA cipher_use_hmac=OFF");
    } else if (o.pageSize) {
        Exec(db, "PRAGMA page_size=" + std::to_string(o.pageSize));
    }
    if (o.cacheKib) Exec(db, "PRAGMA cache_size=-" + std::to_string(o.cacheKib));
    if (o.tempStore != "default") Exec(db, "PRAGMA temp_store=" + o.tempStore);
    if (!o.journal.empty()) Exec(db, "PRAGMA journal_mode=" + o.journal);
    Exec(db, CreateStatement(o.table));

    const std::string verb = o.statement == "insert" ? "insert" : "replace";
    sqlite3_stmt* bound = nullptr;
    std::string values = "(?,?,?)";
    for (long r = 1; r < o.rowsPerStatement; ++r) values += ",(?,?,?)";
    if (o.statement != "texts" &&
        sqlite3_prepare_v2(db, (verb + " into t(processname,size,md5) values " + values).c_str(), -1, &bound,
                           nullptr) != SQLITE_OK)
        bench::Die(sqlite3_errmsg(db));
    const size_t perStatement = static_cast<size_t>(o.rowsPerStatement);

    const double start = bench::Now();
    Exec(db, "begin");
    for (size_t i = 0; i < items.size(); i += bound ? perStatement : 1) {
        int rc;
        if (bound) {
            for (size_t r = 0; r < perStatement; ++r) {
                const bench::Item& item = items[i + r];
                const int column = static_cast<int>(3 * r);
                sqlite3_bind_text(bound, column + 1, item.processname.data(),
                                  static_cast<int>(item.processname.size()), SQLITE_STATIC);
                sqlite3_bind_int64(bound, column + 2, item.size);
                sqlite3_bind_text(bound, column + 3, item.md5.data(), static_cast<int>(item.md5.size()),
                                  SQLITE_STATIC);
            }
            rc = sqlite3_step(bound);
            sqlite3_reset(bound);
        } else {
            sqlite3_stmt* statement = nullptr;
            sqlite3_prepare_v2(db, texts[i].c_str(), static_cast<int>(texts[i].size() + 1), &statement, nullptr);
            rc = sqlite3_step(statement);
            sqlite3_finalize(statement);
        }
        if (rc != SQLITE_DONE) bench::Die(std::string("write failed: ") + sqlite3_errmsg(db));
    }
    const double beforeCommit = bench::Now();
    Exec(db, "commit");
    const double end = bench::Now();
    sqlite3_finalize(bound);

    std::printf("%s%s %s x%ld table=%s cache_kib=%ld page_size=%ld temp_store=%s journal=%s n=%zu: "
                "%.2f us/row (commit %.1f ms) cache hit=%d miss=%d write=%d\n",
                o.plain ? "plain" : "encrypted", o.noHmac ? " (no hmac)" : "", o.statement.c_str(), o.rowsPerStatement, o.table.c_str(), o.cacheKib, o.pageSize,
                o.tempStore.c_str(), o.journal.empty() ? "default" : o.journal.c_str(), items.size(),
                (end - start) / static_cast<double>(items.size()) * 1e6, (end - beforeCommit) * 1e3,
                Status(db, SQLITE_DBSTATUS_CACHE_HIT), Status(db, SQLITE_DBSTATUS_CACHE_MISS),
                Status(db, SQLITE_DBSTATUS_CACHE_WRITE));
    sqlite3_close_v2(db);
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = Parse(argc, argv);
    const std::vector<bench::Item> items = bench::MakeItems(static_cast<size_t>(o.n));
    std::vector<std::string> texts;
    if (o.statement == "texts") {
        texts = bench::LibraryInsertTexts(items);
        for (std::string& text : texts) text.replace(13, std::strlen(bench::kWhiteProcessTable), "t");
    }
    bench::ScratchDir dir;
    for (long r = 0; r < o.repeat; ++r) {
        const std::string path = dir.NewFile("profile");
        RunOnce(o, items, texts, path);
        bench::RemoveStoreFile(path);
    }
    return 0;
}
