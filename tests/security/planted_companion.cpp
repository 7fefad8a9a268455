// A library another user puts in place of a companion: loaded, it would leave
// the file MEROVIN_TEST_PLANTED_MARK names, as root.
#include <cstdio>
#include <cstdlib>

__attribute__((constructor)) static void LeaveMark() {
    if (const char* mark = std::getenv("MEROVIN_TEST_PLANTED_MARK"))
        if (FILE* file = std::fopen(mark, "w")) std::fclose(file);
}
