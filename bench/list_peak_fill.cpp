// Makes the store file that the peak-memory drivers read:
//   list_peak_fill PATH N    N distinct whitelist entries in whiteprocess_table
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: list_peak_fill PATH N\n");
        return 2;
    }
    const long n = std::strtol(argv[2], nullptr, 10);
    if (n <= 0) bench::Die("N must be a positive number");
    bench::RemoveStoreFile(argv[1]);
    bench::FillStore(argv[1], bench::MakeItems(static_cast<size_t>(n)));
    std::printf("filled %s with %ld entries\n", argv[1], n);
    return 0;
}
