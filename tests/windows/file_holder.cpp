// Holds a file open for a while as a copy tool or a virus scanner does:
//   file_holder PATH read|none|SHARE MILLISECONDS
// "read" shares the file for reading only, "none" not at all, a number is
// CreateFileW's share mode itself (1 read, 3 read and write, 7 with delete). Says "holding"
// once the file is open and "released" once it is closed again.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

int wmain(int argc, wchar_t** argv) {
    if (argc != 4) return 2;
    const DWORD share = std::wcscmp(argv[2], L"read") == 0   ? FILE_SHARE_READ
                        : std::wcscmp(argv[2], L"none") == 0 ? 0
                                                               : static_cast<DWORD>(std::wcstoul(argv[2], nullptr, 10));
    HANDLE file = CreateFileW(argv[1], GENERIC_READ, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        std::printf("cannot open: %lu\n", GetLastError());
        return 1;
    }
    std::printf("holding\n");
    std::fflush(stdout);
    Sleep(static_cast<DWORD>(std::wcstoul(argv[3], nullptr, 10)));
    CloseHandle(file);
    std::printf("released\n");
    std::fflush(stdout);
    return 0;
}
