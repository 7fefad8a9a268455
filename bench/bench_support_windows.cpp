// The benchmarks' system calls on Windows: LoadLibraryW, the C runtime's heap
// and console checks.
#include <windows.h>

#include <io.h>
#include <malloc.h>
#include <stdio.h>

#include <filesystem>
#include <vector>

#include "bench_support_core.h"
#include "bench_support_system.h"

namespace bench {

const char* const kLibraryFile = "merovin.dll";

std::string DefaultLibraryDir() {
    // The folder of the running program, where the build puts the DLLs too.
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        const DWORD size = static_cast<DWORD>(buffer.size());
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), size);
        if (n == 0) Die("cannot tell where this program is (error " + std::to_string(GetLastError()) + ")");
        if (n < size) return std::filesystem::path(std::wstring(buffer.data(), n)).parent_path().string();
        buffer.resize(buffer.size() * 2);
    }
}

void* LoadLibraryFile(const std::string& path, std::string* error) {
    HMODULE library = LoadLibraryW(std::filesystem::path(path).wstring().c_str());
    if (!library) *error = "error " + std::to_string(GetLastError());
    return reinterpret_cast<void*>(library);
}

void* FindSymbol(void* library, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(library), name));
}

void FreeLibraryFile(void* library) { FreeLibrary(static_cast<HMODULE>(library)); }

void SettleHeap() { _heapmin(); }

bool OutputIsTerminal() { return _isatty(_fileno(stdout)) != 0; }

}  // namespace bench
