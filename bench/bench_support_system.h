// The benchmark programs' only calls of the operating system, one source file
// per system (bench_support_posix.cpp, bench_support_windows.cpp); the
// declarations a program uses itself are in bench_support_core.h.
#ifndef MEROVIN_BENCH_BENCH_SUPPORT_SYSTEM_H
#define MEROVIN_BENCH_BENCH_SUPPORT_SYSTEM_H

#include <string>

namespace bench {

// The library's file name: "libmerovin.so", "merovin.dll".
extern const char* const kLibraryFile;
// Where the library is looked for unless $MEROVIN_BENCH_LIB_DIR says: the
// build's library directory on POSIX, the program's own folder on Windows.
std::string DefaultLibraryDir();

// Loads the library at path as a host does; null with the system's reason in error.
void* LoadLibraryFile(const std::string& path, std::string* error);
void* FindSymbol(void* library, const char* name);
void FreeLibraryFile(void* library);

}  // namespace bench

#endif
