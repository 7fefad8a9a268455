// Baseline D of the list path alone, for /usr/bin/time -v:
//   list_peak_direct PATH [--open-only]
// reads whiteprocess_table with a prepared select on a direct SQLCipher
// connection, builds the JsonCpp tree of the list document and writes it
// with Json::FastWriter. With --open-only it stops after opening.
#include <cstdio>
#include <cstring>

#include <json/value.h>
#include <json/writer.h>

#include "bench_support.h"

namespace {
std::string Text(sqlite3_stmt* row, int column) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(row, column));
    return std::string(text ? text : "", static_cast<size_t>(sqlite3_column_bytes(row, column)));
}
}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--open-only") != 0)) {
        std::fprintf(stderr, "usage: list_peak_direct PATH [--open-only]\n");
        return 2;
    }
    bench::Database db(argv[1]);
    if (argc == 3) return 0;
    sqlite3_stmt* select = db.Prepare("select * from whiteprocess_table order by id asc");
    Json::Value list;
    while (sqlite3_step(select) == SQLITE_ROW) {
        Json::Value item;
        item["id"] = sqlite3_column_int(select, 0);
        item["processname"] = Text(select, 1);
        item["size"] = static_cast<Json::Int64>(sqlite3_column_int64(select, 2));
        item["md5"] = Text(select, 3);
        list.append(std::move(item));
    }
    sqlite3_finalize(select);
    Json::Value root;
    root["study_whiteprocess"] = std::move(list);
    const std::string text = Json::FastWriter().write(root);
    std::printf("direct list: %zu bytes\n", text.size());
    return 0;
}
