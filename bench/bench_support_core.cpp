#include "bench_support_core.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>

#include <json/value.h>
#include <json/writer.h>

#include "platform/program.h"
#include "cipher_format.h"
#include "tuning.h"

namespace bench {

// exit still destroys static objects, so a ScratchDir held in a static is removed, but one on the
// stack is not. Status 2 differs from the 1 that the runners return for bad arguments.
[[noreturn]] void Die(const std::string& message) {
    std::fprintf(stderr, "bench: %s\n", message.c_str());
    std::exit(2);
}

double Now() {
    using Clock = std::chrono::steady_clock;
    // Seconds from an arbitrary start, so only differences mean anything. The steady clock is not
    // moved by changes to the system time.
    return std::chrono::duration<double>(Clock::now().time_since_epoch()).count();
}

bool MillionRows() {
    const char* value = std::getenv("BENCH_MILLION");
    return value && std::string(value) == "1";
}

// Shortens only exact multiples: 1000000 gives "1M", 100000 gives "100k" and 1500 stays "1500".
std::string SizeLabel(int64_t n) {
    if (n >= 1000000 && n % 1000000 == 0) return std::to_string(n / 1000000) + "M";
    if (n >= 1000 && n % 1000 == 0) return std::to_string(n / 1000) + "k";
    return std::to_string(n);
}

// ---- scratch files ------------------------------------------------------------

ScratchDir::ScratchDir() {
    namespace fs = std::filesystem;
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    if (error) Die("no temporary folder: " + error.message() + " (set TMPDIR to one)");
    // A name nobody else holds: create_directory fails on one that exists.
    std::random_device device;
    std::mt19937_64 random((uint64_t{device()} << 32) ^ static_cast<uint64_t>(
        std::chrono::steady_clock::now().time_since_epoch().count()));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / ("merovin-bench-" + std::to_string(random() % 1000000000));
        // False without an error means the directory already exists, so another name is tried; a
        // real error ends the program below.
        if (fs::create_directory(candidate, error)) {
            path_ = candidate.string();
            return;
        }
        if (error) Die("cannot make a scratch directory in " + base.string() + ": " + error.message());
    }
    Die("cannot make a scratch directory in " + base.string() + ": every name tried is taken");
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports failure without a filesystem exception, which must not leave
    // a destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

// Only makes up a path and creates nothing. The counter keeps names apart even when the same stem
// comes twice.
std::string ScratchDir::NewFile(const std::string& stem) {
    return (std::filesystem::path(path_) / (stem + "-" + std::to_string(next_++) + ".db")).string();
}

void RemoveStoreFile(const std::string& path) {
    std::remove(path.c_str());
    // SQLite could take a leftover journal for one belonging to a new store at the same path and
    // roll it back into it.
    std::remove((path + "-journal").c_str());
}

// ---- the library as a host loads it ----------------------------------------------

namespace {
// "libmerovin.so", "merovin.dll".
std::string LibraryFile() { return platform::program::LibraryFileName("merovin"); }

// Where the library is looked for unless $MEROVIN_BENCH_LIB_DIR says: the
// build's library folder on POSIX, the program's own on Windows (the build
// puts the DLLs beside the programs).
std::string DefaultLibraryDir() {
#ifdef MEROVIN_BENCH_LIB_DIR
    return MEROVIN_BENCH_LIB_DIR;
#else
    const std::string dir = platform::program::ExecutableDirectory();
    if (dir.empty()) Die("cannot tell where this program is");
    return dir;
#endif
}
}  // namespace

void SettleHeap() { platform::program::ReturnFreeMemory(); }

bool OutputIsTerminal() { return platform::program::StandardOutputIsTerminal(); }

StudyLibrary::StudyLibrary() {
    // The baselines open the same files with the default key.
    const char* key = std::getenv("MEROVIN_STORE_KEY");
    if (key && *key && std::string(key) != kStoreKey)
        Die("MEROVIN_STORE_KEY is set to another key: unset it, the baselines use the default key");
    const char* dir = std::getenv("MEROVIN_BENCH_LIB_DIR");
    const std::string path =
        (std::filesystem::path(dir && *dir ? dir : DefaultLibraryDir()) / LibraryFile()).string();
    std::string error;
    handle_ = platform::program::LoadLibrary(path, &error);
    if (!handle_) Die("cannot load " + path + ": " + error + " (build the library first)");
    create_ = reinterpret_cast<CreateStudyInterfaceFn>(platform::program::FindSymbol(handle_, MEROVIN_FACTORY_NAME));
    if (!create_) Die(path + " has no " MEROVIN_FACTORY_NAME);
}

StudyLibrary::~StudyLibrary() { platform::program::UnloadLibrary(handle_); }

IMerovinCfg* StudyLibrary::Open(const std::string& path) const {
    IMerovinCfg* study = create_();
    if (!study)
        Die("CreateStudy_Interface gave no object (are its companions beside " + LibraryFile() + "?)");
    if (!study->OpenStore(std::filesystem::path(path).wstring().c_str())) {
        study->Release();
        Die("OpenStore failed on " + path);
    }
    return study;
}

const StudyLibrary& Library() {
    // Loaded on the first call and shared from then on, so a program that never asks for it needs
    // no built library.
    static const StudyLibrary library;
    return library;
}

// ---- items ----------------------------------------------------------------------

namespace {

// Advances state by a fixed step and returns a mix of it, so the same seed repeats the same
// sequence on every run and platform.
uint64_t SplitMix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// A bijection of 32-bit values: distinct inputs give distinct tags, in no sorted order.
uint32_t Scramble(uint32_t x) {
    // Each step can be undone: a xor with the value's own right shift, and a multiplication by an
    // odd number modulo 2^32. That is what keeps the results distinct.
    x ^= x >> 16;
    x *= 0x7FEB352DU;
    x ^= x >> 15;
    x *= 0x846CA68BU;
    x ^= x >> 16;
    return x;
}

// Fills from the right, padding with zeros and dropping what does not fit: Hex(0x1a2b, 8) gives
// "00001a2b".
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
    // The fixed seed gives every run the same items, so timings of different runs can be compared.
    uint64_t random = 7364;
    for (size_t i = 0; i < n; ++i) {
        const uint64_t r = SplitMix(random);
        Item item;
        // Separate bit ranges of r pick folder, stem, extension and size. The scrambled index
        // makes each name distinct for up to 2^32 items, so the table's UNIQUE rule never rejects
        // a row.
        item.processname = std::string(kDirs[r % 8]) + kStems[(r >> 8) % 8] +
                           Hex(Scramble(static_cast<uint32_t>(i)), 8) + kExts[(r >> 16) % 8];
        // From 4096 to 50004095.
        item.size = static_cast<int64_t>(4096 + (r >> 24) % 50000000);
        // 32 random hex digits in the shape of an MD5, not the digest of anything.
        item.md5 = Hex(SplitMix(random), 16) + Hex(SplitMix(random), 16);
        items.push_back(std::move(item));
    }
    return items;
}

std::string ListDocument(const std::vector<Item>& items) {
    // Stays a JSON null when there are no items, so the document then holds null instead of an
    // empty array.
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
// Doubles each single quote, as an SQL literal needs: O'Neil becomes O''Neil. The item stems
// include such a name.
std::string Quoted(const std::string& text) {
    std::string out;
    for (char c : text) {
        out.push_back(c);
        if (c == '\'') out.push_back(c);
    }
    return out;
}
}  // namespace

// One complete statement per item with the values written into the text, so each has to be parsed
// anew. The size is quoted too; the BIGINT column's affinity turns '4096' back into an integer.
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
// NOCASE also applies to the UNIQUE rule: two rows whose names differ only in ASCII case clash if
// size and md5 are equal.
const char* const kCreateWhiteProcessTable =
    "CREATE TABLE IF NOT EXISTS [whiteprocess_table] (id INTEGER PRIMARY KEY, processname TEXT COLLATE "
    "NOCASE NOT NULL, Size BIGINT, Md5 TEXT, UNIQUE(processname,Size,Md5))";

Database::Database(const std::string& path) {
    // sqlite3_open_v2 normally leaves a handle even when it fails, which is why the message can be
    // read from db_.
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK)
        Die("cannot open " + path + ": " + sqlite3_errmsg(db_));
    // The key has to be set before anything reads the file. This call does not check it; a wrong
    // key shows at the first read.
    if (sqlite3_key(db_, kStoreKey, static_cast<int>(std::char_traits<char>::length(kStoreKey))) != SQLITE_OK)
        Die("cannot key " + path);
    std::string reason;
    if (!rowkeeper::PrepareKeyedSchema(db_, "main", &reason))  // the executor's file format
        Die("cannot set up the encryption of " + path + ": " + reason);
    Exec("select count(*) from sqlite_master");  // proves the key, runs the key derivation now
    const int cacheKib = rowkeeper::ReadTuning().cacheKib;
    if (cacheKib != 0) Exec(("PRAGMA cache_size=-" + std::to_string(cacheKib)).c_str());
}

// With a statement still unfinalized, close_v2 puts off the closing until that statement is
// finalized, where sqlite3_close would refuse.
Database::~Database() { sqlite3_close_v2(db_); }

void Database::Exec(const char* sql) const {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        // Copied before the free, because SQLite allocated the message.
        std::string reason = message ? message : "unknown error";
        sqlite3_free(message);
        Die(std::string("statement failed: ") + sql + ": " + reason);
    }
}

// The caller must finalize the statement. Only the first statement in sql is compiled.
sqlite3_stmt* Database::Prepare(const char* sql) const {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &statement, nullptr) != SQLITE_OK)
        Die(std::string("cannot prepare ") + sql + ": " + sqlite3_errmsg(db_));
    return statement;
}

void FillStore(const std::string& path, const std::vector<Item>& items) {
    { Study schema(path); }  // the library's own schema, key and file format
    Database db(path);
    // One transaction for all rows; otherwise every insert would commit, and sync the file, by
    // itself.
    db.Exec("begin");
    sqlite3_stmt* insert = db.Prepare("insert into whiteprocess_table(processname,size,md5) values (?,?,?)");
    for (const Item& item : items) {
        // SQLITE_STATIC makes SQLite keep the pointer without copying. That holds because items
        // outlives the loop and each parameter is bound again before the next step.
        sqlite3_bind_text(insert, 1, item.processname.data(), static_cast<int>(item.processname.size()), SQLITE_STATIC);
        sqlite3_bind_int64(insert, 2, item.size);
        sqlite3_bind_text(insert, 3, item.md5.data(), static_cast<int>(item.md5.size()), SQLITE_STATIC);
        if (sqlite3_step(insert) != SQLITE_DONE) Die(std::string("fill failed: ") + sqlite3_errmsg(db.get()));
        // Needed before the statement can be bound and stepped again.
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("commit");
}

namespace {
std::string ColumnText(sqlite3_stmt* row, int column) {
    // The text is fetched before its length: the fetch may convert the value, and
    // sqlite3_column_bytes then gives the length of the converted text. A NULL column becomes an
    // empty string.
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, column)));
}
}  // namespace

// Builds the same document shape as ListDocument, but from the stored rows and with their real
// ids. Columns are read by position, so the table's order of id, processname, size, md5 matters.
// The order in which members are set does not, as JsonCpp keeps them sorted by name.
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
