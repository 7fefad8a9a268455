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

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--open-only") != 0)) {
        std::fprintf(stderr, "usage: list_peak_direct PATH [--open-only]\n");
        return 2;
    }
    bench::Database db(argv[1]);
    if (argc == 3) return 0;
    Json::FastWriter writer;
    const std::string text = bench::DirectDocument(db, writer);
    std::printf("direct list: %zu bytes\n", text.size());
    return 0;
}
