// A test VFS over SQLite's default one: the calls it does not change go
// straight through to the default, which the shim keeps in its pAppData.
#ifndef MEROVIN_TESTS_FAULTS_VFS_SHIM_H
#define MEROVIN_TESTS_FAULTS_VFS_SHIM_H

#include <cstring>

#include <sqlite3.h>

namespace vfsshim {

inline sqlite3_vfs* Below(sqlite3_vfs* vfs) { return static_cast<sqlite3_vfs*>(vfs->pAppData); }

// Makes shim a version-2 VFS named name over real whose files carry fileSize
// bytes of the shim's in front of the real VFS's; every call but xOpen and
// xDelete (the caller's) passes through.
inline void PassThrough(sqlite3_vfs* shim, sqlite3_vfs* real, int fileSize, const char* name) {
    std::memset(shim, 0, sizeof *shim);
    shim->iVersion = 2;
    shim->szOsFile = fileSize + real->szOsFile;
    shim->mxPathname = real->mxPathname;
    shim->zName = name;
    shim->pAppData = real;
    shim->xAccess = [](sqlite3_vfs* v, const char* n, int flags, int* out) {
        return Below(v)->xAccess(Below(v), n, flags, out);
    };
    shim->xFullPathname = [](sqlite3_vfs* v, const char* n, int size, char* out) {
        return Below(v)->xFullPathname(Below(v), n, size, out);
    };
    shim->xDlOpen = [](sqlite3_vfs* v, const char* n) { return Below(v)->xDlOpen(Below(v), n); };
    shim->xDlError = [](sqlite3_vfs* v, int size, char* out) { Below(v)->xDlError(Below(v), size, out); };
    shim->xDlSym = [](sqlite3_vfs* v, void* handle, const char* symbol) {
        return Below(v)->xDlSym(Below(v), handle, symbol);
    };
    shim->xDlClose = [](sqlite3_vfs* v, void* handle) { Below(v)->xDlClose(Below(v), handle); };
    shim->xRandomness = [](sqlite3_vfs* v, int size, char* out) { return Below(v)->xRandomness(Below(v), size, out); };
    shim->xSleep = [](sqlite3_vfs* v, int microseconds) { return Below(v)->xSleep(Below(v), microseconds); };
    shim->xCurrentTime = [](sqlite3_vfs* v, double* out) { return Below(v)->xCurrentTime(Below(v), out); };
    shim->xGetLastError = [](sqlite3_vfs* v, int size, char* out) {
        return Below(v)->xGetLastError(Below(v), size, out);
    };
    shim->xCurrentTimeInt64 = [](sqlite3_vfs* v, sqlite3_int64* out) {
        return Below(v)->xCurrentTimeInt64(Below(v), out);
    };
}

}  // namespace vfsshim

#endif
