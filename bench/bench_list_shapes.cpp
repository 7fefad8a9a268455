// GetXList of every table shape against its floor: the same "select *" stepped
// on a direct connection (same key, same page cache) with every column read as
// its declared type, no JSON. One table stands for each shape: terminal info,
// the process whitelists, network access, USB storage, USB devices and the
// file entries (drivers, scripts). BENCH_MILLION=1 adds N = 1,000,000 for the
// process whitelist only.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench_passes.h"
#include "merovin/merovin_tables.h"

namespace {

bench::ScratchDir& Scratch() {
    static bench::ScratchDir dir;
    return dir;
}

const MerovinTable& TableOf(const std::string& key) {
    for (const MerovinTable& table : kMerovinTables)
        if (key == table.key) return table;
    bench::Die("no table " + key);
}

// The table's columns after id, true for the ones declared as text.
std::vector<bool> TextColumns(const bench::Database& db, const MerovinTable& table) {
    std::vector<bool> text;
    sqlite3_stmt* info = db.Prepare(("pragma table_info(" + std::string(table.sqlTable) + ")").c_str());
    while (sqlite3_step(info) == SQLITE_ROW) {
        const std::string name = reinterpret_cast<const char*>(sqlite3_column_text(info, 1));
        const std::string type = reinterpret_cast<const char*>(sqlite3_column_text(info, 2));
        if (name == "id") continue;
        text.push_back(type.find("TEXT") != std::string::npos || type.find("CHAR") != std::string::npos);
    }
    sqlite3_finalize(info);
    return text;
}

// A text of about the length the column holds in a study, distinct per row.
std::string TextValue(size_t row, size_t column) {
    static const char* const kStems[] = {
        "C:\\Program Files\\Common Files\\Vendor\\", "D:\\Tools\\build\\", "\\\\server\\share\\bin\\",
        "C:\\Windows\\System32\\drivers\\"};
    std::string text = kStems[(row + column) % 4];
    text += "item" + std::to_string(row * 7919 % 1000003) + "_" + std::to_string(column) + ".exe";
    return text;
}

// One filled store per table and size: the library's schema, then direct
// inserts of n rows in one transaction.
const std::string& StoreOf(const MerovinTable& table, size_t n) {
    static std::map<std::pair<std::string, size_t>, std::string> stores;
    const auto key = std::make_pair(std::string(table.key), n);
    auto found = stores.find(key);
    if (found != stores.end()) return found->second;
    const std::string path = Scratch().NewFile(table.key);
    { bench::Study schema(path); }
    bench::Database db(path);
    const std::vector<bool> text = TextColumns(db, table);
    std::string sql = "insert into " + std::string(table.sqlTable) + " select null";
    for (size_t c = 0; c < text.size(); ++c) sql += ",?";
    db.Exec("begin");
    sqlite3_stmt* insert = db.Prepare(sql.c_str());
    for (size_t row = 0; row < n; ++row) {
        for (size_t c = 0; c < text.size(); ++c) {
            const int slot = static_cast<int>(c) + 1;
            if (text[c]) {
                const std::string value = TextValue(row, c);
                sqlite3_bind_text(insert, slot, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
            } else {
                sqlite3_bind_int64(insert, slot, static_cast<int64_t>(row * 31 + c) % 65536);
            }
        }
        if (sqlite3_step(insert) != SQLITE_DONE) bench::Die(std::string("fill failed: ") + sqlite3_errmsg(db.get()));
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    db.Exec("commit");
    return stores.emplace(key, path).first->second;
}

// The library's list: GetXList through the loaded library, as a host calls it.
bench::Pass ListLibrary(const MerovinTable* table, size_t n) {
    auto study = std::make_shared<bench::Study>(StoreOf(*table, n));
    return [study, table]() -> const char* {
        IMerovinCfg* store = study->operator->();
        char* json = nullptr;
        int length = 0;
        if ((store->*table->list)(&json, &length) != STUDY_OK) return "the list failed";
        bench::Keep(json[length - 1]);
        store->FreeBuffer(json);
        return nullptr;
    };
}

// The floor: the library's select stepped, every column read, no JSON.
bench::Pass ListStep(const MerovinTable* table, size_t n) {
    auto db = std::make_shared<bench::Database>(StoreOf(*table, n));
    const std::vector<bool> text = TextColumns(*db, *table);
    const std::string sql = "select * from " + std::string(table->sqlTable) + " order by id asc";
    return [db, text, sql, n]() -> const char* {
        sqlite3_stmt* select = db->Prepare(sql.c_str());
        int64_t sum = 0;
        size_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 0);
            for (size_t c = 0; c < text.size(); ++c) {
                const int column = static_cast<int>(c) + 1;
                if (text[c]) {
                    bench::Keep(sqlite3_column_text(select, column));
                    sum += sqlite3_column_bytes(select, column);
                } else {
                    sum += sqlite3_column_int64(select, column);
                }
            }
            ++rows;
        }
        sqlite3_finalize(select);
        bench::Keep(sum);
        return rows == n ? nullptr : "the table does not hold every row";
    };
}

}  // namespace

int main(int argc, char** argv) {
    const char* const kShapes[] = {"TerminalInfo", "WhiteProcess", "NetAccessProcess",
                                   "UsbStorage",   "UsbDevice",    "Script"};
    std::vector<bench::Ratio> ratios;
    for (const char* key : kShapes) {
        const MerovinTable* table = &TableOf(key);
        std::vector<int64_t> sizes = {10000, 100000};
        if (bench::MillionRows() && std::string(key) == "WhiteProcess") sizes.push_back(1000000);
        for (int64_t n : sizes) {
            const std::string lib = std::string("list_") + key, step = std::string("step_") + key;
            const size_t rows = static_cast<size_t>(n);
            bench::RegisterPasses(lib, n, [table, rows] { return ListLibrary(table, rows); });
            bench::RegisterPasses(step, n, [table, rows] { return ListStep(table, rows); });
            const std::string arg = "/" + std::to_string(n);
            ratios.push_back({std::string(key) + " " + bench::SizeLabel(n) + " vs step", lib + arg, step + arg,
                              n >= 100000 ? 1.5 : 0});
        }
    }
    return bench::RunPasses(argc, argv, ratios);
}
