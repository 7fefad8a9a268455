// The library's list path alone, for /usr/bin/time -v:
//   list_peak_library PATH [--open-only]
// loads libmerovin.so as a host does, opens the store, reads the whole
// whiteprocess_table with GetWhiteProcessList and frees the buffer. With
// --open-only it stops after opening, which shows the fixed part of the peak.
#include <cstdio>
#include <cstring>

#include "bench_support.h"

int main(int argc, char** argv) {
    if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--open-only") != 0)) {
        std::fprintf(stderr, "usage: list_peak_library PATH [--open-only]\n");
        return 2;
    }
    bench::Study study(argv[1]);
    if (argc == 3) return 0;
    char* json = nullptr;
    int length = 0;
    if (study->GetWhiteProcessList(&json, &length) != STUDY_OK) bench::Die("GetWhiteProcessList failed");
    std::printf("library list: %d bytes\n", length);
    study->FreeBuffer(json);
    return 0;
}
