// The benchmarks' system calls on POSIX: dlopen, malloc_trim, isatty.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include "bench_support_core.h"
#include "bench_support_system.h"

namespace bench {

// Wraps the dynamic loader, heap and terminal calls; a handle from LoadLibraryFile serves
// FindSymbol until FreeLibraryFile closes it.
const char* const kLibraryFile = "libmerovin.so";

std::string DefaultLibraryDir() { return MEROVIN_BENCH_LIB_DIR; }

void* LoadLibraryFile(const std::string& path, std::string* error) {
    // RTLD_NOW resolves undefined functions here, so a missing one fails the load instead of a
    // later measured call.
    void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!library) *error = dlerror();
    return library;
}

void* FindSymbol(void* library, const char* name) { return dlsym(library, name); }

void FreeLibraryFile(void* library) { dlclose(library); }

void SettleHeap() { malloc_trim(0); }

bool OutputIsTerminal() { return isatty(STDOUT_FILENO) != 0; }

}  // namespace bench
